#include "engine/watermark_font.h"

namespace rk {

// Accepts every family until the font matching is built.
bool LoadWatermarkFont() { return true; }
bool WatermarkFontLoaded() { return false; }
void ReleaseWatermarkFont() {}

}  // namespace rk
