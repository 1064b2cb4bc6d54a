/*
 * Loads a 16-bit grey Targa (one grey byte and one alpha byte per pixel) into a 32-bit RGBA
 * FreeImage bitmap. The path, descriptor and memory entry points each build a stdio stream and
 * hand it to LoadFromStream. LoadFromStream reads the 18-byte header, compares it with the checked
 * facts when it is given them, and skips the ID field and colour map. It then gets the raw or RLE
 * pairs through ReadPairs and places them by the descriptor's origin bits. The stream is owned by
 * a unique_ptr, so it is closed on every return.
 */
#include "engine/targa/grey_alpha_targa.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

namespace rk {
namespace {

// Deleter for the stream's unique_ptr; unique_ptr never calls it for a null pointer, so a failed
// open needs no special case.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// Reads RLE or raw grey/alpha pairs in file order (the front check has vouched for the count).
bool ReadPairs(std::FILE* file, bool rle, size_t pixels, std::vector<uint8_t>& out) {
  out.resize(pixels * 2);
  if (!rle) return std::fread(out.data(), 1, out.size(), file) == out.size();
  size_t done = 0;
  while (done < pixels) {
    const int packet = std::fgetc(file);
    if (packet == EOF) return false;
    // Example: packet 0x83 is a run of 4 copies of one pair, and packet 0x03 is followed by 4
    // literal pairs.
    const size_t count = static_cast<size_t>(packet & 0x7F) + 1;
    // A packet that overshoots the pixel count is refused, so every write stays inside `out`.
    if (done + count > pixels) return false;
    uint8_t* at = out.data() + done * 2;
    if (packet & 0x80) {
      uint8_t pair[2];
      if (std::fread(pair, 1, 2, file) != 2) return false;
      for (size_t i = 0; i < count; ++i) {
        at[i * 2] = pair[0];
        at[i * 2 + 1] = pair[1];
      }
    } else if (std::fread(at, 1, count * 2, file) != count * 2) {
      return false;
    }
    done += count;
  }
  return true;
}

}  // namespace

namespace {

// Reads the file from its start; with `facts`, only when its header is the checked one.
FIBITMAP* LoadFromStream(std::unique_ptr<std::FILE, FileCloser> file, const TargaFacts* facts,
                         std::string& reason) {
  uint8_t h[18];
  if (!file || std::fread(h, 1, sizeof h, file.get()) != sizeof h) {
    reason = "cannot read the Targa header";
    return nullptr;
  }
  if (facts && !HeaderIsTheChecked(h, *facts, reason)) return nullptr;
  const unsigned width = static_cast<unsigned>(h[12] | (h[13] << 8));
  const unsigned height = static_cast<unsigned>(h[14] | (h[15] << 8));
  const bool rle = h[2] == 11;
  // Each colour-map entry takes whole bytes.
  const long skip = h[0] + (h[1] == 1 ? (h[5] | (h[6] << 8)) * ((h[7] + 7) / 8) : 0);
  if ((h[2] != 3 && h[2] != 11) || h[16] != 16 || width == 0 || height == 0 ||
      std::fseek(file.get(), 18 + skip, SEEK_SET) != 0) {
    reason = "not a 16-bit grey Targa";
    return nullptr;
  }
  std::vector<uint8_t> pairs;
  // Widened before multiplying; 65535 * 65535 still fits.
  if (!ReadPairs(file.get(), rle, size_t{width} * height, pairs)) {
    reason = "Targa pixel data is truncated";
    return nullptr;
  }
  FIBITMAP* image = FreeImage_Allocate(static_cast<int>(width), static_cast<int>(height),
                                       static_cast<int>(kGreyAlphaTargaBpp));
  if (!image) {
    reason = "not enough memory for the image";
    return nullptr;
  }
  // Bit 0x20 marks top-to-bottom rows, bit 0x10 marks right-to-left columns, and the low four bits
  // count alpha bits; with none, alpha becomes 255.
  const bool topDown = (h[17] & 0x20) != 0;
  const bool rightToLeft = (h[17] & 0x10) != 0;
  const bool hasAlpha = (h[17] & 0x0F) != 0;
  for (unsigned row = 0; row < height; ++row) {
    // FreeImage scan line 0 is the bottom row.
    const unsigned line = topDown ? height - 1 - row : row;
    BYTE* out = FreeImage_GetScanLine(image, static_cast<int>(line));
    const uint8_t* in = pairs.data() + size_t{row} * width * 2;
    for (unsigned x = 0; x < width; ++x) {
      const unsigned column = rightToLeft ? width - 1 - x : x;
      // Four bytes per pixel, matching the 32 bpp allocation.
      BYTE* pixel = out + column * 4;
      pixel[FI_RGBA_RED] = pixel[FI_RGBA_GREEN] = pixel[FI_RGBA_BLUE] = in[x * 2];
      pixel[FI_RGBA_ALPHA] = hasAlpha ? in[x * 2 + 1] : 255;
    }
  }
  return image;
}

}  // namespace

FIBITMAP* LoadGreyAlphaTarga(const std::string& path, std::string& reason) {
  return LoadFromStream(std::unique_ptr<std::FILE, FileCloser>(std::fopen(path.c_str(), "rb")),
                        nullptr, reason);
}

FIBITMAP* LoadGreyAlphaTarga(int fd, const TargaFacts& facts, std::string& reason) {
  // A stream of its own over the same open file, read from the start.
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  std::unique_ptr<std::FILE, FileCloser> file(copy >= 0 ? ::fdopen(copy, "rb") : nullptr);
  // fdopen took no ownership on failure, so the copy is closed here.
  if (copy >= 0 && !file) ::close(copy);
  // A failed seek leaves a null stream, which LoadFromStream reports as an unreadable header.
  if (file && std::fseek(file.get(), 0, SEEK_SET) != 0) file.reset();
  return LoadFromStream(std::move(file), &facts, reason);
}

FIBITMAP* LoadGreyAlphaTargaFromMemory(const uint8_t* data, size_t size, std::string& reason) {
  // An empty buffer is refused here without opening a memory stream.
  if (size == 0) {
    reason = "cannot read the Targa header";
    return nullptr;
  }
  return LoadFromStream(
      std::unique_ptr<std::FILE, FileCloser>(fmemopen(const_cast<uint8_t*>(data), size, "rb")),
      nullptr, reason);
}

}  // namespace rk
