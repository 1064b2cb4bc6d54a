#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "engine/conversion_job.h"
#include "engine/fi_image.h"
#include "engine/pipeline.h"
#include "engine/stages/stages.h"
#include "settings/app_settings.h"
#include "settings/colour.h"

namespace rk {
namespace {

struct ResizeFilter {
  int setting;  // Transform/Image Resize Algorithm
  FREE_IMAGE_FILTER filter;
};

// clang-format off
constexpr ResizeFilter kResizeFilters[] = {
    // setting  filter
    {0,         FILTER_BOX},
    {1,         FILTER_BILINEAR},
    {2,         FILTER_BSPLINE},
    {3,         FILTER_BICUBIC},
    {4,         FILTER_CATMULLROM},
    {5,         FILTER_LANCZOS3},
};
// clang-format on

// Any algorithm value outside the table resamples bicubically.
constexpr FREE_IMAGE_FILTER kDefaultResizeFilter = FILTER_BICUBIC;

FREE_IMAGE_FILTER FilterFor(int setting) {
  for (const ResizeFilter& row : kResizeFilters) {
    if (row.setting == setting) return row.filter;
  }
  return kDefaultResizeFilter;
}

// One side of the resize target: pixels (unit 0), percent of `current` (unit 1, rounded to the
// nearest pixel) or 0 for an unknown unit, which disables the resize. A positive size never
// rounds away to nothing: a small percentage of a small image keeps 1 pixel.
int64_t TargetSide(int32_t value, int8_t unit, unsigned current) {
  if (value <= 0) return 0;
  switch (unit) {
    case 0:
      return value;
    case 1:
      return std::max<int64_t>(1, std::llround(value / 100.0 * current));
    default:
      return 0;
  }
}

// True when an image of `width` x `height` stays within the pixel limit that the Targa check
// puts on inputs; otherwise the file fails with a reason naming `what` and the size, before
// anything is allocated.
bool WithinPixelLimit(const char* what, uint64_t width, uint64_t height) {
  const uint64_t limit = gPipelineOptions.limits.maxPixels;
  if (width <= limit && height <= limit && width * height <= limit) return true;
  gJob.failureReason = std::string(what) + " to " + std::to_string(width) + " x " +
                       std::to_string(height) + " pixels exceeds the limit of " +
                       std::to_string(limit) + " pixels";
  return false;
}

// The canvas of a simple rotation by `degrees`: the bounding box of the turned image, rounded
// up, with a pixel to spare for the library's own rounding.
std::pair<uint64_t, uint64_t> RotatedCanvas(unsigned width, unsigned height, int32_t degrees) {
  if (degrees == 90 || degrees == 270) return {height, width};
  if (degrees == 180) return {width, height};
  const double radians = degrees * std::acos(-1.0) / 180.0;
  const double c = std::fabs(std::cos(radians)), s = std::fabs(std::sin(radians));
  return {static_cast<uint64_t>(std::ceil(width * c + height * s)) + 1,
          static_cast<uint64_t>(std::ceil(width * s + height * c)) + 1};
}

// Rounds a side computed from the aspect ratio; half-way values go away from zero. A very thin
// image could round to 0, which FreeImage cannot allocate, so the side keeps at least 1 pixel.
int64_t SideFromRatio(int64_t side, float ratio) {
  const float exact = static_cast<float>(side) / ratio;
  return std::max<int64_t>(1, std::llround(exact));
}

int ClampToInt(int64_t value) {
  return static_cast<int>(std::min<int64_t>(value, std::numeric_limits<int>::max()));
}

}  // namespace

FIBITMAP* RotateStage(FIBITMAP* image) {
  const TransformSettings& settings = gSettings.transform;
  if (!image || !settings.doImageRotation) return image;
  const int32_t angle = settings.imageRotation;
  if (angle <= 0 || angle >= 360) return image;

  if (settings.imageRotationType == 0) {
    const auto [canvasWidth, canvasHeight] =
        RotatedCanvas(FreeImage_GetWidth(image), FreeImage_GetHeight(image), angle);
    if (!WithinPixelLimit("rotating", canvasWidth, canvasHeight)) return Replace(image, nullptr);
  }

  // The rotations handle 24 and 32 bits; 32-bit images keep their alpha channel.
  const unsigned bpp = FreeImage_GetBPP(image);
  if (bpp <= 16 || bpp > 32) {
    image = Replace(image, FreeImage_ConvertTo24Bits(image));
    if (!image) return nullptr;
  }

  FIBITMAP* rotated = nullptr;
  switch (settings.imageRotationType) {
    case 0: {
      // Simple: the canvas grows to hold the turned image; the uncovered corners take the
      // background colour. It is opaque so a 32-bit image shows it instead of transparency.
      const Rgb colour = ColourFromText(settings.imageRotationBackColor);
      RGBQUAD background{};
      background.rgbRed = colour.red;
      background.rgbGreen = colour.green;
      background.rgbBlue = colour.blue;
      background.rgbReserved = 255;
      rotated = FreeImage_Rotate(image, static_cast<double>(angle), &background);
      break;
    }
    case 1: {
      // Advanced: about the centre, no shift, no mask; the canvas keeps its size.
      const double centreX = FreeImage_GetWidth(image) / 2.0;
      const double centreY = FreeImage_GetHeight(image) / 2.0;
      rotated =
          FreeImage_RotateEx(image, static_cast<double>(angle), 0.0, 0.0, centreX, centreY, FALSE);
      break;
    }
    default:
      return image;
  }
  return Replace(image, rotated);
}

FIBITMAP* ResizeStage(FIBITMAP* image, unsigned width, unsigned height) {
  const TransformSettings& settings = gSettings.transform;
  if (!image || !settings.doImageResize || width == 0 || height == 0) return image;

  int64_t targetWidth = TargetSide(settings.imageWidth, settings.imageWidthUnit, width);
  int64_t targetHeight = TargetSide(settings.imageHeight, settings.imageHeightUnit, height);
  if (targetWidth <= 0 || targetHeight <= 0) return image;
  if (targetWidth == width && targetHeight == height) return image;
  // Large images only: an image smaller than the target in both directions stays as it is.
  if (settings.imageResizeType == 1 && width < targetWidth && height < targetHeight) return image;

  if (settings.keepAspectRatio) {
    // The target width governs landscape and square images, the target height portrait ones.
    if (width < height) {
      const float ratio = static_cast<float>(height) / static_cast<float>(width);
      targetWidth = SideFromRatio(targetHeight, ratio);
    } else {
      const float ratio = static_cast<float>(width) / static_cast<float>(height);
      targetHeight = SideFromRatio(targetWidth, ratio);
    }
    // Resampling to the same size would only blur the image.
    if (targetWidth == width && targetHeight == height) return image;
  }

  if (!WithinPixelLimit("resizing", static_cast<uint64_t>(targetWidth),
                        static_cast<uint64_t>(targetHeight))) {
    return Replace(image, nullptr);
  }
  FIBITMAP* resized = FreeImage_Rescale(image, ClampToInt(targetWidth), ClampToInt(targetHeight),
                                        FilterFor(settings.imageResizeAlgorithm));
  return Replace(image, resized);
}

FIBITMAP* FlipStage(FIBITMAP* image) {
  const TransformSettings& settings = gSettings.transform;
  if (!image) return image;
  // A flip that cannot be done fails the file rather than passing the image on unflipped.
  if (settings.doImageFlipHorizontal && !FreeImage_FlipHorizontal(image)) {
    return Replace(image, nullptr);
  }
  if (settings.doImageFlipVertical && !FreeImage_FlipVertical(image)) {
    return Replace(image, nullptr);
  }
  return image;
}

}  // namespace rk
