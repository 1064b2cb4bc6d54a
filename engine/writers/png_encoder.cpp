#include "engine/writers/png_encoder.h"

#include <libdeflate.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "engine/fi_image.h"

namespace rk {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Compressed data goes out in IDAT chunks of at most this many bytes.
constexpr size_t kIdatChunkBytes = size_t{1} << 20;
// The largest width or height a PNG header can state.
constexpr unsigned kMaxSide = 0x7FFFFFFFu;

// PNG colour types.
constexpr uint8_t kGrey = 0;
constexpr uint8_t kRgb = 2;
constexpr uint8_t kPalette = 3;
constexpr uint8_t kRgba = 6;

// Row filter types.
enum Filter : uint8_t { kFilterNone, kFilterSub, kFilterUp, kFilterAverage, kFilterPaeth };

// How the image's rows become PNG rows.
enum class RowLayout : uint8_t {
  kPacked,          // 1, 4 or 8 bits per pixel, copied
  kPackedInverted,  // the same with every bit inverted (an inverted grey ramp)
  kBgr,             // 24 bits in FreeImage's byte order -> R, G, B
  kBgraAsRgb,       // 32 bits, alpha dropped (255 everywhere)
  kBgra,            // 32 bits -> R, G, B, A
  kWords,           // 16-bit samples in host order -> big-endian
};

struct Layout {
  uint8_t colourType = 0;
  uint8_t bitDepth = 0;
  RowLayout rows = RowLayout::kPacked;
  unsigned samples = 0;  // per pixel in the PNG row
};

void PutU32(Bytes& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value >> 24));
  out.push_back(static_cast<uint8_t>(value >> 16));
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}

// Writes one chunk: length, type, data, CRC over type and data.
void WriteChunk(CheckedFile& file, const char (&type)[5], const uint8_t* data, size_t size) {
  Bytes head;
  PutU32(head, static_cast<uint32_t>(size));
  head.insert(head.end(), type, type + 4);
  uint32_t crc = libdeflate_crc32(0, type, 4);
  // A null buffer would restart the checksum, so an empty chunk adds nothing.
  if (size > 0) crc = libdeflate_crc32(crc, data, size);
  Bytes tail;
  PutU32(tail, crc);
  file.Write(head.data(), head.size());
  if (size > 0) file.Write(data, size);
  file.Write(tail.data(), tail.size());
}

void WriteChunk(CheckedFile& file, const char (&type)[5], const Bytes& data) {
  WriteChunk(file, type, data.data(), data.size());
}

// Only 1-, 4- and 8-bit palettes can be grey ramps; FreeImage calls an ascending ramp "minimum
// is black" and a descending one "minimum is white".
Layout LayoutOf(FIBITMAP* image) {
  const unsigned bpp = FreeImage_GetBPP(image);
  switch (FreeImage_GetImageType(image)) {
    case FIT_BITMAP:
      break;
    case FIT_UINT16:
      return {kGrey, 16, RowLayout::kWords, 1};
    case FIT_RGB16:
      return {kRgb, 16, RowLayout::kWords, 3};
    case FIT_RGBA16:
      return {kRgba, 16, RowLayout::kWords, 4};
    default:
      return {};
  }
  if (bpp == 1 || bpp == 4 || bpp == 8) {
    const auto depth = static_cast<uint8_t>(bpp);
    if (!FreeImage_IsTransparent(image)) {
      const FREE_IMAGE_COLOR_TYPE colour = FreeImage_GetColorType(image);
      if (colour == FIC_MINISBLACK) return {kGrey, depth, RowLayout::kPacked, 1};
      if (colour == FIC_MINISWHITE) return {kGrey, depth, RowLayout::kPackedInverted, 1};
    }
    return {kPalette, depth, RowLayout::kPacked, 1};
  }
  if (bpp == 24) return {kRgb, 8, RowLayout::kBgr, 3};
  if (bpp == 32) {
    if (FreeImage_GetColorType(image) == FIC_RGBALPHA) return {kRgba, 8, RowLayout::kBgra, 4};
    return {kRgb, 8, RowLayout::kBgraAsRgb, 3};
  }
  return {};
}

