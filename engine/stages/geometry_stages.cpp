#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "engine/conversion_job.h"
#include "engine/fi_image.h"
#include "engine/pipeline.h"
#include "engine/stages/geometry.h"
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
int64_t TargetSide(int32_t value, int8_t unit, uint64_t current) {
  if (value <= 0) return 0;
  switch (unit) {
    case 0:
      return value;
    case 1:
      return std::max<int64_t>(1, std::llround(value / 100.0 * static_cast<double>(current)));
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

// The bitmaps FreeImage_Rotate makes for a turn of `degrees`: the canvas it returns and the
// largest of the two sheared bitmaps before it. It turns the other way round (bitmaps are stored
// bottom-up), first by a multiple of 90 degrees, then by the rest (-45..45 degrees, or 315..360
// which it takes as the same turn) in three shears. The sizes are its own expressions, evaluated in
// the same order, so they match it to the pixel.
struct RotationSizes {
  ImageSize canvas;
  ImageSize working;
};

RotationSizes FreeImageRotation(ImageSize image, double degrees) {
  double angle = -degrees;
  while (angle >= 360) angle -= 360;
  while (angle < 0) angle += 360;
  auto width = static_cast<unsigned>(image.width);
  auto height = static_cast<unsigned>(image.height);
  if (angle > 45 && angle <= 135) {
    std::swap(width, height);
    angle -= 90;
  } else if (angle > 135 && angle <= 225) {
    angle -= 180;
  } else if (angle > 225 && angle <= 315) {
    std::swap(width, height);
    angle -= 270;
  }
  if (angle == 0) return {{width, height}, {width, height}};

  constexpr double kPi = 3.1415926535897932384626433832795;
  const double radians = angle * kPi / 180.0;
  const double sine = std::sin(radians);
  const double tangent = std::tan(radians / 2);
  const double cosine = std::cos(radians);
  const unsigned shearedWidth =
      width + static_cast<unsigned>(static_cast<double>(height) * std::fabs(tangent) + 0.5);
  const unsigned canvasHeight = static_cast<unsigned>(static_cast<double>(width) * std::fabs(sine) +
                                                      static_cast<double>(height) * cosine + 0.5) +
                                1;
  const unsigned canvasWidth = static_cast<unsigned>(static_cast<double>(height) * std::fabs(sine) +
                                                     static_cast<double>(width) * cosine + 0.5) +
                               1;
  return {{canvasWidth, canvasHeight}, {shearedWidth, std::max(height, canvasHeight)}};
}

// Rounds a side computed from the aspect ratio; half-way values go away from zero. A very thin
// image could round to 0, which FreeImage cannot allocate, so the side keeps at least 1 pixel.
int64_t SideFromRatio(int64_t side, float ratio) {
  const float exact = static_cast<float>(side) / ratio;
  return std::max<int64_t>(1, std::llround(exact));
}

int ClampToInt(uint64_t value) {
  return static_cast<int>(std::min<uint64_t>(value, std::numeric_limits<int>::max()));
}

}  // namespace

bool RotationIsOn(const TransformSettings& settings) {
  return settings.doImageRotation && settings.imageRotation > 0 && settings.imageRotation < 360;
}

ImageSize RotatedSize(const TransformSettings& settings, ImageSize image) {
  if (!RotationIsOn(settings) || settings.imageRotationType != 0) return image;
  return FreeImageRotation(image, static_cast<double>(settings.imageRotation)).canvas;
}

ImageSize RotationWorkingSize(const TransformSettings& settings, ImageSize image) {
  if (!RotationIsOn(settings) || settings.imageRotationType != 0) return image;
  return FreeImageRotation(image, static_cast<double>(settings.imageRotation)).working;
}

ImageSize ResizedSize(const TransformSettings& settings, ImageSize image) {
  const uint64_t width = image.width;
  const uint64_t height = image.height;
  if (!settings.doImageResize || width == 0 || height == 0) return image;

  int64_t targetWidth = TargetSide(settings.imageWidth, settings.imageWidthUnit, width);
  int64_t targetHeight = TargetSide(settings.imageHeight, settings.imageHeightUnit, height);
  if (targetWidth <= 0 || targetHeight <= 0) return image;
  const auto target = [&] {
    return ImageSize{static_cast<uint64_t>(targetWidth), static_cast<uint64_t>(targetHeight)};
  };
  if (target() == image) return image;
  // Large images only: an image smaller than the target in both directions stays as it is.
  if (settings.imageResizeType == 1 && width < target().width && height < target().height) {
    return image;
  }
  if (settings.keepAspectRatio) {
    // The target width governs landscape and square images, the target height portrait ones.
    if (width < height) {
      const float ratio = static_cast<float>(height) / static_cast<float>(width);
      targetWidth = SideFromRatio(targetHeight, ratio);
    } else {
      const float ratio = static_cast<float>(width) / static_cast<float>(height);
      targetHeight = SideFromRatio(targetWidth, ratio);
    }
  }
  return target();
}

ImageSize SizeLimitedSize(unsigned limit, ImageSize image) {
  if (limit == 0 || (image.width <= limit && image.height <= limit)) return image;
  return {limit, limit};
}

FIBITMAP* RotateStage(FIBITMAP* image) {
  const TransformSettings& settings = gSettings.transform;
  if (!image || !RotationIsOn(settings)) return image;
  const int32_t angle = settings.imageRotation;

  const ImageSize size{FreeImage_GetWidth(image), FreeImage_GetHeight(image)};
  const ImageSize canvas = RotatedSize(settings, size);
  const ImageSize working = RotationWorkingSize(settings, size);
  if (!WithinPixelLimit("rotating", canvas.width, canvas.height) ||
      !WithinPixelLimit("rotating", working.width, working.height)) {
    return Replace(image, nullptr);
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
  if (!image) return image;
  const ImageSize size{width, height};
  const ImageSize target = ResizedSize(gSettings.transform, size);
  // Resampling to the same size would only blur the image.
  if (target == size) return image;
  if (!WithinPixelLimit("resizing", target.width, target.height)) return Replace(image, nullptr);
  FIBITMAP* resized = FreeImage_Rescale(image, ClampToInt(target.width), ClampToInt(target.height),
                                        FilterFor(gSettings.transform.imageResizeAlgorithm));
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
