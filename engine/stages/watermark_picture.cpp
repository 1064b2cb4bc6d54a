/*
 * Builds the watermark picture as a 32-bit FreeImage bitmap, from either text or an image file.
 * Text is split into lines and made valid UTF-8. It is measured on a scratch surface with Pango
 * layouts in the shared watermark font, then drawn into a padded cairo surface as aliased glyphs
 * or as filled vector outlines. An image file is loaded, forced to 32 bits and copied pixel by
 * pixel into a premultiplied surface with opacity and optional greyscale. Both paths end in
 * SurfaceToImage.
 */
#include "engine/stages/watermark_picture.h"

#include <glib.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/fi_image.h"
#include "engine/output_naming.h"
#include "engine/stages/drawing_library.h"
#include "engine/stages/drawing_surface.h"
#include "engine/stages/watermark_font_object.h"
#include "settings/app_settings.h"
#include "settings/colour.h"

namespace rk {

namespace {

// Applied only to blocks of two or more lines; a single line keeps its measured size.
constexpr int kMinimumLineExtent = 10;  // pixels, for the widest and tallest line of a block

struct GObjectUnref {
  void operator()(gpointer object) const { Drawing().g_object_unref(object); }
};
template <typename T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

// Text as Pango needs it: valid UTF-8, invalid bytes replaced.
std::string ValidUtf8(const std::string& text) {
  // The byte count is passed, so the whole string is validated; the returned copy is freed once it
  // has been copied into the result.
  gchar* valid = Drawing().g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size()));
  std::string result = valid ? valid : "";
  Drawing().g_free(valid);
  return result;
}

// How text is rasterised: the plain 2D text (hinted metrics, optionally without antialiasing) or
// the outline of vector text (unhinted, exact widths).
enum class TextMode { kPlainAliased, kPlainMeasure, kVector };

// A Pango layout of `text` in the watermark font, for drawing on `context`.
GPtr<PangoLayout> MakeLayout(const WatermarkFont& font, cairo_t* context, const std::string& text,
                             TextMode mode) {
  // Each layout gets a fresh context from the font's own map, matched to the cairo target by
  // pango_cairo_update_context.
  GPtr<PangoContext> pango(Drawing().pango_font_map_create_context(font.fontMap));
  Drawing().pango_cairo_update_context(context, pango.get());
  // At 96 dpi a point is 96/72 of a pixel, so a 12-point font has a 16-pixel em.
  Drawing().pango_cairo_context_set_resolution(pango.get(), 96.0);
  cairo_font_options_t* options = Drawing().cairo_font_options_create();
  Drawing().cairo_font_options_set_antialias(
      options, mode == TextMode::kPlainAliased ? CAIRO_ANTIALIAS_NONE : CAIRO_ANTIALIAS_GRAY);
  // Vector mode turns hint metrics off, so advances are not rounded to whole pixels and
  // VectorWidth reports the outline's real width.
  Drawing().cairo_font_options_set_hint_metrics(
      options, mode == TextMode::kVector ? CAIRO_HINT_METRICS_OFF : CAIRO_HINT_METRICS_ON);
  Drawing().pango_cairo_context_set_font_options(pango.get(), options);
  Drawing().cairo_font_options_destroy(options);

  GPtr<PangoLayout> layout(Drawing().pango_layout_new(pango.get()));
  Drawing().pango_layout_set_font_description(layout.get(), font.description);
  Drawing().pango_layout_set_attributes(layout.get(), font.effects);
  Drawing().pango_layout_set_text(layout.get(), text.c_str(), static_cast<int>(text.size()));
  return layout;
}

struct Extent {
  int width = 0;
  int height = 0;
};

Extent Measure(PangoLayout* layout) {
  Extent e;
  Drawing().pango_layout_get_pixel_size(layout, &e.width, &e.height);
  return e;
}

// Width of the line as vector text, rounded to the nearest pixel.
int VectorWidth(PangoLayout* layout) {
  PangoRectangle logical;
  Drawing().pango_layout_get_extents(layout, nullptr, &logical);
  // Extents are in Pango units; 30720 units round to 30 pixels.
  return static_cast<int>(std::lround(static_cast<double>(logical.width) / PANGO_SCALE));
}

