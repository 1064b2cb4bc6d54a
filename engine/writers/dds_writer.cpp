#include "engine/writers/dds_writer.h"

#include <squish.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "base/checked_file.h"
#include "engine/fi_image.h"
#include "engine/pipeline.h"
#include "engine/writers/bmp_layout.h"
#include "engine/writers/dxt_blocks.h"
#include "engine/writers/image_writers.h"

namespace rk {
namespace {

constexpr uint32_t kHeaderSize = 124;  // the surface description, after the 4-byte magic
constexpr uint32_t kPixelFormatSize = 32;

// Surface description flags: which header fields hold values.
constexpr uint32_t kHasCaps = 0x1;
constexpr uint32_t kHasHeight = 0x2;
constexpr uint32_t kHasWidth = 0x4;
constexpr uint32_t kHasPixelFormat = 0x1000;
constexpr uint32_t kHasMipmapCount = 0x20000;
constexpr uint32_t kHasLinearSize = 0x80000;
// Pixel format flag: the format is named by its four-character code.
constexpr uint32_t kFourCcFormat = 0x4;
// Capabilities: a texture; with more than one level, a mipmapped one.
constexpr uint32_t kCapsComplex = 0x8;
constexpr uint32_t kCapsTexture = 0x1000;
constexpr uint32_t kCapsMipmap = 0x400000;

// One level of the mipmap chain: 8-bit blue, green, red, alpha pixels, `stride` bytes from one
// row to the next (negative when the rows lie bottom-up in memory, as FreeImage keeps them).
struct Level {
  const uint8_t* top = nullptr;  // the top row
  ptrdiff_t stride = 0;
  unsigned width = 0;
  unsigned height = 0;

