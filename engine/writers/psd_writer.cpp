#include <FreeImage.h>

#include <cstdint>
#include <string>

#include "base/checked_file.h"
#include "engine/fi_image.h"
#include "engine/writers/block_output.h"
#include "engine/writers/image_writers.h"

namespace rk {
namespace {

// Sides above this need the large-document variant of the format, which psd readers refuse.
constexpr unsigned kLargestSide = 30000;

constexpr uint16_t kRgbMode = 3;
constexpr uint16_t kRawData = 0;

// The image as 8-bit BGR or BGRA rows: 24- and 32-bit bitmaps as they are, anything else
// converted, to 32 bits where it has transparency and to 24 bits otherwise. Null on failure.
FIBITMAP* EightBitSamples(FIBITMAP* image, FiImage& converted) {
  const unsigned depth = FreeImage_GetBPP(image);
  const FREE_IMAGE_TYPE type = FreeImage_GetImageType(image);
  if (type == FIT_BITMAP && (depth == 24 || depth == 32)) return image;
  const bool keepAlpha = FreeImage_IsTransparent(image) || type == FIT_RGBA16 || type == FIT_RGBAF;
  converted.reset(keepAlpha ? FreeImage_ConvertTo32Bits(image) : FreeImage_ConvertTo24Bits(image));
  return converted.get();
}

}  // namespace

bool WritePsd(FIBITMAP* image, const std::string& path, std::string& error) {
  error.clear();
  if (!image || !FreeImage_HasPixels(image)) {
    error = "no image to write";
    return false;
  }
  FiImage converted;
  FIBITMAP* source = EightBitSamples(image, converted);
  if (!source) {
    error = "cannot convert the image to 24 or 32 bits for psd";
    return false;
  }
  const unsigned width = FreeImage_GetWidth(source);
  const unsigned height = FreeImage_GetHeight(source);
  if (width > kLargestSide || height > kLargestSide) {
    error = "psd holds at most " + std::to_string(kLargestSide) + " pixels a side";
    return false;
  }
  const unsigned bytesPerPixel = FreeImage_GetBPP(source) / 8;

  CheckedFile file;
  if (!file.Open(path, error)) return false;
  BlockOutput out(file);
  out.Put("8BPS");
  out.PutBigEndian16(1);  // version
  out.Put("\0\0\0\0\0\0", 6);
  out.PutBigEndian16(bytesPerPixel);  // channels: red, green, blue and alpha when there is one
  out.PutBigEndian32(height);
  out.PutBigEndian32(width);
  out.PutBigEndian16(8);  // bits per channel
  out.PutBigEndian16(kRgbMode);
  // No colour mode data, no image resources, no layers: readers take the composite image, and
  // its fourth channel as alpha.
  out.PutBigEndian32(0);
  out.PutBigEndian32(0);
  out.PutBigEndian32(0);
  out.PutBigEndian16(kRawData);

  // One plane per channel, each with its top row first.
  const unsigned channelOffsets[] = {FI_RGBA_RED, FI_RGBA_GREEN, FI_RGBA_BLUE, FI_RGBA_ALPHA};
  for (unsigned channel = 0; channel < bytesPerPixel; ++channel) {
    const unsigned offset = channelOffsets[channel];
    for (unsigned y = height; y-- > 0;) {
      const BYTE* in = FreeImage_GetScanLine(source, static_cast<int>(y)) + offset;
      uint8_t* row = out.Extend(width);
      for (unsigned x = 0; x < width; ++x, in += bytesPerPixel) row[x] = *in;
    }
    if (!out.Flush()) break;
  }
  out.Flush();
  return file.Finish(error);
}

}  // namespace rk
