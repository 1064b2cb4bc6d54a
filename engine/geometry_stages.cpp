#include "engine/stages.h"

namespace rk {

// Geometry stages; they pass the image through until rotation, resize and flip are built.
FIBITMAP* RotateStage(FIBITMAP* image) { return image; }
FIBITMAP* ResizeStage(FIBITMAP* image, unsigned, unsigned) { return image; }
FIBITMAP* FlipStage(FIBITMAP* image) { return image; }

}  // namespace rk
