#pragma once

namespace rk {

// The watermark font of a batch, loaded once at batch start from Watermark/Font, Font Size
// (points), Font Style and Font Effect, and used by every file of the batch.

// Loads the font; false when the family cannot be loaded (fontconfig resolves it only to the
// generic default, not to itself or a declared metric-compatible substitute).
bool LoadWatermarkFont();

// True while a font is loaded.
bool WatermarkFontLoaded();

// Releases the font at the end of a batch. Safe to call when none is loaded.
void ReleaseWatermarkFont();

}  // namespace rk
