/*
 * WriteJxr copies a FreeImage bitmap into a zero-filled, top-row-first buffer with rows padded to
 * 4 bytes, then passes it to EncodeJxrLossless. PlanFor picks the encoder layout and copy method
 * from the image type and depth. Kinds it rejects are converted to 24 or 32 bits and planned
 * again. FillRows flips the rows and turns palette images into grey levels or white bits.
 * Resolution goes from dots per metre to dots per inch.
 */
#include <algorithm>
#include <new>
#include <vector>

#include "engine/fi_image.h"
#include "engine/writers/image_writers.h"
#include "engine/writers/jxr_encoder.h"

namespace rk {
namespace {

// kRows copies row bytes unchanged, kGray maps palette indices to brightness, and kBlackWhite
// rebuilds the bits from the palette.
enum class Copy { kRows, kGray, kBlackWhite };

struct Plan {
  JxrLayout layout;
  Copy copy;
  unsigned bitsPerPixel;  // in the encoder's buffer
  bool supported;
};

// How the pixels of `image` reach the encoder; unsupported kinds are widened first.
Plan PlanFor(FIBITMAP* image) {
  // Chooses between the BGR and RGB layouts for 24- and 32-bit pixels from FreeImage's byte order
  // at compile time.
  constexpr bool kBgrOrder = FREEIMAGE_COLORORDER == FREEIMAGE_COLORORDER_BGR;
  switch (FreeImage_GetImageType(image)) {
    case FIT_BITMAP:
      switch (FreeImage_GetBPP(image)) {
        case 1:
          return {JxrLayout::kBlackWhite, Copy::kBlackWhite, 1, true};
        case 8:
          return {JxrLayout::kGray8, Copy::kGray, 8, true};
        case 16:
          // The green mask is the only thing that tells 5-6-5 pixels from 5-5-5 ones.
          return {FreeImage_GetGreenMask(image) == FI16_565_GREEN_MASK ? JxrLayout::kRgb565
                                                                       : JxrLayout::kRgb555,
                  Copy::kRows, 16, true};
        case 24:
          return {kBgrOrder ? JxrLayout::kBgr24 : JxrLayout::kRgb24, Copy::kRows, 24, true};
        case 32:
          return {kBgrOrder ? JxrLayout::kBgra32 : JxrLayout::kRgba32, Copy::kRows, 32, true};
        default:
          break;
      }
      break;
    case FIT_RGB16:  // red, green, blue 16-bit samples, as the 48-bit format stores them
      return {JxrLayout::kRgb48, Copy::kRows, 48, true};
    case FIT_RGBF:  // red, green, blue floats
      return {JxrLayout::kRgbFloat96, Copy::kRows, 96, true};
    default:
      break;
  }
  // bitsPerPixel 0 with supported false; WriteJxr converts the image and plans again before it
  // reads any other field.
  return {JxrLayout::kBgr24, Copy::kRows, 0, false};
}

// Brightness of a palette entry, 0..255.
unsigned Level(const RGBQUAD& entry) {
  // The weights add up to 1000, so white (255, 255, 255) gives 255000 / 1000 = 255; pure red gives
  // 76245 / 1000 = 76.
  return (entry.rgbRed * 299u + entry.rgbGreen * 587u + entry.rgbBlue * 114u) / 1000u;
}

// Copies the image top row first (FreeImage keeps the bottom row first), `stride` bytes per row.
void FillRows(FIBITMAP* image, const Plan& plan, unsigned stride, std::vector<unsigned char>& out) {
  const unsigned width = FreeImage_GetWidth(image);
  const unsigned height = FreeImage_GetHeight(image);
  // Bytes of pixel data per row, rounded up; a 10-pixel 1-bit row needs (10 + 7) / 8 = 2.
  const unsigned rowBytes = (width * plan.bitsPerPixel + 7) / 8;
  const RGBQUAD* palette = FreeImage_GetPalette(image);

  // The encoder's set bit is white; palette entries decide what FreeImage's bits mean.
  bool white[2] = {false, true};
  // With a palette, an index is white when its entry's brightness is at least 128, so a palette
  // with white at 0 and black at 1 inverts every bit.
  if (plan.copy == Copy::kBlackWhite && palette) {
    for (unsigned i = 0; i < 2; ++i) white[i] = Level(palette[i]) >= 128;
  }

  for (unsigned y = 0; y < height; ++y) {
    const BYTE* source = FreeImage_GetScanLine(image, static_cast<int>(height - 1 - y));
    unsigned char* row = out.data() + static_cast<size_t>(y) * stride;
    switch (plan.copy) {
      case Copy::kRows:
        std::copy(source, source + rowBytes, row);
        break;
      case Copy::kGray:
        for (unsigned x = 0; x < width; ++x) {
          row[x] = static_cast<unsigned char>(palette ? Level(palette[source[x]]) : source[x]);
        }
        break;
      case Copy::kBlackWhite:
        for (unsigned x = 0; x < width; ++x) {
          // Only sets bits, so it relies on the buffer being zero-filled; pixel 9 is mask 0x40 in
          // byte 1.
          const unsigned bit = 0x80u >> (x & 7);
          if (white[(source[x >> 3] & bit) ? 1 : 0]) {
            row[x >> 3] = static_cast<unsigned char>(row[x >> 3] | bit);
          }
        }
        break;
    }
  }
}

}  // namespace

bool WriteJxr(FIBITMAP* image, const std::string& path, std::string& error) {
  error.clear();
  if (!image || !FreeImage_HasPixels(image)) {
    error = "no image to write";
    return false;
  }

  FiImage widened;
  FIBITMAP* source = image;
  Plan plan = PlanFor(image);
  if (!plan.supported) {
    // 4-bit, 16-bit grey, 64-bit and other kinds are widened to 8-bit samples, keeping
    // transparency.
    const FREE_IMAGE_TYPE type = FreeImage_GetImageType(image);
    const bool keepAlpha =
        FreeImage_IsTransparent(image) || type == FIT_RGBA16 || type == FIT_RGBAF;
    widened.reset(keepAlpha ? FreeImage_ConvertTo32Bits(image) : FreeImage_ConvertTo24Bits(image));
    if (!widened) {
      error = "cannot convert the image to a depth JPEG-XR can hold";
      return false;
    }
    source = widened.get();
    plan = PlanFor(source);
  }

  const unsigned width = FreeImage_GetWidth(source);
  const unsigned height = FreeImage_GetHeight(source);
  // Rows padded to whole 32-bit words; 10 pixels at 24 bits is 240 bits, (240 + 31) / 32 = 7
  // words, 28 bytes.
  const unsigned stride = ((width * plan.bitsPerPixel + 31) / 32) * 4;
  std::vector<unsigned char> pixels;
  try {
    // The zeros are needed for the black-and-white OR and for row padding.
    pixels.assign(static_cast<size_t>(stride) * height, 0);
  } catch (const std::bad_alloc&) {
    error = "out of memory for the JPEG-XR pixel buffer";
    return false;
  }
  FillRows(source, plan, stride, pixels);

  // 0.0254 metres per inch, so 3780 dots per metre is about 96 dpi.
  const double dpiX = FreeImage_GetDotsPerMeterX(source) * 0.0254;
  const double dpiY = FreeImage_GetDotsPerMeterY(source) * 0.0254;
  // The pixels are already copied, so the converted bitmap is freed before encoding.
  widened.reset();
  return EncodeJxrLossless(path, plan.layout, width, height, pixels.data(), stride, dpiX, dpiY,
                           error);
}

}  // namespace rk
