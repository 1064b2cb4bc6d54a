// libFuzzer target: the Targa front check, and on what it accepts, the load path of the
// pipeline (our grey-with-alpha loader, the colour-map rewrite, FreeImage's Targa loader) and
// the depth conversions the pipeline uses. A finding is an input that passes the check and then
// crashes, hangs or corrupts memory in the decoder.
#include <FreeImage.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "engine/targa/grey_alpha_targa.h"
#include "engine/targa/targa_check.h"
#include "engine/targa/targa_reader.h"

namespace {

// Keeps each input cheap so the fuzzer explores instead of waiting on huge allocations.
constexpr uint64_t kFuzzPixelLimit = uint64_t{1} << 22;

void Convert(FIBITMAP* image, FIBITMAP* (*conversion)(FIBITMAP*)) {
  if (FIBITMAP* converted = conversion(image)) FreeImage_Unload(converted);
}

FIBITMAP* To16Bits555(FIBITMAP* image) { return FreeImage_ConvertTo16Bits555(image); }
FIBITMAP* ToRgbf(FIBITMAP* image) { return FreeImage_ConvertToRGBF(image); }
FIBITMAP* Quantise(FIBITMAP* image) {
  FIBITMAP* rgb = FreeImage_ConvertTo24Bits(image);
  if (!rgb) return nullptr;
  FIBITMAP* quantised = FreeImage_ColorQuantizeEx(rgb, FIQ_WUQUANT, 256, 0, nullptr);
  FreeImage_Unload(rgb);
  return quantised;
}
FIBITMAP* DitherFs(FIBITMAP* image) { return FreeImage_Dither(image, FID_FS); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string reason;
  rk::TargaLimits limits;
  limits.maxPixels = kFuzzPixelLimit;
  if (!rk::CheckTargaBytes(data, size, reason, nullptr, limits)) return 0;

  rk::TargaFacts facts;
  rk::CheckTargaBytes(data, size, reason, &facts, limits);
  FIBITMAP* image = nullptr;
  const bool grey = facts.imageType == 3 || facts.imageType == 11;
  if (grey && facts.depth == 16) {
    image = rk::LoadGreyAlphaTargaFromMemory(data, size, reason);
  } else {
    image = rk::LoadCheckedTargaFromMemory(data, size, facts, reason);
  }
  if (image) {
    Convert(image, FreeImage_ConvertTo32Bits);
    Convert(image, FreeImage_ConvertTo24Bits);
    Convert(image, FreeImage_ConvertTo8Bits);
    Convert(image, FreeImage_ConvertToGreyscale);
    Convert(image, FreeImage_ConvertTo16Bits565);
    Convert(image, To16Bits555);
    Convert(image, FreeImage_ConvertTo4Bits);
    Convert(image, FreeImage_ConvertToRGB16);
    Convert(image, ToRgbf);
    Convert(image, Quantise);
    Convert(image, DitherFs);
    FreeImage_Unload(image);
  }
  return 0;
}