size_t RowBytes(const Layout& layout, unsigned width) {
  return (static_cast<size_t>(width) * layout.samples * layout.bitDepth + 7) / 8;
}

// Bytes of one whole pixel, the distance the filters look back (1 under 8 bits).
size_t FilterStep(const Layout& layout) {
  return std::max<size_t>(1, layout.samples * layout.bitDepth / 8);
}

// Copies the image's row `y` (0 = top) into `out` in PNG order.
void PutRow(FIBITMAP* image, const Layout& layout, unsigned y, uint8_t* out) {
  const unsigned width = FreeImage_GetWidth(image);
  const unsigned height = FreeImage_GetHeight(image);
  const BYTE* in = FreeImage_GetScanLine(image, static_cast<int>(height - 1 - y));
  const size_t bytes = RowBytes(layout, width);
  switch (layout.rows) {
    case RowLayout::kPacked:
    case RowLayout::kPackedInverted: {
      std::memcpy(out, in, bytes);
      if (layout.rows == RowLayout::kPackedInverted) {
        for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(~out[i]);
      }
      // Bits past the last pixel are cleared, so equal images give equal files.
      const unsigned usedBits = (width * layout.bitDepth) % 8;
      if (usedBits != 0) out[bytes - 1] &= static_cast<uint8_t>(0xFF00u >> usedBits);
      break;
    }
    case RowLayout::kBgr:
      for (unsigned x = 0; x < width; ++x, in += 3, out += 3) {
        out[0] = in[FI_RGBA_RED];
        out[1] = in[FI_RGBA_GREEN];
        out[2] = in[FI_RGBA_BLUE];
      }
      break;
    case RowLayout::kBgraAsRgb:
      for (unsigned x = 0; x < width; ++x, in += 4, out += 3) {
        out[0] = in[FI_RGBA_RED];
        out[1] = in[FI_RGBA_GREEN];
        out[2] = in[FI_RGBA_BLUE];
      }
      break;
    case RowLayout::kBgra:
      for (unsigned x = 0; x < width; ++x, in += 4, out += 4) {
        out[0] = in[FI_RGBA_RED];
        out[1] = in[FI_RGBA_GREEN];
        out[2] = in[FI_RGBA_BLUE];
        out[3] = in[FI_RGBA_ALPHA];
      }
      break;
    case RowLayout::kWords:
      // FIRGB16, FIRGBA16 and 16-bit grey hold their samples in order as host-order words.
      for (size_t i = 0; i < bytes / 2; ++i) {
        uint16_t word = 0;
        std::memcpy(&word, in + 2 * i, 2);
        out[2 * i] = static_cast<uint8_t>(word >> 8);
        out[2 * i + 1] = static_cast<uint8_t>(word);
      }
      break;
  }
}

// The Paeth predictor, written so that the compiler can choose without branches.
inline int Paeth(int a, int b, int c) {
  const int pa = std::abs(b - c);
  const int pb = std::abs(a - c);
  const int pc = std::abs(a + b - 2 * c);
  const int bc = pb <= pc ? b : c;
  return pa <= pb && pa <= pc ? a : bc;
}

// |byte| read as a signed value.
inline unsigned SignedMagnitude(uint8_t value) { return value < 128 ? value : 256u - value; }

// Filters `row` against `prior` (the row above, zeros for the first row) into `out`.
void ApplyFilter(Filter filter, const uint8_t* row, const uint8_t* prior, size_t size, size_t step,
                 uint8_t* out) {
  switch (filter) {
    case kFilterNone:
      std::memcpy(out, row, size);
      return;
    case kFilterSub:
      for (size_t i = 0; i < size; ++i) {
        out[i] = static_cast<uint8_t>(row[i] - (i >= step ? row[i - step] : 0));
      }
      return;
    case kFilterUp:
      for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(row[i] - prior[i]);
      return;
    case kFilterAverage:
      for (size_t i = 0; i < size; ++i) {
        const unsigned left = i >= step ? row[i - step] : 0;
        out[i] = static_cast<uint8_t>(row[i] - ((left + prior[i]) >> 1));
      }
      return;
    case kFilterPaeth:
      for (size_t i = 0; i < size; ++i) {
        const int left = i >= step ? row[i - step] : 0;
        const int upperLeft = i >= step ? prior[i - step] : 0;
        out[i] = static_cast<uint8_t>(row[i] - Paeth(left, prior[i], upperLeft));
      }
      return;
  }
}

