#include "engine/writers/output_encoding.h"

#include <FreeImage.h>

#include "engine/conversion_job.h"
#include "engine/fi_image.h"
#include "engine/format_registry.h"
#include "settings/app_settings.h"
#include "settings/settings_keys.h"

namespace rk {
namespace {

// The 8-bit rule of an output format; the quantiser for an unknown extension.
EightBitRule EightBitRuleOf(std::string_view extension) {
  const OutputFormat* row = FindOutputFormat(extension);
  return row != nullptr ? row->eightBit : EightBitRule::kQuantise;
}

// The format's writer stores 8 bits as grey levels only.
bool WritesGreyOnly(EightBitRule rule) {
  return rule == EightBitRule::kGreyLevels || rule == EightBitRule::kGreyOnly;
}

bool IsGreyEightBit(FIBITMAP* image) {
  return FreeImage_GetImageType(image) == FIT_BITMAP && FreeImage_GetBPP(image) == 8 &&
         FreeImage_GetColorType(image) == FIC_MINISBLACK;
}

FIBITMAP* ConvertTo16(FIBITMAP* image, std::string_view extension) {
  FiImage widened;
  if (FreeImage_GetBPP(image) > 32) {
    widened.reset(FreeImage_ConvertTo24Bits(image));
    if (!widened) return nullptr;
    image = widened.get();
  }
  const OutputFormat* row = FindOutputFormat(extension);
  const bool layout555 = row != nullptr && row->sixteenBit == SixteenBitLayout::k555;
  return layout555 ? FreeImage_ConvertTo16Bits555(image) : FreeImage_ConvertTo16Bits565(image);
}

FIBITMAP* ConvertTo8(FIBITMAP* image, std::string_view extension) {
  const EightBitRule rule = EightBitRuleOf(extension);
  if (WritesGreyOnly(rule) && !IsGreyEightBit(image) &&
      (rule == EightBitRule::kGreyOnly || IsColourMapped(image))) {
    return FreeImage_ConvertToGreyscale(image);
  }
  if (rule == EightBitRule::kGreyConvert || rule == EightBitRule::kGreyLevels) {
    return FreeImage_ConvertTo8Bits(image);
  }
  FiImage widened;
  if (FreeImage_GetBPP(image) != 24) {
    widened.reset(FreeImage_ConvertTo24Bits(image));
    if (!widened) return nullptr;
    image = widened.get();
  }
  return FreeImage_ColorQuantizeEx(image, FIQ_WUQUANT, 256, 0, nullptr);
}

// The image as 16-bit RGB samples. An 8-bit sample v widens to v * 257 (v repeated in the low
// byte), so 0 stays 0 and 255 becomes 65535; FreeImage_ConvertToRGB16 shifts by 8 instead, which
// tops out at 65280 and reads back one level short of white. Colour maps, grey levels and 16-bit
// pixels are widened through their 24-bit colours; alpha is dropped, as the 48-bit layout has no
// room for it.
FIBITMAP* ConvertToRgb48(FIBITMAP* image) {
  if (FreeImage_GetImageType(image) != FIT_BITMAP) return FreeImage_ConvertToRGB16(image);
  FiImage rgb(FreeImage_ConvertTo24Bits(image));
  if (!rgb) return nullptr;
  const unsigned width = FreeImage_GetWidth(image);
  const unsigned height = FreeImage_GetHeight(image);
  FIBITMAP* wide =
      FreeImage_AllocateT(FIT_RGB16, static_cast<int>(width), static_cast<int>(height));
  if (!wide) return nullptr;
  for (unsigned y = 0; y < height; ++y) {
    const BYTE* in = FreeImage_GetScanLine(rgb.get(), static_cast<int>(y));
    auto* out = reinterpret_cast<FIRGB16*>(FreeImage_GetScanLine(wide, static_cast<int>(y)));
    for (unsigned x = 0; x < width; ++x, in += 3) {
      out[x].red = static_cast<WORD>(in[FI_RGBA_RED] * 257u);
      out[x].green = static_cast<WORD>(in[FI_RGBA_GREEN] * 257u);
      out[x].blue = static_cast<WORD>(in[FI_RGBA_BLUE] * 257u);
    }
  }
  FreeImage_SetDotsPerMeterX(wide, FreeImage_GetDotsPerMeterX(image));
  FreeImage_SetDotsPerMeterY(wide, FreeImage_GetDotsPerMeterY(image));
  FreeImage_CloneMetadata(wide, image);
  return wide;
}

// The image at `depth` bits per pixel as a new bitmap; null when the depth is not in the table
// or FreeImage cannot convert.
FIBITMAP* ConvertTo(FIBITMAP* image, int32_t depth, std::string_view extension) {
  switch (depth) {
    case 96:
      return FreeImage_ConvertToRGBF(image);
    case 48:
      return ConvertToRgb48(image);
    case 32:
      return FreeImage_ConvertTo32Bits(image);
    case 24:
      return FreeImage_ConvertTo24Bits(image);
    case 16:
      return ConvertTo16(image, extension);
    case 8:
      return ConvertTo8(image, extension);
    case 4:
      return FreeImage_ConvertTo4Bits(image);
    case 1:
      return FreeImage_Dither(image, FID_FS);
    default:
      return nullptr;
  }
}

}  // namespace

bool HasPartialTransparency(FIBITMAP* image) {
  if (FreeImage_GetBPP(image) > 8) return false;
  const unsigned count = FreeImage_GetTransparencyCount(image);
  const BYTE* table = FreeImage_GetTransparencyTable(image);
  for (unsigned i = 0; table != nullptr && i < count; ++i) {
    if (table[i] != 0 && table[i] != 255) return true;
  }
  return false;
}

bool IsColourMapped(FIBITMAP* image) {
  return FreeImage_GetImageType(image) == FIT_BITMAP && FreeImage_GetBPP(image) <= 8 &&
         FreeImage_GetColorType(image) == FIC_PALETTE;
}

int32_t StoredDepth(FIBITMAP* image, std::string_view extension) {
  const auto depth = static_cast<int32_t>(FreeImage_GetBPP(image));
  const bool storedAsTrueColour =
      EightBitRuleOf(extension) == EightBitRule::kGreyConvert && IsColourMapped(image);
  return storedAsTrueColour ? 24 : depth;
}

int32_t ComputeSaveFlags(std::string_view extension) {
  const OutputFormat* row = FindOutputFormat(extension);
  return row != nullptr ? row->saveFlags(gSettings.output) : 0;
}

int32_t FormatBppSetting(std::string_view extension) {
  const SettingKey* depth = DepthSettingOf(extension);
  return depth != nullptr ? Int32Setting(gSettings, *depth) : 0;
}

int32_t AutomaticDepth(std::string_view extension, int32_t sourceDepth) {
  const std::vector<int32_t> depths = DepthValues(extension);
  if (depths.empty()) return 0;
  for (int32_t depth : depths) {
    if (depth >= sourceDepth) return depth;
  }
  return depths.back();
}

int32_t AutomaticDepthFor(std::string_view extension, int32_t sourceDepth, bool colourMapped,
                          bool partlyTransparent) {
  const int32_t depth = AutomaticDepth(extension, sourceDepth);
  const OutputFormat* row = FindOutputFormat(extension);
  const bool icon = row != nullptr && row->writer == FormatWriter::kIco;
  if (depth <= 8 && partlyTransparent && icon) return 32;
  // These writers store 8 bits as grey only: a free choice keeps a palette image's colour.
  if (depth == 8 && colourMapped && EightBitRuleOf(extension) == EightBitRule::kGreyLevels) {
    return 24;
  }
  return depth;
}

FIBITMAP* ConvertDepthStage(FIBITMAP* image) {
  if (!image) return nullptr;
  FiImage input(image);
  const std::string_view extension = gJob.outputExtension;
  if (gJob.automaticDepth) {
    // A colour map that rotation, resizing, flattening, a frame or a watermark turned into true
    // colour still holds colour; one that a colour stage made grey does not.
    const bool colourMapped =
        IsColourMapped(image) || (gJob.sourceColourMapped && FreeImage_GetBPP(image) > 8);
    gJob.targetDepth =
        AutomaticDepthFor(extension, gJob.sourceDepth, colourMapped, HasPartialTransparency(image));
  }
  const auto bpp = static_cast<int32_t>(FreeImage_GetBPP(image));
  const bool needsGrey =
      gJob.targetDepth == 8 && WritesGreyOnly(EightBitRuleOf(extension)) && !IsGreyEightBit(image);
  if (bpp == gJob.targetDepth && !needsGrey) return input.release();
  return ConvertTo(image, gJob.targetDepth, extension);
}

}  // namespace rk
