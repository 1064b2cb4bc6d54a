#pragma once

#include <string>
#include <vector>

namespace rk {

// Sample layouts the JPEG-XR encoder is given; rows are top row first.
enum class JxrLayout {
  kBlackWhite,   // 1 bit per pixel, most significant bit first, set bit = white
  kGray8,        // one byte per pixel
  kRgb555,       // 16-bit words, 5-5-5
  kRgb565,       // 16-bit words, 5-6-5
  kBgr24,        // blue, green, red bytes
  kRgb24,        // red, green, blue bytes
  kBgra32,       // blue, green, red, alpha bytes
  kRgba32,       // red, green, blue, alpha bytes
  kRgb48,        // red, green, blue 16-bit words
  kRgbFloat96,   // red, green, blue 32-bit floats
  kRgbFloat128,  // red, green, blue, unused 32-bit floats
};

// Encodes the pixels losslessly to a JPEG-XR file at `path`. The alpha of the 32-bit layouts
// goes into a separate, equally lossless, alpha plane. Kept apart from FreeImage because
// FreeImage.h changes how jxrlib's headers declare their structures.
bool EncodeJxrLossless(const std::string& path, JxrLayout layout, unsigned width, unsigned height,
                       const unsigned char* pixels, unsigned stride, double dotsPerInchX,
                       double dotsPerInchY, std::string& error);

// A JPEG-XR file decoded by jxrlib: the pixels in the layout of the file's pixel format, rows
// top first, `stride` bytes apart.
struct JxrPixels {
  JxrLayout layout = JxrLayout::kBgr24;
  unsigned width = 0;
  unsigned height = 0;
  unsigned stride = 0;
  std::vector<unsigned char> pixels;
};

// Decodes the file at `path`, alpha plane included; false with the reason in `error` for a file
// jxrlib cannot read or a pixel format outside the layouts above.
bool DecodeJxr(const std::string& path, JxrPixels& out, std::string& error);

}  // namespace rk