// Adds the signed magnitudes of bytes from..to of the five filters' outputs to `sums` (none,
// sub, up, average, Paeth); `from` is at least `step`, so every byte has a left neighbour.
void AddFilterSums(const uint8_t* row, const uint8_t* prior, size_t from, size_t to, size_t step,
                   uint64_t* sums) {
  for (size_t i = from; i < to; ++i) {
    const int x = row[i];
    const int above = prior[i];
    const int left = row[i - step];
    const int upperLeft = prior[i - step];
    sums[0] += SignedMagnitude(static_cast<uint8_t>(x));
    sums[1] += SignedMagnitude(static_cast<uint8_t>(x - left));
    sums[2] += SignedMagnitude(static_cast<uint8_t>(x - above));
    sums[3] += SignedMagnitude(static_cast<uint8_t>(x - ((left + above) >> 1)));
    sums[4] += SignedMagnitude(static_cast<uint8_t>(x - Paeth(left, above, upperLeft)));
  }
}

#if defined(__SSE2__)
// The signed magnitudes of sixteen bytes x - predicted, summed into two 64-bit halves.
__m128i SumOfMagnitudes(__m128i x, __m128i predicted) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i difference = _mm_sub_epi8(x, predicted);
  const __m128i magnitude = _mm_min_epu8(difference, _mm_sub_epi8(zero, difference));
  return _mm_sad_epu8(magnitude, zero);
}

__m128i Select(__m128i mask, __m128i ifSet, __m128i ifClear) {
  return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, ifClear));
}

__m128i Absolute16(__m128i value) {
  return _mm_max_epi16(value, _mm_sub_epi16(_mm_setzero_si128(), value));
}

// The Paeth predictor of eight 16-bit lanes.
__m128i Paeth16(__m128i a, __m128i b, __m128i c) {
  const __m128i bc = _mm_sub_epi16(b, c);
  const __m128i ac = _mm_sub_epi16(a, c);
  const __m128i pa = Absolute16(bc);
  const __m128i pb = Absolute16(ac);
  const __m128i pc = Absolute16(_mm_add_epi16(bc, ac));
  const __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
  const __m128i bOrC = Select(_mm_cmpgt_epi16(pb, pc), c, b);
  return Select(notA, bOrC, a);
}

// AddFilterSums sixteen bytes at a time; returns where it stopped (less than 16 bytes before
// `to`).
size_t AddFilterSumsWide(const uint8_t* row, const uint8_t* prior, size_t from, size_t to,
                         size_t step, uint64_t* sums) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i one = _mm_set1_epi8(1);
  __m128i totals[5] = {zero, zero, zero, zero, zero};
  size_t i = from;
  for (; i + 16 <= to; i += 16) {
    const auto load = [](const uint8_t* at) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    };
    const __m128i x = load(row + i);
    const __m128i left = load(row + i - step);
    const __m128i above = load(prior + i);
    const __m128i upperLeft = load(prior + i - step);
    // The rounded-up byte average less the bit it rounded up by.
    const __m128i average =
        _mm_sub_epi8(_mm_avg_epu8(left, above), _mm_and_si128(_mm_xor_si128(left, above), one));
    const __m128i paeth =
        _mm_packus_epi16(Paeth16(_mm_unpacklo_epi8(left, zero), _mm_unpacklo_epi8(above, zero),
                                 _mm_unpacklo_epi8(upperLeft, zero)),
                         Paeth16(_mm_unpackhi_epi8(left, zero), _mm_unpackhi_epi8(above, zero),
                                 _mm_unpackhi_epi8(upperLeft, zero)));
    totals[0] = _mm_add_epi64(totals[0], SumOfMagnitudes(x, zero));
    totals[1] = _mm_add_epi64(totals[1], SumOfMagnitudes(x, left));
    totals[2] = _mm_add_epi64(totals[2], SumOfMagnitudes(x, above));
    totals[3] = _mm_add_epi64(totals[3], SumOfMagnitudes(x, average));
    totals[4] = _mm_add_epi64(totals[4], SumOfMagnitudes(x, paeth));
  }
  for (size_t f = 0; f < 5; ++f) {
    alignas(16) uint64_t halves[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(halves), totals[f]);
    sums[f] += halves[0] + halves[1];
  }
  return i;
}
#endif

