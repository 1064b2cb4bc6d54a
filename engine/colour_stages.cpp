#include "engine/stages.h"

namespace rk {

// Colour stages; they pass the image through until the adjustments are built.
FIBITMAP* ColorCorrectStage(FIBITMAP* image) { return image; }
FIBITMAP* GreyscaleStage(FIBITMAP* image) { return image; }
FIBITMAP* ThresholdStage(FIBITMAP* image) { return image; }
FIBITMAP* DitherStage(FIBITMAP* image) { return image; }

}  // namespace rk
