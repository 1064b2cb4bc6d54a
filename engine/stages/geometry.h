#pragma once

#include <cstdint>

#include "settings/app_settings.h"

namespace rk {

// The sizes the geometry stages give an image, worked out without touching pixels. The stages
// call these to decide what they do, and the output prediction calls them to know the output
// size of a file from its header alone.

struct ImageSize {
  uint64_t width = 0;
  uint64_t height = 0;

  bool operator==(const ImageSize&) const = default;
};

// True when Transform/Image Rotation turns the image: switched on, with an angle of 1..359.
bool RotationIsOn(const TransformSettings& settings);

// The size of `image` after the rotation stage: for a simple rotation the grown canvas that
// FreeImage_Rotate makes, the same size otherwise.
ImageSize RotatedSize(const TransformSettings& settings, ImageSize image);

// The largest bitmap FreeImage_Rotate allocates on the way to that canvas (its second shear,
// which is wider than the result for most angles); `image` itself for multiples of 90 degrees.
ImageSize RotationWorkingSize(const TransformSettings& settings, ImageSize image);

// The size of `image` after Transform/Image Width and Height; `image` itself when the resize
// leaves it alone (off, an unknown unit, "large images only" with a smaller image, or a target
// equal to the size).
ImageSize ResizedSize(const TransformSettings& settings, ImageSize image);

// The size of `image` after squeezing it into a format's size limit in pixels (0 = none): limit x
// limit when either side is larger, unchanged otherwise.
ImageSize SizeLimitedSize(unsigned limit, ImageSize image);

}  // namespace rk
