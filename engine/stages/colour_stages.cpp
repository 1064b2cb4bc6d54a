#include "engine/fi_image.h"
#include "engine/stages/stages.h"
#include "settings/app_settings.h"

namespace rk {
namespace {

struct DitherAlgorithm {
  int setting;  // Adjustment/Image Dither Algorithm
  FREE_IMAGE_DITHER algorithm;
};

// clang-format off
constexpr DitherAlgorithm kDitherAlgorithms[] = {
    // setting  algorithm
    {0,         FID_FS},
    {1,         FID_BAYER4x4},
    {2,         FID_BAYER8x8},
    {3,         FID_BAYER16x16},
    {4,         FID_CLUSTER6x6},
    {5,         FID_CLUSTER8x8},
    {6,         FID_CLUSTER16x16},
};
// clang-format on

// Any algorithm value outside the table dithers by Floyd-Steinberg error diffusion.
constexpr FREE_IMAGE_DITHER kDefaultDitherAlgorithm = FID_FS;

FREE_IMAGE_DITHER DitherAlgorithmFor(int setting) {
  for (const DitherAlgorithm& row : kDitherAlgorithms) {
    if (row.setting == setting) return row.algorithm;
  }
  return kDefaultDitherAlgorithm;
}

// Replaces `image` by its 24-bit copy; null when the conversion fails.
FIBITMAP* WidenTo24Bits(FIBITMAP* image) {
  return Replace(image, FreeImage_ConvertTo24Bits(image));
}

// Threshold and dither take 4 to 32 bits; anything else is widened first. A 1-bit image from an
// earlier threshold is widened too, so dithering after thresholding works.
FIBITMAP* PrepareForOneBit(FIBITMAP* image) {
  const unsigned bpp = FreeImage_GetBPP(image);
  return (bpp < 4 || bpp > 32) ? WidenTo24Bits(image) : image;
}

}  // namespace

FIBITMAP* ColorCorrectStage(FIBITMAP* image) {
  const AdjustmentSettings& settings = gSettings.adjustment;
  if (!image || !settings.doImageColorCorrection) return image;

  // The adjustment handles 8, 24 and 32 bits only; other depths (15/16-bit included, which it
  // would silently leave alone) are widened to 24 bits and continue down the pipeline so.
  const unsigned bpp = FreeImage_GetBPP(image);
  if (bpp != 8 && bpp != 24 && bpp != 32) {
    image = WidenTo24Bits(image);
    if (!image) return nullptr;
  }
  // Brightness and contrast -100..100 (0 = unchanged), gamma 1.0 = unchanged; in place. A depth
  // the call does not handle is left unchanged, which is not an error.
  FreeImage_AdjustColors(image, static_cast<double>(settings.imageBrightness),
                         static_cast<double>(settings.imageContrast),
                         static_cast<double>(settings.imageGamma),
                         settings.imageInvert ? TRUE : FALSE);
  return image;
}

FIBITMAP* GreyscaleStage(FIBITMAP* image) {
  if (!image || !gSettings.adjustment.doImageGreyscale) return image;
  if (FreeImage_GetBPP(image) > 32) {
    image = WidenTo24Bits(image);
    if (!image) return nullptr;
  }
  return Replace(image, FreeImage_ConvertToGreyscale(image));
}

FIBITMAP* ThresholdStage(FIBITMAP* image) {
  const AdjustmentSettings& settings = gSettings.adjustment;
  if (!image || !settings.doImageThreshold) return image;
  image = PrepareForOneBit(image);
  if (!image) return nullptr;
  // Pixels at or above the level turn white; the level is taken as its low 8 bits.
  const auto level = static_cast<BYTE>(settings.imageThreshold & 0xFF);
  return Replace(image, FreeImage_Threshold(image, level));
}

FIBITMAP* DitherStage(FIBITMAP* image) {
  const AdjustmentSettings& settings = gSettings.adjustment;
  if (!image || !settings.doImageDither) return image;
  image = PrepareForOneBit(image);
  if (!image) return nullptr;
  return Replace(image, FreeImage_Dither(image, DitherAlgorithmFor(settings.imageDitherAlgorithm)));
}

}  // namespace rk