// The text block: its lines, their measured widths, the block size and the line pitch.
struct TextBlock {
  std::vector<std::string> lines;
  std::vector<int> widths;
  int width = 0;
  int height = 0;
  int pitch = 0;
};

// Measured with hinted metrics on a 10 x 10 scratch surface that only supplies a context; if
// drawing cannot start, the block comes back without widths, and MakeTextPicture refuses it.
TextBlock MeasureBlock(const WatermarkFont& font, std::vector<std::string> lines) {
  TextBlock block;
  block.lines = std::move(lines);
  Surface scratch = MakeSurface(10, 10);
  DrawingContext context = StartDrawing(scratch.get());
  if (!context) return block;
  int widest = 0, tallest = 0;
  for (const std::string& line : block.lines) {
    const Extent e = Measure(MakeLayout(font, context.get(), line, TextMode::kPlainMeasure).get());
    block.widths.push_back(e.width);
    widest = std::max(widest, e.width);
    tallest = std::max(tallest, e.height);
  }
  // With no lines, breaks is -1 and the multi-line branch runs, but widths stays empty, so the
  // caller still refuses the block.
  const int breaks = static_cast<int>(block.lines.size()) - 1;
  if (breaks == 0) {
    block.width = widest;
    block.height = tallest;
    return block;
  }
  // Example: lines of 40 x 15 and 60 x 15 with leading 4 give pitch 19, width 60 and height 15 + 1
  // x 19 = 34.
  widest = std::max(widest, kMinimumLineExtent);
  tallest = std::max(tallest, kMinimumLineExtent);
  block.pitch = tallest + gSettings.watermark.fontLeading;
  block.width = widest;
  block.height = tallest + breaks * block.pitch;
  return block;
}

// Left edge of a line of width `lineWidth` in a box `boxWidth` wide; a single line always sits
// at the padding.
int LineX(const TextBlock& block, int lineWidth, int boxWidth, int pad) {
  if (block.lines.size() == 1) return pad;
  switch (gSettings.watermark.textAlignment) {
    // Case 1 centres in the whole box, padding included: a box of 70 and a line of 40 give x 15.
    // Case 2 aligns right: 70 - 40 - pad 5 = 25. Any other value aligns left at the padding.
    case 1:
      return static_cast<int>(std::lround((boxWidth - lineWidth) / 2.0));
    case 2:
      return boxWidth - lineWidth - pad;
    default:
      return pad;
  }
}

// Aliased text written straight into the surface: the background colour with its opacity
// everywhere, the text colour with its opacity where the glyphs are.
Surface DrawPlainText(const WatermarkFont& font, const TextBlock& block, int boxWidth,
                      int boxHeight, int pad) {
  const WatermarkSettings& w = gSettings.watermark;
  Surface text = MakeSurface(boxWidth, boxHeight);
  DrawingContext context = StartDrawing(text.get());
  if (!context) return nullptr;
  cairo_t* cr = context.get();
  // SOURCE replaces pixels instead of blending, so the background keeps its own opacity and glyph
  // pixels take the text colour and opacity outright.
  Drawing().cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  Drawing().cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  SetSourceColour(cr, ColourFromText(w.backColor), w.backOpacity);
  Drawing().cairo_paint(cr);
  SetSourceColour(cr, ColourFromText(w.fontColor), w.textOpacity);
  for (size_t i = 0; i < block.lines.size(); ++i) {
    GPtr<PangoLayout> layout = MakeLayout(font, cr, block.lines[i], TextMode::kPlainAliased);
    const int x = LineX(block, block.widths[i], boxWidth, pad);
    // Line i starts pad + i x pitch from the top; a single line has pitch 0 and starts at pad.
    Drawing().cairo_move_to(cr, x, pad + static_cast<int>(i) * block.pitch);
    Drawing().pango_cairo_show_layout(cr, layout.get());
  }
  return text;
}

