#include "engine/stages.h"

namespace rk {

// Passes the image through until the frame drawing is built.
FIBITMAP* FrameStage(FIBITMAP* image, unsigned, unsigned) { return image; }

}  // namespace rk
