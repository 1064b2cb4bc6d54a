#include <FreeImage.h>

#include <cstdint>
#include <string>

#include "base/checked_file.h"
#include "engine/fi_image.h"
#include "engine/writers/block_output.h"
#include "engine/writers/image_writers.h"

namespace rk {
namespace {

bool SixteenBitColour(FREE_IMAGE_TYPE type) { return type == FIT_RGB16 || type == FIT_RGBA16; }

// The image as 8-bit BGR rows or 16-bit RGB(A) rows; other kinds converted to 8-bit BGR (a
// colour map to its colours, alpha dropped). Null on failure.
FIBITMAP* WritableSamples(FIBITMAP* image, FiImage& converted) {
  const FREE_IMAGE_TYPE type = FreeImage_GetImageType(image);
  if (SixteenBitColour(type)) return image;
  if (type == FIT_BITMAP && FreeImage_GetBPP(image) == 24) return image;
  if (type == FIT_UINT16) {
    converted.reset(FreeImage_ConvertToRGB16(image));
  } else {
    converted.reset(FreeImage_ConvertTo24Bits(image));
  }
  return converted.get();
}

}  // namespace

bool WritePpm(FIBITMAP* image, const std::string& path, std::string& error) {
  error.clear();
  if (!image || !FreeImage_HasPixels(image)) {
    error = "no image to write";
    return false;
  }
  FiImage converted;
  FIBITMAP* source = WritableSamples(image, converted);
  if (!source) {
    error = "cannot convert the image to 24 or 48 bits for ppm";
    return false;
  }
  const unsigned width = FreeImage_GetWidth(source);
  const unsigned height = FreeImage_GetHeight(source);
  const FREE_IMAGE_TYPE type = FreeImage_GetImageType(source);
  const bool wide = SixteenBitColour(type);

  CheckedFile file;
  if (!file.Open(path, error)) return false;
  BlockOutput out(file);
  out.Put("P6\n" + std::to_string(width) + " " + std::to_string(height) +
          (wide ? "\n65535\n" : "\n255\n"));
  // Rows from the top; each sample red, green, blue, 16-bit samples most significant byte first.
  for (unsigned y = height; y-- > 0;) {
    const BYTE* line = FreeImage_GetScanLine(source, static_cast<int>(y));
    if (!wide) {
      uint8_t* row = out.Extend(size_t{width} * 3);
      for (unsigned x = 0; x < width; ++x, line += 3, row += 3) {
        row[0] = line[FI_RGBA_RED];
        row[1] = line[FI_RGBA_GREEN];
        row[2] = line[FI_RGBA_BLUE];
      }
    } else {
      const unsigned stride = type == FIT_RGBA16 ? 4 : 3;
      const auto* in = reinterpret_cast<const uint16_t*>(line);
      uint8_t* row = out.Extend(size_t{width} * 6);
      for (unsigned x = 0; x < width; ++x, in += stride, row += 6) {
        for (unsigned c = 0; c < 3; ++c) {  // FIRGB16 and FIRGBA16 hold red, green, blue in order
          row[2 * c] = static_cast<uint8_t>(in[c] >> 8);
          row[2 * c + 1] = static_cast<uint8_t>(in[c]);
        }
      }
    }
  }
  out.Flush();
  return file.Finish(error);
}

}  // namespace rk