// Antialiased vector text: the background and the text are drawn opaque on surfaces of their
// own, then laid over each other, each with its opacity.
Surface DrawVectorText(const WatermarkFont& font, const TextBlock& block, int boxWidth,
                       int boxHeight, int pad) {
  const WatermarkSettings& w = gSettings.watermark;
  Surface background = MakeSurface(boxWidth, boxHeight);
  DrawingContext backContext = StartDrawing(background.get());
  Surface text = MakeSurface(boxWidth, boxHeight);
  DrawingContext textContext = StartDrawing(text.get());
  Surface result = MakeSurface(boxWidth, boxHeight);
  DrawingContext resultContext = StartDrawing(result.get());
  // All three surfaces are started before the check; if any context failed, no picture is made.
  if (!backContext || !textContext || !resultContext) return nullptr;

  Drawing().cairo_rectangle(backContext.get(), 0, 0, boxWidth, boxHeight);
  SetSourceColour(backContext.get(), ColourFromText(w.backColor), 255);
  Drawing().cairo_fill(backContext.get());
  // Drawing on the background ends before it serves as a source.
  backContext.reset();

  cairo_t* cr = textContext.get();
  SetSourceColour(cr, ColourFromText(w.fontColor), 255);
  for (size_t i = 0; i < block.lines.size(); ++i) {
    GPtr<PangoLayout> layout = MakeLayout(font, cr, block.lines[i], TextMode::kVector);
    // Lines are placed by their unhinted width, so alignment matches the outline that is actually
    // filled.
    const int x = LineX(block, VectorWidth(layout.get()), boxWidth, pad);
    Drawing().cairo_move_to(cr, x, pad + static_cast<int>(i) * block.pitch);
    // The outlines of all lines collect in one path, and the single fill below paints them
    // together.
    Drawing().pango_cairo_layout_path(cr, layout.get());
  }
  Drawing().cairo_fill(cr);
  textContext.reset();

  // Background first, then text over it; each layer is dimmed once, as a whole, by its opacity.
  Drawing().cairo_set_source_surface(resultContext.get(), background.get(), 0, 0);
  Drawing().cairo_paint_with_alpha(resultContext.get(), Alpha(w.backOpacity));
  Drawing().cairo_set_source_surface(resultContext.get(), text.get(), 0, 0);
  Drawing().cairo_paint_with_alpha(resultContext.get(), Alpha(w.textOpacity));
  return result;
}

uint8_t Grey(uint8_t red, uint8_t green, uint8_t blue) {
  // The weights sum to 256, so white stays white: 256 x 255 >> 8 = 255.
  return static_cast<uint8_t>((77 * red + 150 * green + 29 * blue) >> 8);
}

uint8_t Scale(unsigned value, unsigned by) {
  // Rounds value x by / 255 to the nearest: Scale(200, 128) = 25727 / 255 = 100, and by = 255
  // returns the value unchanged.
  return static_cast<uint8_t>((value * by + 127) / 255);
}

bool IsWatermarkFormat(FREE_IMAGE_FORMAT format) {
  return format == FIF_PNG || format == FIF_BMP || format == FIF_JPEG;
}

// A watermark image as 32 bits with alpha, or null for anything but png, bmp and jpeg.
FiImage LoadWatermarkImage(const std::string& path) {
  // The format comes from the file's contents, not its name.
  const FREE_IMAGE_FORMAT format = FreeImage_GetFileType(path.c_str(), 0);
  if (!IsWatermarkFormat(format)) return nullptr;
  FiImage loaded(FreeImage_Load(format, path.c_str(), 0));
  if (!loaded) return nullptr;
  // When direct conversion fails, the image is first brought to a standard type with its values
  // scaled, then converted again.
  FiImage image(FreeImage_ConvertTo32Bits(loaded.get()));
  if (!image) {
    FiImage standard(FreeImage_ConvertToStandardType(loaded.get(), TRUE));
    if (standard) image.reset(FreeImage_ConvertTo32Bits(standard.get()));
  }
  // Only bitmaps stored at 32 bits get the alpha check; all others return as converted.
  if (!image || format != FIF_BMP || FreeImage_GetBPP(loaded.get()) != 32) return image;
  // Most 32-bit bitmaps leave the fourth byte unused (zero); such a picture is opaque.
  const unsigned width = FreeImage_GetWidth(image.get()), height = FreeImage_GetHeight(image.get());
  for (unsigned y = 0; y < height; ++y) {
    const BYTE* row = FreeImage_GetScanLine(image.get(), static_cast<int>(y));
    for (unsigned x = 0; x < width; ++x) {
      // A single non-zero alpha byte marks the channel as real, and it is kept as it is.
      if (row[x * 4 + FI_RGBA_ALPHA] != 0) return image;
    }
  }
  for (unsigned y = 0; y < height; ++y) {
    BYTE* row = FreeImage_GetScanLine(image.get(), static_cast<int>(y));
    for (unsigned x = 0; x < width; ++x) row[x * 4 + FI_RGBA_ALPHA] = 255;
  }
  return image;
}

}  // namespace