// The filter whose output has the smallest sum of signed magnitudes, all five measured in one
// pass; ties go to the simpler filter. The first pixel has nothing to its left.
Filter MinimumSumFilter(const uint8_t* row, const uint8_t* prior, size_t size, size_t step) {
  uint64_t sums[5] = {};
  const size_t head = std::min(step, size);
  for (size_t i = 0; i < head; ++i) {
    const int x = row[i];
    const int above = prior[i];
    sums[0] += SignedMagnitude(static_cast<uint8_t>(x));
    sums[1] += SignedMagnitude(static_cast<uint8_t>(x));
    sums[2] += SignedMagnitude(static_cast<uint8_t>(x - above));
    sums[3] += SignedMagnitude(static_cast<uint8_t>(x - (above >> 1)));
    sums[4] += SignedMagnitude(static_cast<uint8_t>(x - above));
  }
  size_t done = head;
#if defined(__SSE2__)
  done = AddFilterSumsWide(row, prior, done, size, step, sums);
#endif
  AddFilterSums(row, prior, done, size, step, sums);
  return static_cast<Filter>(std::min_element(std::begin(sums), std::end(sums)) - std::begin(sums));
}

Filter ChooseFilter(PngFilterRule rule, bool filterable, const uint8_t* row, const uint8_t* prior,
                    size_t size, size_t step) {
  if (!filterable) return kFilterNone;
  switch (rule) {
    case PngFilterRule::kNone:
      return kFilterNone;
    case PngFilterRule::kMinimumSum:
      return MinimumSumFilter(row, prior, size, step);
    case PngFilterRule::kPaeth:
      return kFilterPaeth;
    case PngFilterRule::kUp:
      return kFilterUp;
  }
  return kFilterNone;
}

// 1 + the highest palette index used by any pixel.
unsigned UsedPaletteEntries(FIBITMAP* image, const Layout& layout) {
  const unsigned width = FreeImage_GetWidth(image);
  const unsigned height = FreeImage_GetHeight(image);
  const unsigned depth = layout.bitDepth;
  const unsigned mask = (1u << depth) - 1;
  unsigned highest = 0;
  for (unsigned y = 0; y < height && highest < mask; ++y) {
    const BYTE* row = FreeImage_GetScanLine(image, static_cast<int>(y));
    for (unsigned x = 0; x < width; ++x) {
      const unsigned bit = x * depth;
      const unsigned index = (row[bit / 8] >> (8 - depth - bit % 8)) & mask;
      highest = std::max(highest, index);
    }
  }
  return highest + 1;
}

Bytes HeaderChunk(unsigned width, unsigned height, const Layout& layout) {
  Bytes data;
  PutU32(data, width);
  PutU32(data, height);
  data.push_back(layout.bitDepth);
  data.push_back(layout.colourType);
  data.push_back(0);  // deflate
  data.push_back(0);  // adaptive filtering
  data.push_back(0);  // not interlaced
  return data;
}

