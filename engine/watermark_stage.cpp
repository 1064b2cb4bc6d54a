#include "engine/stages.h"

namespace rk {

// Passes the image through until the watermark drawing is built.
FIBITMAP* WatermarkStage(FIBITMAP* image, unsigned, unsigned) { return image; }

}  // namespace rk
