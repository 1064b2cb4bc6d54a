/*
 * Checks a Targa image before any decoder reads it, without decoding pixels. The bytes, descriptor
 * and path entry points each supply the header bytes, the total size and a ByteSource placed at
 * the pixel data. CheckStream then does the shared work: CheckHeader tests the fields against each
 * other, the size and the pixel limit. Raw pixel data is compared with the bytes left in the file,
 * and RLE packets are walked by ScanRle. An accepted file fills TargaFacts with the pixel range
 * and a copy of the header, which HeaderIsTheChecked later compares with what a loader reads.
 */
#include "engine/targa/targa_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

namespace rk {
namespace {

constexpr size_t kHeaderSize = 18;

enum ImageType : uint8_t {
  kColourMapped = 1,
  kTrueColour = 2,
  kGrey = 3,
  kRleColourMapped = 9,
  kRleTrueColour = 10,
  kRleGrey = 11,
};

// Header fields unpacked from their little-endian offsets; bytes 8 to 11 are not parsed.
struct Header {
  uint8_t idLength;
  uint8_t colourMapType;
  uint8_t imageType;
  uint16_t mapFirst;
  uint16_t mapLength;
  uint8_t mapEntryBits;
  uint16_t width;
  uint16_t height;
  uint8_t depth;
  uint8_t descriptor;
};

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

Header ParseHeader(const uint8_t* b) {
  return {b[0], b[1],         b[2],         Le16(b + 3), Le16(b + 5),
          b[7], Le16(b + 12), Le16(b + 14), b[16],       b[17]};
}

// Pixel depths the decoder handles for each image type.
bool DepthFitsType(uint8_t type, uint8_t depth) {
  switch (type) {
    case kColourMapped:
    case kRleColourMapped:
      return depth == 8;
    case kTrueColour:
    case kRleTrueColour:
      return depth == 15 || depth == 16 || depth == 24 || depth == 32;
    case kGrey:
    case kRleGrey:
      return depth == 8 || depth == 16;  // 16 bits: grey and alpha, read by our own loader
    default:
      return false;
  }
}

bool IsKnownType(uint8_t type) {
  return type == kColourMapped || type == kTrueColour || type == kGrey ||
         type == kRleColourMapped || type == kRleTrueColour || type == kRleGrey;
}

// Sets `reason` and returns false, so a refusal fits in one return statement.
bool Refuse(std::string& reason, const char* why) {
  reason = why;
  return false;
}

// Reads a byte stream in blocks; `Next` hands out bytes, `Skip` jumps forward.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to `want` bytes at the current position; returns how many are available (0 at the end).
  virtual size_t Peek(const uint8_t** bytes, size_t want) = 0;
  virtual void Advance(size_t count) = 0;
};

class MemorySource final : public ByteSource {
 public:
  MemorySource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  size_t Peek(const uint8_t** bytes, size_t want) override {
    *bytes = data_ + at_;
    // Cannot underflow: Advance never moves `at_` past `size_`.
    return std::min(want, size_ - at_);
  }
  void Advance(size_t count) override { at_ = std::min(size_, at_ + count); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

class FileSource final : public ByteSource {
 public:
  // `start` is the offset of the pixel data; reads go through a 64 KiB buffer.
  FileSource(int fd, uint64_t start) : fd_(fd), offset_(start), buffer_(1 << 16) {}
  size_t Peek(const uint8_t** bytes, size_t want) override {
    // Refills only when fewer than `want` bytes are buffered; even then the result may be short,
    // so callers loop.
    if (end_ - begin_ < want) Refill();
    *bytes = buffer_.data() + begin_;
    return std::min(want, end_ - begin_);
  }
  void Advance(size_t count) override { begin_ = std::min(end_, begin_ + count); }

 private:
  void Refill() {
    // Unread bytes move to the front so the new read appends after them.
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
    ssize_t n = 0;
    do {
      n = ::pread(fd_, buffer_.data() + end_, buffer_.size() - end_, static_cast<off_t>(offset_));
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return;  // an unreadable rest counts as the end of the data
    end_ += static_cast<size_t>(n);
    offset_ += static_cast<uint64_t>(n);
  }
  int fd_;
  uint64_t offset_;  // where the next read starts
  std::vector<uint8_t> buffer_;
  size_t begin_ = 0;
  size_t end_ = 0;
};

// Walks the RLE packets without decoding them. True when the packets yield exactly `pixels`
// pixels, no packet runs past the last pixel and no packet is cut off by the end of the data.
// `consumed` receives the length of the packets in bytes.
bool ScanRle(ByteSource& source, uint64_t pixels, uint32_t bytesPerPixel, std::string& reason,
             uint64_t& consumed) {
  uint64_t seen = 0;
  while (seen < pixels) {
    const uint8_t* bytes = nullptr;
    if (source.Peek(&bytes, 1) < 1) return Refuse(reason, "RLE data ends before the last pixel");
    const uint8_t packet = bytes[0];
    source.Advance(1);
    ++consumed;
    // Bit 0x80 marks a run packet; the low seven bits give one less than the pixel count.
    const uint32_t count = (packet & 0x7Fu) + 1;
    if (seen + count > pixels) return Refuse(reason, "RLE packet runs past the end of the image");
    // Example at 24 bits: packet 0x85 is 6 pixels from one 3-byte value, and 0x05 is 6 pixels
    // needing 18 bytes.
    size_t need = (packet & 0x80u) ? bytesPerPixel : size_t{count} * bytesPerPixel;
    // Peek can return fewer bytes than needed at a buffer edge, so the packet body is taken in
    // pieces.
    while (need > 0) {
      const size_t got = source.Peek(&bytes, need);
      if (got == 0) return Refuse(reason, "RLE data ends inside a packet");
      source.Advance(got);
      need -= got;
      consumed += got;
    }
    seen += count;
  }
  return true;
}

// Each colour-map entry takes whole bytes (a 15-bit entry takes two).
uint64_t ColourMapBytes(const Header& h) {
  // Example: 256 entries of 24 bits take 768 bytes.
  return h.colourMapType == 1 ? uint64_t{h.mapLength} * ((h.mapEntryBits + 7u) / 8u) : 0;
}

// Checks everything the header alone can tell, given the total file size.
bool CheckHeader(const Header& h, uint64_t fileSize, const TargaLimits& limits,
                 std::string& reason) {
  if (!IsKnownType(h.imageType)) return Refuse(reason, "unsupported Targa image type");
  if (h.colourMapType > 1) return Refuse(reason, "invalid colour-map type");
  if (h.width == 0 || h.height == 0) return Refuse(reason, "zero width or height");
  if (!DepthFitsType(h.imageType, h.depth)) {
    return Refuse(reason, "pixel depth does not fit the image type");
  }
  const bool mapped = h.imageType == kColourMapped || h.imageType == kRleColourMapped;
  // A colour-mapped image without a colour map is read as grey by the decoder: harmless.
  uint64_t mapBytes = 0;
  if (h.colourMapType == 1) {
    const uint8_t e = h.mapEntryBits;
    // Entry size and range are checked only for colour-mapped types; for other types the map is
    // only skipped.
    if (mapped && e != 15 && e != 16 && e != 24 && e != 32) {
      return Refuse(reason, "invalid colour-map entry size");
    }
    // Example: first 200 with length 100 reaches index 300 and is refused.
    if (mapped && (h.mapLength == 0 || uint32_t{h.mapFirst} + h.mapLength > 256)) {
      return Refuse(reason, "colour-map range does not fit 8-bit indices");
    }
    mapBytes = ColourMapBytes(h);
  }
  // Cannot overflow: at most 18 + 255 + 65535 * 4.
  if (kHeaderSize + h.idLength + mapBytes > fileSize) {
    return Refuse(reason, "ID field or colour map runs past the end of the file");
  }
  // 65535 * 65535 is about 4.3 billion, above the default limit of 2^28.
  if (uint64_t{h.width} * h.height > limits.maxPixels) {
    return Refuse(reason, "image is larger than the pixel limit");
  }
  return true;
}

uint64_t PixelDataStart(const uint8_t* headerBytes) {
  const Header h = ParseHeader(headerBytes);
  return kHeaderSize + h.idLength + ColourMapBytes(h);
}

bool CheckStream(const uint8_t* headerBytes, uint64_t fileSize, ByteSource& pixels,
                 const TargaLimits& limits, std::string& reason, TargaFacts* facts) {
  const Header h = ParseHeader(headerBytes);
  if (!CheckHeader(h, fileSize, limits, reason)) return false;
  const uint64_t count = uint64_t{h.width} * h.height;
  const uint32_t bytesPerPixel = (h.depth + 7u) / 8u;
  // After CheckHeader the type is one of 1, 2, 3, 9, 10 or 11, so 9 and above means RLE.
  const bool rle = h.imageType >= kRleColourMapped;
  const uint64_t start = PixelDataStart(headerBytes);
  uint64_t length = count * bytesPerPixel;
  if (rle) {
    length = 0;
    if (!ScanRle(pixels, count, bytesPerPixel, reason, length)) return false;
  } else if (fileSize - start < length) {
    return Refuse(reason, "pixel data is shorter than the image size");
  }
  if (facts) {
    *facts = {h.width, h.height, h.depth, h.imageType, rle, start, start + length, {}};
    std::copy(headerBytes, headerBytes + kHeaderSize, facts->header.begin());
  }
  return true;
}

}  // namespace

bool CheckTargaBytes(const uint8_t* data, size_t size, std::string& reason, TargaFacts* facts,
                     const TargaLimits& limits) {
  if (size == 0) return Refuse(reason, "the file is empty");
  if (size < kHeaderSize) return Refuse(reason, "file is shorter than a Targa header");
  const uint64_t start = PixelDataStart(data);
  // The start is clamped so the pointer stays inside the buffer; CheckHeader refuses such a file
  // before any pixel is read.
  MemorySource pixels(data + std::min<uint64_t>(start, size),
                      size - std::min<uint64_t>(start, size));
  return CheckStream(data, size, pixels, limits, reason, facts);
}

bool CheckTargaDescriptor(int fd, std::string& reason, TargaFacts* facts,
                          const TargaLimits& limits) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    reason = std::string(kCannotOpen) + std::system_category().message(errno);
    return false;
  }
  // Only a regular file's st_size gives the data length the checks rely on.
  if (!S_ISREG(info.st_mode)) return Refuse(reason, "file cannot be read");
  const auto size = static_cast<uint64_t>(info.st_size);
  if (size == 0) return Refuse(reason, "the file is empty");
  uint8_t header[kHeaderSize];
  ssize_t n = 0;
  do {
    n = ::pread(fd, header, kHeaderSize, 0);
  } while (n < 0 && errno == EINTR);
  // A short pread and a file under 18 bytes get the same reason.
  if (size < kHeaderSize || n != static_cast<ssize_t>(kHeaderSize)) {
    return Refuse(reason, "file is shorter than a Targa header");
  }
  // The clamp keeps the read offset within the file; CheckHeader still refuses a pixel start past
  // its end.
  FileSource pixels(fd, std::min(PixelDataStart(header), size));
  return CheckStream(header, size, pixels, limits, reason, facts);
}

bool HeaderIsTheChecked(const uint8_t* header, const TargaFacts& facts, std::string& reason) {
  // All 18 bytes must match; the whole header, not only the parsed fields, is compared.
  if (std::equal(facts.header.begin(), facts.header.end(), header)) return true;
  reason = std::string(kChangedSinceCheck);
  return false;
}

bool CheckTargaFile(const std::string& path, std::string& reason, TargaFacts* facts,
                    const TargaLimits& limits) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    reason = std::string(kCannotOpen) + std::system_category().message(errno);
    return false;
  }
  // The descriptor is closed whatever the result; the facts hold no reference to it.
  const bool accepted = CheckTargaDescriptor(fd, reason, facts, limits);
  ::close(fd);
  return accepted;
}

}  // namespace rk