// The palette and its transparency: the entries up to the highest one used, and alpha values up
// to the last one that is not opaque.
void WritePalette(CheckedFile& file, FIBITMAP* image, const Layout& layout) {
  const unsigned entries =
      std::min(UsedPaletteEntries(image, layout), FreeImage_GetColorsUsed(image));
  const RGBQUAD* palette = FreeImage_GetPalette(image);
  Bytes plte;
  for (unsigned i = 0; i < entries; ++i) {
    plte.push_back(palette[i].rgbRed);
    plte.push_back(palette[i].rgbGreen);
    plte.push_back(palette[i].rgbBlue);
  }
  WriteChunk(file, "PLTE", plte);
  if (!FreeImage_IsTransparent(image)) return;
  const BYTE* table = FreeImage_GetTransparencyTable(image);
  unsigned count = std::min(entries, static_cast<unsigned>(FreeImage_GetTransparencyCount(image)));
  while (count > 0 && table[count - 1] == 255) --count;
  if (count > 0) WriteChunk(file, "tRNS", table, count);
}

void WriteResolution(CheckedFile& file, FIBITMAP* image) {
  Bytes data;
  PutU32(data, FreeImage_GetDotsPerMeterX(image));
  PutU32(data, FreeImage_GetDotsPerMeterY(image));
  data.push_back(1);  // per metre
  WriteChunk(file, "pHYs", data);
}

struct CompressorFree {
  void operator()(libdeflate_compressor* compressor) const {
    libdeflate_free_compressor(compressor);
  }
};
using Compressor = std::unique_ptr<libdeflate_compressor, CompressorFree>;

// A compressor at `level`, kept for the thread's next image: making one allocates and clears
// its tables, which costs about as much as compressing a small image.
libdeflate_compressor* CompressorFor(int level) {
  thread_local Compressor compressor;
  thread_local int compressorLevel = -1;
  if (!compressor || compressorLevel != level) {
    compressor.reset(libdeflate_alloc_compressor(level));
    compressorLevel = compressor ? level : -1;
  }
  return compressor.get();
}

// Buffers kept up to this size for the thread's next image; larger ones are given back.
constexpr size_t kKeptBufferBytes = size_t{64} << 20;

// A buffer left uninitialised (every byte is written before it is read) and kept between images
// of a thread: clearing and faulting in fresh megabytes for every image showed in the profile.
struct Buffer {
  std::unique_ptr<uint8_t[]> bytes;
  size_t size = 0;
  size_t capacity = 0;
  bool Allocate(size_t count) {
    if (count > capacity) {
      bytes.reset();
      capacity = 0;
      bytes.reset(new (std::nothrow) uint8_t[count]);
      if (!bytes) return false;
      capacity = count;
    }
    size = count;
    return true;
  }
  void ReleaseIfLarge() {
    if (capacity > kKeptBufferBytes) *this = Buffer{};
  }
  uint8_t* data() const { return bytes.get(); }
};

struct KeptBuffers {
  Buffer filtered;
  Buffer compressed;
};

// The thread's buffers, trimmed when the encoding that uses them ends.
class BuffersInUse {
 public:
  BuffersInUse() : buffers_(Kept()) {}
  ~BuffersInUse() {
    buffers_.filtered.ReleaseIfLarge();
    buffers_.compressed.ReleaseIfLarge();
  }
  BuffersInUse(const BuffersInUse&) = delete;
  BuffersInUse& operator=(const BuffersInUse&) = delete;
  Buffer& filtered() { return buffers_.filtered; }
  Buffer& compressed() { return buffers_.compressed; }

 private:
  static KeptBuffers& Kept() {
    thread_local KeptBuffers kept;
    return kept;
  }
  KeptBuffers& buffers_;
};

