#pragma once

#include <FreeImage.h>
#include <cairo.h>

#include <memory>

#include "engine/stages/drawing_library.h"
#include "settings/colour.h"

namespace rk {

// Drawing surfaces for the frame and the watermark: transparent 32-bit Cairo image surfaces that
// are handed to FreeImage as PNG in memory.

struct CairoSurfaceDestroyer {
  void operator()(cairo_surface_t* surface) const { Drawing().cairo_surface_destroy(surface); }
};
struct CairoContextDestroyer {
  void operator()(cairo_t* context) const { Drawing().cairo_destroy(context); }
};

using Surface = std::unique_ptr<cairo_surface_t, CairoSurfaceDestroyer>;
using DrawingContext = std::unique_ptr<cairo_t, CairoContextDestroyer>;

// A fully transparent width x height ARGB32 surface; null when it cannot be made (size not
// positive, too large for Cairo, out of memory).
Surface MakeSurface(int width, int height);

// A drawing context on `surface`; null when it cannot be made.
DrawingContext StartDrawing(cairo_surface_t* surface);

// Sets the source colour with an opacity of 0..255 (clamped).
void SetSourceColour(cairo_t* context, Rgb colour, int opacity);

// Encodes `surface` as PNG in memory and loads the result with FreeImage. The result always has
// 32 bits per pixel with alpha (an opaque surface is widened, as the encoder drops its alpha).
// Null when encoding or decoding fails.
FIBITMAP* SurfaceToImage(cairo_surface_t* surface);

// Opacity 0..255 as a Cairo alpha 0..1.
double Alpha(int opacity);

}  // namespace rk
