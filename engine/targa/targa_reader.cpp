#include "engine/targa/targa_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "engine/targa/grey_alpha_targa.h"

namespace rk {
namespace {

constexpr size_t kHeaderSize = 18;

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// A 5-bit channel widened to 8 bits the way FreeImage widens 5-5-5 pixels.
uint8_t Widen5(unsigned value) { return static_cast<uint8_t>((value * 0xFF) / 0x1F); }

}  // namespace

size_t ReadThroughBlock(int fd, ReadAhead& block, uint64_t offset, uint8_t* out, size_t size) {
  size_t done = 0;
  while (done < size) {
    const uint64_t at = offset + done;
    if (at >= block.start && at < block.start + block.length) {
      const size_t got =
          static_cast<size_t>(std::min<uint64_t>(size - done, block.start + block.length - at));
      std::memcpy(out + done, block.bytes.data() + (at - block.start), got);
      done += got;
      continue;
    }
    // What is at least a block long goes straight to the caller, without the copy.
    const bool direct = size - done >= block.bytes.size();
    uint8_t* into = direct ? out + done : block.bytes.data();
    const size_t want = direct ? size - done : block.bytes.size();
    ssize_t n = 0;
    do {
      n = ::pread(fd, into, want, static_cast<off_t>(at));
    } while (n < 0 && errno == EINTR);
    if (n <= 0) break;
    if (direct) {
      done += static_cast<size_t>(n);
      continue;
    }
    block.start = at;
    block.length = static_cast<size_t>(n);
  }
  return done;
}

namespace {

// Reads `size` bytes at `offset` of the original file; returns how many it got.
using SourceReader = std::function<size_t(uint64_t offset, uint8_t* out, size_t size)>;

// The clean file FreeImage is shown: `prefix` (header and colour map), then the pixel data
// [pixelStart, pixelEnd) of the original, then `padding` zero bytes.
struct TargaView {
  std::string prefix;
  uint64_t pixelStart = 0;
  uint64_t pixelEnd = 0;
  uint64_t padding = 0;
  SourceReader source;
  uint64_t position = 0;