FIBITMAP* MakeTextPicture() {
  const WatermarkFont* font = CurrentWatermarkFont();
  if (!font) return nullptr;
  const WatermarkSettings& w = gSettings.watermark;
  std::vector<std::string> lines = ExpandTextLines(w.text);
  for (std::string& line : lines) line = ValidUtf8(line);
  const TextBlock block = MeasureBlock(*font, std::move(lines));
  const int pad = w.textPadding;
  // Padding goes on every side: a block of 60 x 34 with padding 5 gives a 70 x 44 box.
  const int boxWidth = block.width + 2 * pad, boxHeight = block.height + 2 * pad;
  // Empty widths mean there were no lines or measurement failed; a negative padding can make the
  // box non-positive.
  if (block.widths.empty() || boxWidth <= 0 || boxHeight <= 0) return nullptr;
  Surface picture = w.textAntialiasing ? DrawVectorText(*font, block, boxWidth, boxHeight, pad)
                                       : DrawPlainText(*font, block, boxWidth, boxHeight, pad);
  return SurfaceToImage(picture.get());
}

bool IsWatermarkPictureFile(const std::string& path) {
  return IsWatermarkFormat(FreeImage_GetFileType(path.c_str(), 0));
}

FIBITMAP* MakeImagePicture() {
  const WatermarkSettings& w = gSettings.watermark;
  FiImage source = LoadWatermarkImage(w.image);
  if (!source) return nullptr;
  const int width = static_cast<int>(FreeImage_GetWidth(source.get()));
  const int height = static_cast<int>(FreeImage_GetHeight(source.get()));
  Surface surface = MakeSurface(width, height);
  if (!surface) return nullptr;

  // Every channel is written: colour (grey when asked), alpha scaled by the opacity, stored
  // premultiplied as the surface keeps it.
  const unsigned opacity = static_cast<unsigned>(std::clamp(w.imageOpacity, 0, 255));
  // Cairo needs a flush before its pixels are written directly and mark_dirty afterwards, so that
  // its caches match the new data.
  Drawing().cairo_surface_flush(surface.get());
  unsigned char* data = Drawing().cairo_image_surface_get_data(surface.get());
  const int stride = Drawing().cairo_image_surface_get_stride(surface.get());
  for (int y = 0; y < height; ++y) {
    // FreeImage rows run bottom-up, so surface row y reads scanline height - 1 - y.
    const BYTE* row = FreeImage_GetScanLine(source.get(), height - 1 - y);
    // Rows start stride bytes apart, which may be more than width x 4.
    auto* out = reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
    for (int x = 0; x < width; ++x) {
      const BYTE* p = row + x * 4;
      uint8_t red = p[FI_RGBA_RED], green = p[FI_RGBA_GREEN], blue = p[FI_RGBA_BLUE];
      if (w.imageGreyscale) red = green = blue = Grey(red, green, blue);
      // Example: source alpha 255 at opacity 128 gives alpha 128, and red 200 is stored as 100.
      const uint8_t alpha = Scale(p[FI_RGBA_ALPHA], opacity);
      out[x] = (uint32_t{alpha} << 24) | (uint32_t{Scale(red, alpha)} << 16) |
               (uint32_t{Scale(green, alpha)} << 8) | uint32_t{Scale(blue, alpha)};
    }
  }
  Drawing().cairo_surface_mark_dirty(surface.get());
  return SurfaceToImage(surface.get());
}

}  // namespace rk
