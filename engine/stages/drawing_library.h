#pragma once

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <glib-object.h>
#include <glib.h>
#include <pango/pangocairo.h>

#include <string>

namespace rk {

// Cairo, Pango, fontconfig and GLib draw frames and watermarks only, yet mapping them costs a
// process start about as much as all the image libraries together. They are loaded on the first
// drawing, and every function the stages call is taken from them by name: the functions below,
// called as Drawing().cairo_create(...).

// clang-format off
#define RK_DRAWING_FUNCTIONS(X) \
  X(FcConfigSubstitute) \
  X(FcDefaultSubstitute) \
  X(FcFontMatch) \
  X(FcInit) \
  X(FcPatternAddString) \
  X(FcPatternCreate) \
  X(FcPatternDestroy) \
  X(FcPatternGetString) \
  X(FcPatternGetWithBinding) \
  X(FcStrCmpIgnoreCase) \
  X(cairo_close_path) \
  X(cairo_create) \
  X(cairo_destroy) \
  X(cairo_fill) \
  X(cairo_font_options_create) \
  X(cairo_font_options_destroy) \
  X(cairo_font_options_set_antialias) \
  X(cairo_font_options_set_hint_metrics) \
  X(cairo_image_surface_create) \
  X(cairo_image_surface_get_data) \
  X(cairo_image_surface_get_stride) \
  X(cairo_line_to) \
  X(cairo_move_to) \
  X(cairo_paint) \
  X(cairo_paint_with_alpha) \
  X(cairo_pop_group_to_source) \
  X(cairo_push_group) \
  X(cairo_rectangle) \
  X(cairo_set_antialias) \
  X(cairo_set_operator) \
  X(cairo_set_source_rgba) \
  X(cairo_set_source_surface) \
  X(cairo_status) \
  X(cairo_surface_destroy) \
  X(cairo_surface_flush) \
  X(cairo_surface_mark_dirty) \
  X(cairo_surface_status) \
  X(cairo_surface_write_to_png_stream) \
  X(g_free) \
  X(g_object_unref) \
  X(g_utf8_make_valid) \
  X(pango_attr_list_insert) \
  X(pango_attr_list_new) \
  X(pango_attr_list_unref) \
  X(pango_attr_strikethrough_new) \
  X(pango_attr_underline_new) \
  X(pango_cairo_context_set_font_options) \
  X(pango_cairo_context_set_resolution) \
  X(pango_cairo_font_map_new) \
  X(pango_cairo_layout_path) \
  X(pango_cairo_show_layout) \
  X(pango_cairo_update_context) \
  X(pango_font_description_free) \
  X(pango_font_description_new) \
  X(pango_font_description_set_family) \
  X(pango_font_description_set_size) \
  X(pango_font_description_set_style) \
  X(pango_font_description_set_weight) \
  X(pango_font_map_create_context) \
  X(pango_layout_get_extents) \
  X(pango_layout_get_pixel_size) \
  X(pango_layout_new) \
  X(pango_layout_set_attributes) \
  X(pango_layout_set_font_description) \
  X(pango_layout_set_text)
// clang-format on

struct DrawingLibrary {
#define RK_DRAWING_POINTER(name) decltype(&::name) name = nullptr;
  RK_DRAWING_FUNCTIONS(RK_DRAWING_POINTER)
#undef RK_DRAWING_POINTER
};

// True when the drawing functions are loaded, loading them on the first call (from any thread);
// else false with `problem` naming the library that cannot be loaded and the Debian package that
// holds it, or the function a library lacks. A failed load is tried again on the next call, so a
// window left open sees libraries installed in the meantime. The frame and watermark stages ask
// this first, so that a file needing them fails with that reason.
bool DrawingAvailable(std::string& problem);

// The drawing functions. Throws std::runtime_error with the reason above when they cannot be
// loaded; callers that were not told DrawingAvailable() first get the exception.
const DrawingLibrary& Drawing();

}  // namespace rk