  uint64_t Length() const { return prefix.size() + (pixelEnd - pixelStart) + padding; }
};

unsigned ReadView(void* buffer, unsigned size, unsigned count, fi_handle handle) {
  auto* view = static_cast<TargaView*>(handle);
  if (size == 0) return 0;
  const uint64_t length = view->Length();
  const uint64_t wanted = uint64_t{size} * count;
  const uint64_t available = view->position < length ? length - view->position : 0;
  const uint64_t total = std::min(wanted, available) / size * size;
  auto* out = static_cast<uint8_t*>(buffer);
  uint64_t done = 0;
  while (done < total) {
    const uint64_t at = view->position + done;
    size_t got = 0;
    if (at < view->prefix.size()) {
      got = static_cast<size_t>(std::min<uint64_t>(total - done, view->prefix.size() - at));
      std::memcpy(out + done, view->prefix.data() + at, got);
    } else if (const uint64_t dataAt = at - view->prefix.size();
               dataAt < view->pixelEnd - view->pixelStart) {
      const auto want = static_cast<size_t>(
          std::min<uint64_t>(total - done, view->pixelEnd - view->pixelStart - dataAt));
      got = view->source(view->pixelStart + dataAt, out + done, want);
      if (got == 0) break;  // the file shrank under us: stop as at its end
    } else {
      got = static_cast<size_t>(total - done);
      std::memset(out + done, 0, got);
    }
    done += got;
  }
  view->position += done;
  return static_cast<unsigned>(done / size);
}

unsigned WriteNothing(void*, unsigned, unsigned, fi_handle) { return 0; }

int SeekView(fi_handle handle, long offset, int origin) {
  auto* view = static_cast<TargaView*>(handle);
  int64_t base = 0;
  if (origin == SEEK_CUR) base = static_cast<int64_t>(view->position);
  if (origin == SEEK_END) base = static_cast<int64_t>(view->Length());
  const int64_t target = base + offset;
  if (target < 0) return -1;
  view->position = static_cast<uint64_t>(target);
  return 0;
}

long TellView(fi_handle handle) {
  return static_cast<long>(static_cast<TargaView*>(handle)->position);
}

// Builds the clean header and colour map from the checked header (and its colour map, read
// through `source`). False when the colour map cannot be read or is not one the check accepts.
bool BuildPrefix(const uint8_t* header, const TargaFacts& facts, const SourceReader& source,
                 std::string& prefix) {
  prefix.assign(reinterpret_cast<const char*>(header), kHeaderSize);
  prefix[0] = 0;  // no ID field
  const bool mapped = facts.imageType == 1 || facts.imageType == 9;
  if (!mapped || header[1] != 1) {
    // No colour map: FreeImage would misplace the pixel data after one it does not use.
    std::memset(prefix.data() + 1, 0, 1);
    std::memset(prefix.data() + 3, 0, 5);
    return true;
  }
  const uint16_t first = Le16(header + 3);
  const uint16_t length = Le16(header + 5);
  const uint8_t bits = header[7];
  const size_t entryBytes = (bits + 7u) / 8u;
  const size_t outBytes = entryBytes == 4 ? 4 : 3;
  // The front check allows no other map; a header that slipped past it is refused here too.
  if (entryBytes < 2 || entryBytes > 4 || length == 0 || uint32_t{first} + length > 256) {
    return false;
  }
  std::string entries(size_t{length} * entryBytes, '\0');
  const uint64_t mapStart = kHeaderSize + header[0];
  if (source(mapStart, reinterpret_cast<uint8_t*>(entries.data()), entries.size()) !=
      entries.size()) {
    return false;
  }
  const auto total = static_cast<uint16_t>(first + length);  // at most 256 (front check)
  prefix[3] = prefix[4] = 0;
  prefix[5] = static_cast<char>(total & 0xFF);
  prefix[6] = static_cast<char>(total >> 8);
  prefix[7] = static_cast<char>(outBytes * 8);
  if (entryBytes == 2) {
    // The 5-5-5 map has no alpha for the loader; keep only the origin bits.
    prefix[17] = static_cast<char>(header[17] & 0x30);
  }
  prefix.append(size_t{first} * outBytes, '\0');
  for (size_t i = 0; i < length; ++i) {
    const auto* e = reinterpret_cast<const uint8_t*>(entries.data()) + i * entryBytes;
    if (entryBytes == 2) {
      const unsigned v = Le16(e);
      prefix += static_cast<char>(Widen5(v & 0x1F));          // blue
      prefix += static_cast<char>(Widen5((v >> 5) & 0x1F));   // green
      prefix += static_cast<char>(Widen5((v >> 10) & 0x1F));  // red
    } else {
      prefix.append(reinterpret_cast<const char*>(e), outBytes);
    }
  }
  return true;
}

FIBITMAP* LoadThroughView(const TargaFacts& facts, SourceReader source, TargaRead read,
                          std::string& reason) {
  TargaView view;
  if (!BuildPrefix(facts.header.data(), facts, source, view.prefix)) {
    reason = "cannot read the colour map";
    return nullptr;
  }
  view.pixelStart = facts.pixelDataStart;
  view.pixelEnd = facts.pixelDataEnd;
  if (facts.rle) {
    // FreeImage caches (data length / height) bytes at a time and must fit a pixel and a
    // packet byte into that; pad the data so that it always can.
    const uint64_t bytesPerPixel = (facts.depth + 7u) / 8u;
    const uint64_t needed = uint64_t{facts.height} * (bytesPerPixel + 2);
    const uint64_t have = view.pixelEnd - view.pixelStart;
    view.padding = needed > have ? needed - have : 0;
  }
  view.source = std::move(source);
  FreeImageIO io{&ReadView, &WriteNothing, &SeekView, &TellView};
  const int flags = read == TargaRead::kHeaderOnly ? FIF_LOAD_NOPIXELS : TARGA_DEFAULT;
  FIBITMAP* image = FreeImage_LoadFromHandle(FIF_TARGA, &io, &view, flags);
  if (!image) reason = "cannot decode the Targa image";
  return image;
}

// Uncompressed true-colour pixels (24 or 32 bits, rows from left to right) need no decoding:
// each row of the file is a row of the bitmap as it is. FreeImage's loader copies them byte by
// byte, which costs more than the rest of a png or jpg conversion's reading; here they are read
// straight into the bitmap's rows, bottom-up files into a whole bitmap with one read when its
// rows have no padding. The bitmap is the one FreeImage makes of such a file. Null when the file
// is of another kind (`handled` false: decode through FreeImage) or cannot be read.
FIBITMAP* ReadUncompressedTrueColour(const SourceReader& source, const TargaFacts& facts,
                                     bool& handled, std::string& reason) {
  const uint8_t* header = facts.header.data();
  const bool rightToLeft = (header[17] & 0x10) != 0;
  handled = facts.imageType == 2 && !facts.rle && (facts.depth == 24 || facts.depth == 32) &&
            !rightToLeft;
  if (!handled) return nullptr;
  const unsigned width = facts.width;
  const unsigned height = facts.height;
  const auto bpp = static_cast<int>(facts.depth);
  FIBITMAP* image = FreeImage_Allocate(static_cast<int>(width), static_cast<int>(height), bpp,
                                       FI_RGBA_RED_MASK, FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK);
  if (image == nullptr) {
    reason = "cannot decode the Targa image";
    return nullptr;
  }
  const size_t rowBytes = size_t{width} * (facts.depth / 8);
  const size_t pitch = FreeImage_GetPitch(image);
  const bool topDown = (header[17] & 0x20) != 0;
  const auto readAt = [&source](uint8_t* out, size_t size, uint64_t offset) {
    return source(offset, out, size) == size;
  };
  bool ok = true;
  if (!topDown && pitch == rowBytes) {
    ok = readAt(FreeImage_GetBits(image), rowBytes * height, facts.pixelDataStart);
  } else {
    // Rows are read a block at a time and put in their places.
    const size_t rowsPerBlock =
        std::max<size_t>(1, (size_t{1} << 20) / std::max<size_t>(rowBytes, 1));
    std::vector<uint8_t> block(rowsPerBlock * rowBytes);
    for (unsigned first = 0; ok && first < height; first += static_cast<unsigned>(rowsPerBlock)) {
      const unsigned rows = std::min<unsigned>(static_cast<unsigned>(rowsPerBlock), height - first);
      ok = readAt(block.data(), rows * rowBytes, facts.pixelDataStart + uint64_t{first} * rowBytes);
      for (unsigned r = 0; ok && r < rows; ++r) {
        const unsigned fileRow = first + r;
        const unsigned line = topDown ? height - 1 - fileRow : fileRow;
        std::memcpy(FreeImage_GetScanLine(image, static_cast<int>(line)),
                    block.data() + size_t{r} * rowBytes, rowBytes);
      }
    }
  }
  if (!ok) {
    FreeImage_Unload(image);
    reason = "cannot read the Targa pixel data";
    return nullptr;
  }
  return image;
}

}  // namespace

FIBITMAP* LoadCheckedTarga(int fd, const TargaFacts& facts, std::string& reason, TargaRead read) {
  // FreeImage asks for one row at a time; reading ahead in large blocks keeps the number of
  // system calls low.
  auto block = std::make_shared<ReadAhead>();
  SourceReader source = [fd, block](uint64_t offset, uint8_t* out, size_t size) {
    return ReadThroughBlock(fd, *block, offset, out, size);
  };
  uint8_t header[kHeaderSize];
  if (source(0, header, kHeaderSize) != kHeaderSize) {
    reason = "cannot read the Targa header";
    return nullptr;
  }
  if (!HeaderIsTheChecked(header, facts, reason)) return nullptr;
  // The direct read makes FreeImage's bitmap, so a header-only read can ask FreeImage.
  bool handled = false;
  FIBITMAP* image = nullptr;
  if (read == TargaRead::kPixels)
    image = ReadUncompressedTrueColour(source, facts, handled, reason);
  if (!handled) image = LoadThroughView(facts, source, read, reason);
  return image;
}

FIBITMAP* LoadCheckedTarga(const std::string& path, const TargaFacts& facts, std::string& reason,
                           TargaRead read) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    reason = std::string("cannot open the file: ") + std::strerror(errno);
    return nullptr;
  }
  FIBITMAP* image = LoadCheckedTarga(fd, facts, reason, read);
  ::close(fd);
  return image;
}