// The filtered rows, each led by its filter type byte.
bool FilterRows(FIBITMAP* image, const Layout& layout, PngFilterRule rule, Buffer& filtered) {
  const unsigned width = FreeImage_GetWidth(image);
  const unsigned height = FreeImage_GetHeight(image);
  const size_t rowBytes = RowBytes(layout, width);
  const size_t step = FilterStep(layout);
  // libpng's rule: filters do not pay for palette indices or samples under 8 bits.
  const bool filterable = layout.colourType != kPalette && layout.bitDepth >= 8;
  if (!filtered.Allocate((rowBytes + 1) * height)) return false;
  Bytes current(rowBytes);
  Bytes prior(rowBytes, 0);
  for (unsigned y = 0; y < height; ++y) {
    PutRow(image, layout, y, current.data());
    const Filter filter =
        ChooseFilter(rule, filterable, current.data(), prior.data(), rowBytes, step);
    uint8_t* out = filtered.data() + (rowBytes + 1) * y;
    out[0] = filter;
    ApplyFilter(filter, current.data(), prior.data(), rowBytes, step, out + 1);
    current.swap(prior);
  }
  return true;
}

}  // namespace

PngEncoding PngEncodingOfFlags(int flags) {
  PngEncoding encoding;
  if ((flags & PNG_Z_NO_COMPRESSION) != 0) {
    encoding.level = 0;
    encoding.filters = PngFilterRule::kNone;
    return encoding;
  }
  const int level = flags & 0x0F;
  encoding.level = level >= 1 && level <= 9 ? level : 6;
  return encoding;
}

bool PngFlagsInterlaced(int flags) { return (flags & PNG_INTERLACED) != 0; }

bool PngEncodable(FIBITMAP* image) {
  if (!image || !FreeImage_HasPixels(image)) return false;
  if (FreeImage_GetImageType(image) == FIT_BITMAP && FreeImage_GetBPP(image) == 16) return true;
  return LayoutOf(image).bitDepth != 0;
}

bool EncodePng(FIBITMAP* image, const PngEncoding& encoding, CheckedFile& file,
               std::string& error) {
  if (!PngEncodable(image)) {
    error = "png takes 1, 4, 8, 16, 24 and 32-bit images and 16 bits per channel";
    return false;
  }
  // 5-5-5 and 5-6-5 pixels have no PNG form; they are widened to 24 bits, as FreeImage does.
  FiImage widened;
  if (FreeImage_GetImageType(image) == FIT_BITMAP && FreeImage_GetBPP(image) == 16) {
    widened.reset(FreeImage_ConvertTo24Bits(image));
    if (!widened) {
      error = "out of memory";
      return false;
    }
    FreeImage_SetDotsPerMeterX(widened.get(), FreeImage_GetDotsPerMeterX(image));
    FreeImage_SetDotsPerMeterY(widened.get(), FreeImage_GetDotsPerMeterY(image));
    image = widened.get();
  }
  const unsigned width = FreeImage_GetWidth(image);
  const unsigned height = FreeImage_GetHeight(image);
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) {
    error = "png images are 1 to 2^31 - 1 pixels wide and high";
    return false;
  }
  const Layout layout = LayoutOf(image);

  BuffersInUse buffers;
  Buffer& compressed = buffers.compressed();
  size_t compressedSize = 0;
  try {
    Buffer& filtered = buffers.filtered();
    libdeflate_compressor* compressor = CompressorFor(std::clamp(encoding.level, 0, 12));
    if (!compressor || !FilterRows(image, layout, encoding.filters, filtered) ||
        !compressed.Allocate(libdeflate_zlib_compress_bound(compressor, filtered.size))) {
      error = "out of memory";
      return false;
    }
    compressedSize = libdeflate_zlib_compress(compressor, filtered.data(), filtered.size,
                                              compressed.data(), compressed.size);
  } catch (const std::bad_alloc&) {
    error = "out of memory";
    return false;
  }
  if (compressedSize == 0) {
    error = "the compressor ran out of room";
    return false;
  }

  file.Write(kSignature, sizeof kSignature);
  WriteChunk(file, "IHDR", HeaderChunk(width, height, layout));
  if (layout.colourType == kPalette) WritePalette(file, image, layout);
  WriteResolution(file, image);
  for (size_t at = 0; at < compressedSize; at += kIdatChunkBytes) {
    WriteChunk(file, "IDAT", compressed.data() + at,
               std::min(kIdatChunkBytes, compressedSize - at));
  }
  WriteChunk(file, "IEND", nullptr, 0);
  return true;
}

}  // namespace rk
