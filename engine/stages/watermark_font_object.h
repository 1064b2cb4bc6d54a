#pragma once

#include <pango/pango.h>

namespace rk {

// The loaded watermark font as the drawing code uses it: a font map of its own, the face and
// size, and the underline or strikeout of Watermark/Font Effect as layout attributes.
struct WatermarkFont {
  PangoFontMap* fontMap = nullptr;
  PangoFontDescription* description = nullptr;
  PangoAttrList* effects = nullptr;
};

// The font loaded by LoadWatermarkFont, or null when none is loaded.
const WatermarkFont* CurrentWatermarkFont();

}  // namespace rk
