/*
 * Makes Cairo ARGB32 surfaces and drawing contexts and turns a finished surface into a FreeImage
 * bitmap. Every Cairo call goes through Drawing(), so the drawing libraries load on first use. The
 * conversion encodes the surface as PNG into a byte vector, then decodes that buffer from memory.
 */
#include "engine/stages/drawing_surface.h"

#include <algorithm>
#include <vector>

#include "engine/fi_image.h"
#include "engine/stages/drawing_library.h"

namespace rk {

Surface MakeSurface(int width, int height) {
  if (width <= 0 || height <= 0) return nullptr;
  Surface surface(Drawing().cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  // Cairo hands back an error surface rather than null, so the status is checked; returning null
  // here destroys it through the deleter.
  if (Drawing().cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  return surface;
}

DrawingContext StartDrawing(cairo_surface_t* surface) {
  if (!surface) return nullptr;
  DrawingContext context(Drawing().cairo_create(surface));
  if (Drawing().cairo_status(context.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  return context;
}

// Out-of-range opacities clamp: 300 gives 1.0, -5 gives 0.0, 128 gives about 0.502.
double Alpha(int opacity) { return std::clamp(opacity, 0, 255) / 255.0; }

void SetSourceColour(cairo_t* context, Rgb colour, int opacity) {
  Drawing().cairo_set_source_rgba(context, colour.red / 255.0, colour.green / 255.0,
                                  colour.blue / 255.0, Alpha(opacity));
}

namespace {

cairo_status_t AppendBytes(void* closure, const unsigned char* data, unsigned int length) {
  auto* bytes = static_cast<std::vector<BYTE>*>(closure);
  // Reports success for every chunk, so only the encoder itself can fail the write.
  bytes->insert(bytes->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

FIBITMAP* SurfaceToImage(cairo_surface_t* surface) {
  if (!surface) return nullptr;
  // Flushing first puts any pending drawing into the pixel data before it is encoded.
  Drawing().cairo_surface_flush(surface);
  std::vector<BYTE> png;
  if (Drawing().cairo_surface_write_to_png_stream(surface, AppendBytes, &png) !=
          CAIRO_STATUS_SUCCESS ||
      png.empty()) {
    return nullptr;
  }
  FIMEMORY* stream = FreeImage_OpenMemory(png.data(), static_cast<DWORD>(png.size()));
  if (!stream) return nullptr;
  FiImage image(FreeImage_LoadFromMemory(FIF_PNG, stream, 0));
  FreeImage_CloseMemory(stream);
  if (!image) return nullptr;
  // The PNG encoder writes an opaque surface without its alpha channel; compositing needs it.
  if (FreeImage_GetBPP(image.get()) != 32) image.reset(FreeImage_ConvertTo32Bits(image.get()));
  // The caller takes ownership of the bitmap.
  return image.release();
}

}  // namespace rk
