#pragma once

#include <FreeImage.h>

namespace rk {

// Image stages of the pipeline. Each takes the current image and returns the image to continue
// with: the same one, or a new one after releasing the one it received. A null image passes
// through. Each returns its input unchanged while its settings are off. Settings come from
// gSettings; per-file values from gJob.

// Transform/Image Rotation, simple or advanced.
FIBITMAP* RotateStage(FIBITMAP* image);
// Transform/Image Width and Height; `width` and `height` are the pipeline's record of the size.
FIBITMAP* ResizeStage(FIBITMAP* image, unsigned width, unsigned height);
// Mirror left-right and/or top-bottom, in place.
FIBITMAP* FlipStage(FIBITMAP* image);

// Brightness, contrast, gamma and invert.
FIBITMAP* ColorCorrectStage(FIBITMAP* image);
FIBITMAP* GreyscaleStage(FIBITMAP* image);
FIBITMAP* ThresholdStage(FIBITMAP* image);
FIBITMAP* DitherStage(FIBITMAP* image);

// Solid bands around the edges, drawn over the image.
FIBITMAP* FrameStage(FIBITMAP* image, unsigned width, unsigned height);
// Text or image watermark.
FIBITMAP* WatermarkStage(FIBITMAP* image, unsigned width, unsigned height);

}  // namespace rk
