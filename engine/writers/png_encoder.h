#pragma once

#include <FreeImage.h>

#include <cstdint>
#include <string>

#include "base/checked_file.h"

namespace rk {

// How each row is filtered before compression.
enum class PngFilterRule : uint8_t {
  kNone,        // every row unfiltered
  kMinimumSum,  // per row, the filter whose output bytes, read as signed, sum smallest in
                // absolute value; unfiltered for palette and sub-byte images
  kPaeth,       // every row Paeth (unfiltered for palette and sub-byte images)
  kUp,          // every row Up (unfiltered for palette and sub-byte images)
};

struct PngEncoding {
  int level = 6;  // 0 = stored blocks, 1..12 = libdeflate's levels (zlib's scale up to 9)
  PngFilterRule filters = PngFilterRule::kMinimumSum;
};

// The PNG options a PNG Compression save flag asks for: stored blocks for
// PNG_Z_NO_COMPRESSION, else zlib's level in the low bits (6 when none is given), with the
// minimum-sum filter choice for every compressed level.
PngEncoding PngEncodingOfFlags(int flags);

// True when the flags ask for Adam7 interlacing, which this encoder does not write.
bool PngFlagsInterlaced(int flags);

// True when the encoder can write `image` (palette and grey 1, 4, 8 bits, 16-bit 5-5-5 and
// 5-6-5 widened to 24, 24, 32, 16-bit grey, 48 and 64 bits).
bool PngEncodable(FIBITMAP* image);

// Writes `image` as a non-interlaced PNG into `file` (which the caller finishes): IHDR, PLTE and
// tRNS for palette images, pHYs from its resolution, the pixels as one zlib stream over IDAT
// chunks, IEND. Colour types follow what FreeImage writes: grey for palettes that are a grey ramp
// (inverted ramps included) without transparency, RGB for 32-bit images whose alpha is 255
// everywhere. False with a reason when the image cannot be written or memory runs out; a failed
// write shows in `file`.
bool EncodePng(FIBITMAP* image, const PngEncoding& encoding, CheckedFile& file, std::string& error);

}  // namespace rk
