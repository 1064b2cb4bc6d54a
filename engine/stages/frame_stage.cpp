#include <array>

#include "engine/conversion_job.h"
#include "engine/fi_image.h"
#include "engine/stages/drawing_library.h"
#include "engine/stages/drawing_surface.h"
#include "engine/stages/stages.h"
#include "settings/app_settings.h"
#include "settings/colour.h"

namespace rk {

namespace {

struct Point {
  double x;
  double y;
};

// One band of the frame: its colour, the corner box under its seam and the trapezoid itself.
struct Band {
  Rgb colour;
  double boxX, boxY, boxWidth, boxHeight;
  std::array<Point, 4> corners;
};

void FillBox(cairo_t* context, const Band& band) {
  Drawing().cairo_rectangle(context, band.boxX, band.boxY, band.boxWidth, band.boxHeight);
  Drawing().cairo_fill(context);
}

void FillTrapezoid(cairo_t* context, const Band& band) {
  Drawing().cairo_move_to(context, band.corners[0].x, band.corners[0].y);
  for (size_t i = 1; i < band.corners.size(); ++i) {
    Drawing().cairo_line_to(context, band.corners[i].x, band.corners[i].y);
  }
  Drawing().cairo_close_path(context);
  Drawing().cairo_fill(context);
}

// Draws the four mitred bands on a transparent surface and paints it with the frame's opacity
// onto a second one. Null when a surface cannot be made.
Surface DrawFrame(int width, int height) {
  const FrameSettings& f = gSettings.frame;
  const double w = width, h = height;
  const double l = f.solidLeft, r = f.solidRight, t = f.solidTop, b = f.solidBottom;

  // Each band: colour, corner box (x, y, width, height), then its trapezoid running clockwise
  // from the outer edge; neighbouring trapezoids meet on the diagonals through the corners.
  const std::array<Band, 4> bands = {{
      {ColourFromText(f.solidTopColor), 0, 0, l, t, {{{0, 0}, {w, 0}, {w - r, t}, {l, t}}}},
      {ColourFromText(f.solidRightColor),
       w - r,
       0,
       r,
       t,
       {{{w, 0}, {w, h}, {w - r, h - b}, {w - r, t}}}},
      {ColourFromText(f.solidBottomColor),
       w - r,
       h - b,
       r,
       b,
       {{{w, h}, {0, h}, {l, h - b}, {w - r, h - b}}}},
      {ColourFromText(f.solidLeftColor), 0, h - b, l, b, {{{0, h}, {0, 0}, {l, t}, {l, h - b}}}},
  }};

  Surface bandsSurface = MakeSurface(width, height);
  DrawingContext context = StartDrawing(bandsSurface.get());
  if (!context) return nullptr;
  Drawing().cairo_push_group(context.get());
  // The boxes go first so that the antialiased diagonal seams never let the image through.
  for (const Band& band : bands) {
    SetSourceColour(context.get(), band.colour, 255);
    FillBox(context.get(), band);
  }
  for (const Band& band : bands) {
    SetSourceColour(context.get(), band.colour, 255);
    FillTrapezoid(context.get(), band);
  }
  Drawing().cairo_pop_group_to_source(context.get());
  Drawing().cairo_paint(context.get());
  context.reset();

  Surface result = MakeSurface(width, height);
  DrawingContext painter = StartDrawing(result.get());
  if (!painter) return nullptr;
  Drawing().cairo_set_source_surface(painter.get(), bandsSurface.get(), 0, 0);
  Drawing().cairo_paint_with_alpha(painter.get(), Alpha(f.solidOpacity));
  painter.reset();
  return result;
}

}  // namespace

FIBITMAP* FrameStage(FIBITMAP* image, unsigned width, unsigned height) {
  if (!image || gSettings.frame.doFrame == 0) return image;
  if (FreeImage_GetBPP(image) != 24) image = Replace(image, FreeImage_ConvertTo24Bits(image));
  if (!image || gSettings.frame.doFrame != 1) return image;
  // Without the drawing libraries the file fails and says which one to install; a machine
  // without them still converts every file that needs no frame or watermark.
  if (!DrawingAvailable(gJob.failureReason)) return Replace(image, nullptr);

  Surface frame = DrawFrame(static_cast<int>(width), static_cast<int>(height));
  // Without a drawing surface the frame is left out and the file is still converted.
  FiImage frameImage(SurfaceToImage(frame.get()));
  if (!frameImage) return image;
  return Replace(image, FreeImage_Composite(frameImage.get(), FALSE, nullptr, image));
}

}  // namespace rk