  const uint8_t* Row(unsigned y) const { return top + static_cast<ptrdiff_t>(y) * stride; }
};

// Levels from the full size down to 1 x 1, each side halved and rounded down (never below 1):
// 40 x 24 has six, 40, 20, 10, 5, 2, 1 across.
unsigned LevelCount(unsigned width, unsigned height) {
  unsigned count = 1;
  for (unsigned side = std::max(width, height); side > 1; side /= 2) ++count;
  return count;
}

uint64_t BlocksOf(unsigned side) { return (side + 3) / 4; }

// The next level down: each pixel the mean of a 2 x 2 box (a 1 x 2 or 2 x 1 one where a side
// has reached 1), rounded to the nearest; an odd last row or column is left out, as the side
// halves rounding down.
void HalveLevel(const Level& from, std::vector<uint8_t>& pixels, Level& to) {
  to.width = std::max(1u, from.width / 2);
  to.height = std::max(1u, from.height / 2);
  to.stride = static_cast<ptrdiff_t>(to.width) * 4;
  pixels.resize(static_cast<size_t>(to.width) * to.height * 4);
  to.top = pixels.data();
  const unsigned dx = from.width > 1 ? 4 : 0;  // byte step to the right-hand neighbour
  const bool twoRows = from.height > 1;
  if (dx && twoRows) {
    for (unsigned y = 0; y < to.height; ++y) {
      const uint8_t* upper = from.Row(y * 2);
      const uint8_t* lower = from.Row(y * 2 + 1);
      uint8_t* out = pixels.data() + static_cast<size_t>(y) * to.width * 4;
      for (unsigned i = 0; i < to.width * 4; ++i) {
        const unsigned left = i / 4 * 8 + i % 4;
        const unsigned sum = upper[left] + upper[left + 4] + lower[left] + lower[left + 4];
        out[i] = static_cast<uint8_t>((sum + 2) / 4);
      }
    }
    return;
  }
  const unsigned count = (dx ? 2 : 1) * (twoRows ? 2 : 1);
  for (unsigned y = 0; y < to.height; ++y) {
    const uint8_t* upper = from.Row(twoRows ? y * 2 : y);
    const uint8_t* lower = twoRows ? from.Row(y * 2 + 1) : upper;
    uint8_t* out = pixels.data() + static_cast<size_t>(y) * to.width * 4;
    for (unsigned x = 0; x < to.width; ++x) {
      const uint8_t* a = upper + (dx ? x * 8 : x * 4);
      const uint8_t* b = lower + (dx ? x * 8 : x * 4);
      for (unsigned c = 0; c < 4; ++c) {
        unsigned sum = a[c] + (dx ? a[c + dx] : 0u);
        if (twoRows) sum += b[c] + (dx ? b[c + dx] : 0u);
        out[x * 4 + c] = static_cast<uint8_t>((sum + count / 2) / count);
      }
    }
  }
}

// `count` pixels from blue, green, red, alpha to red, green, blue, alpha, as libsquish takes them.
void CopyAsRgba(const uint8_t* source, unsigned count, squish::u8* target) {
  for (unsigned i = 0; i < count; ++i) {
    target[i * 4 + 0] = source[i * 4 + FI_RGBA_RED];
    target[i * 4 + 1] = source[i * 4 + FI_RGBA_GREEN];
    target[i * 4 + 2] = source[i * 4 + FI_RGBA_BLUE];
    target[i * 4 + 3] = source[i * 4 + FI_RGBA_ALPHA];
  }
}

int SquishFlags(DxtChoice choice, bool withAlpha) {
  int flags = withAlpha ? squish::kDxt5 : squish::kDxt1;
  switch (choice.fit) {
    case DxtFit::kRange:
    case DxtFit::kPrincipalAxis:
      flags |= squish::kColourRangeFit;
      break;
    case DxtFit::kCluster:
      flags |= squish::kColourClusterFit;
      break;
    case DxtFit::kIterativeCluster:
      flags |= squish::kColourIterativeClusterFit;
      break;
  }
  return flags;
}

// Compresses block rows [first, last) of `level` into `out`, one row of blocks after another.
// Pixels outside the image in the last blocks are masked out and zeroed, so that the same image
// always gives the same bytes.
void CompressBlockRows(const Level& level, DxtChoice choice, int flags, const float* metric,
                       unsigned first, unsigned last, uint8_t* out) {
  const size_t blockBytes = (flags & squish::kDxt1) ? 8 : 16;
  const bool ours = choice.fit == DxtFit::kPrincipalAxis;
  const unsigned across = static_cast<unsigned>(BlocksOf(level.width));
  for (unsigned blockRow = first; blockRow < last; ++blockRow) {
    const unsigned by = blockRow * 4;
    for (unsigned block = 0; block < across; ++block, out += blockBytes) {
      const unsigned bx = block * 4;
      squish::u8 rgba[16 * 4];
      int mask = 0xFFFF;
      if (bx + 4 <= level.width && by + 4 <= level.height) {
        for (unsigned py = 0; py < 4; ++py) {
          CopyAsRgba(level.Row(by + py) + static_cast<size_t>(bx) * 4, 4, rgba + py * 16);
        }
      } else {
        std::fill(std::begin(rgba), std::end(rgba), squish::u8{0});
        mask = 0;
        const unsigned columns = std::min(4u, level.width - bx);
        for (unsigned py = 0; py < 4 && by + py < level.height; ++py) {
          CopyAsRgba(level.Row(by + py) + static_cast<size_t>(bx) * 4, columns, rgba + py * 16);
          mask |= ((1 << columns) - 1) << (py * 4);
        }
      }
      if (!ours) {
        squish::CompressMasked(rgba, mask, out, flags, const_cast<float*>(metric));
      } else if (blockBytes == 16) {
        EncodeAlphaBlock(rgba, mask, out);
        EncodeColourBlock(rgba, mask, out + 8);
      } else {
        EncodeColourBlock(rgba, mask, out);
      }
    }
  }
}

// Block rows one thread compresses in a band: enough that starting the thread costs little.
constexpr unsigned kBlockRowsPerThread = 16;

// Compresses `level` into `file`, top row first, in bands of block rows that `threads` threads
// share (each its own rows; every block depends on its own pixels alone, so the bytes are the
// same however many threads). libsquish's own image call is not used: Debian builds it with
// OpenMP, which would take every core whatever the batch's helpers do.
bool WriteLevel(const Level& level, DxtChoice choice, int flags, const float* metric,
                unsigned threads, CheckedFile& file) {
  const size_t blockBytes = (flags & squish::kDxt1) ? 8 : 16;
  const size_t rowBytes = BlocksOf(level.width) * blockBytes;
  const auto blockRows = static_cast<unsigned>(BlocksOf(level.height));
  // Small levels are not worth a thread.
  threads = std::clamp(blockRows / kBlockRowsPerThread, 1u, std::max(threads, 1u));
  const unsigned bandRows = threads * kBlockRowsPerThread;
  std::vector<uint8_t> band(std::min(bandRows, blockRows) * rowBytes);
  for (unsigned first = 0; first < blockRows; first += bandRows) {
    const unsigned last = std::min(first + bandRows, blockRows);
    std::vector<std::thread> helpers;
    unsigned begin = first;
    // The band's first rows go to the extra threads, the last to this one.
    for (unsigned t = 1; t < threads && begin + kBlockRowsPerThread < last; ++t) {
      const unsigned end = begin + kBlockRowsPerThread;
      uint8_t* out = band.data() + (begin - first) * rowBytes;
      try {
        helpers.emplace_back(CompressBlockRows, std::cref(level), choice, flags, metric, begin, end,
                             out);
      } catch (const std::system_error&) {
        break;  // no thread to be had: this thread does the rest
      }
      begin = end;
    }
    CompressBlockRows(level, choice, flags, metric, begin, last,
                      band.data() + (begin - first) * rowBytes);
    for (std::thread& helper : helpers) helper.join();
    if (!file.Write(band.data(), (last - first) * rowBytes)) return false;
  }
  return true;
}

ByteBuffer Header(unsigned width, unsigned height, unsigned levels, bool withAlpha,
                  uint32_t topLevelBytes) {
  ByteBuffer header;
  header.reserve(4 + kHeaderSize);
  const char* magic = "DDS ";
  header.insert(header.end(), magic, magic + 4);
  PutU32(header, kHeaderSize);
  PutU32(header,
         kHasCaps | kHasHeight | kHasWidth | kHasPixelFormat | kHasMipmapCount | kHasLinearSize);
  PutU32(header, height);
  PutU32(header, width);
  PutU32(header, topLevelBytes);
  PutU32(header, 0);  // depth: not a volume texture
  PutU32(header, levels);
  for (int i = 0; i < 11; ++i) PutU32(header, 0);  // reserved
  PutU32(header, kPixelFormatSize);
  PutU32(header, kFourCcFormat);
  const char* code = withAlpha ? "DXT5" : "DXT1";
  header.insert(header.end(), code, code + 4);
  for (int i = 0; i < 5; ++i) PutU32(header, 0);  // bit count and masks: unused with a code
  PutU32(header, kCapsTexture | (levels > 1 ? kCapsMipmap | kCapsComplex : 0));
  for (int i = 0; i < 4; ++i) PutU32(header, 0);  // further capabilities, reserved
  return header;
}

bool AnyAlphaBelowOpaque(FIBITMAP* image) {
  const unsigned width = FreeImage_GetWidth(image);
  const unsigned height = FreeImage_GetHeight(image);
  for (unsigned y = 0; y < height; ++y) {
    const BYTE* row = FreeImage_GetScanLine(image, static_cast<int>(y));
    for (unsigned x = 0; x < width; ++x) {
      if (row[x * 4 + FI_RGBA_ALPHA] != 255) return true;
    }
  }
  return false;
}

}  // namespace

bool WriteDdsWith(FIBITMAP* image, DxtChoice choice, const std::string& path, std::string& error) {
  error.clear();
  if (!image || !FreeImage_HasPixels(image)) {
    error = "no image to write";
    return false;
  }
  // Every depth and kind becomes 8-bit blue, green, red, alpha; palettes and their transparency
  // included.
  FiImage converted;
  if (FreeImage_GetImageType(image) != FIT_BITMAP || FreeImage_GetBPP(image) != 32) {
    converted.reset(FreeImage_ConvertTo32Bits(image));
    if (!converted) {
      error = "cannot convert the image to 32 bits for dds";
      return false;
    }
    image = converted.get();
  }
  const unsigned width = FreeImage_GetWidth(image);
  const unsigned height = FreeImage_GetHeight(image);
  // DXT1 keeps one bit of alpha at most: any alpha below 255 takes DXT5. An image whose alpha is
  // 255 everywhere (a 24-bit source widened to 32 bits, say) has nothing to keep and gets DXT1,
  // half the size.
  const bool withAlpha = AnyAlphaBelowOpaque(image);
  const int flags = SquishFlags(choice, withAlpha);
  const uint64_t topLevelBytes = BlocksOf(width) * BlocksOf(height) * (withAlpha ? 16 : 8);
  if (topLevelBytes > std::numeric_limits<uint32_t>::max()) {
    error = "the image is too large for a dds file";
    return false;
  }
  const unsigned levels = LevelCount(width, height);
  float perceptual[3] = {0.2126f, 0.7152f, 0.0722f};
  float* metric = choice.perceptual ? perceptual : nullptr;

  const auto threads =
      static_cast<unsigned>(std::clamp(gPipelineOptions.encoderThreads, 1, kMostEncoderThreads));

  CheckedFile file;
  if (!file.Open(path, error)) return false;
  const ByteBuffer header =
      Header(width, height, levels, withAlpha, static_cast<uint32_t>(topLevelBytes));
  bool written = file.Write(header.data(), header.size());

  // The full-size level is read in place from the bitmap, top row first.
  Level level{FreeImage_GetScanLine(image, static_cast<int>(height - 1)),
              -static_cast<ptrdiff_t>(FreeImage_GetPitch(image)), width, height};
  std::vector<uint8_t> current;
  std::vector<uint8_t> next;
  try {
    for (unsigned i = 0; written && i < levels; ++i) {
      if (i > 0) {
        Level smaller;
        HalveLevel(level, next, smaller);
        current.swap(next);
        level = smaller;
      }
      written = WriteLevel(level, choice, flags, metric, threads, file);
    }
  } catch (const std::bad_alloc&) {
    error = "out of memory for the dds mipmaps";
    return false;
  }
  // Finish names the failed write; a file that was written in full can still fail to close.
  return file.Finish(error);
}

bool WriteDds(FIBITMAP* image, const std::string& path, std::string& error) {
  return WriteDdsWith(image, kDdsChoice, path, error);
}

}  // namespace rk