FIBITMAP* LoadCheckedTargaFromMemory(const uint8_t* data, size_t size, const TargaFacts& facts,
                                     std::string& reason) {
  if (size < kHeaderSize) {
    reason = "cannot read the Targa header";
    return nullptr;
  }
  if (!HeaderIsTheChecked(data, facts, reason)) return nullptr;
  SourceReader source = [data, size](uint64_t offset, uint8_t* out, size_t count) -> size_t {
    if (offset >= size) return 0;
    const size_t got = static_cast<size_t>(std::min<uint64_t>(count, size - offset));
    std::memcpy(out, data + offset, got);
    return got;
  };
  return LoadThroughView(facts, source, TargaRead::kPixels, reason);
}

namespace {

// Grey with alpha, which FreeImage does not read, goes through our own loader.
bool ReadsGreyAndAlpha(const TargaFacts& facts) {
  return (facts.imageType == 3 || facts.imageType == 11) && facts.depth == 16;
}

}  // namespace

FIBITMAP* LoadAcceptedTarga(int fd, const TargaFacts& facts, std::string& reason) {
  if (ReadsGreyAndAlpha(facts)) return LoadGreyAlphaTarga(fd, facts, reason);
  return LoadCheckedTarga(fd, facts, reason);
}

FIBITMAP* LoadAcceptedTarga(const std::string& path, const TargaFacts& facts, std::string& reason) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    reason = std::string("cannot open the file: ") + std::strerror(errno);
    return nullptr;
  }
  FIBITMAP* image = LoadAcceptedTarga(fd, facts, reason);
  ::close(fd);
  return image;
}

bool DescribeAcceptedTarga(const std::string& path, const TargaFacts& facts, TargaShape& shape,
                           std::string& reason) {
  shape = TargaShape{};
  if (ReadsGreyAndAlpha(facts)) {
    shape.width = facts.width;
    shape.height = facts.height;
    shape.bpp = kGreyAlphaTargaBpp;
    return true;
  }
  shape.header.reset(LoadCheckedTarga(path, facts, reason, TargaRead::kHeaderOnly));
  if (!shape.header) return false;
  shape.width = FreeImage_GetWidth(shape.header.get());
  shape.height = FreeImage_GetHeight(shape.header.get());
  shape.bpp = FreeImage_GetBPP(shape.header.get());
  return true;
}

}  // namespace rk
