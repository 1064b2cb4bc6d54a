#include "engine/output_encoding.h"

#include <FreeImage.h>

#include <span>

#include "engine/conversion_job.h"
#include "engine/fi_image.h"
#include "engine/format_registry.h"
#include "settings/app_settings.h"

namespace rk {
namespace {

// The flag of a choice setting: flags[setting], or 0 for a value outside the list.
int32_t Choose(std::span<const int32_t> flags, int32_t setting) {
  if (setting < 0 || static_cast<size_t>(setting) >= flags.size()) return 0;
  return flags[static_cast<size_t>(setting)];
}

// clang-format off
// Output/EXR Compression 0..4.
constexpr int32_t kExrCompressionFlags[] = {EXR_NONE, EXR_ZIP, EXR_PIZ, EXR_PXR24, EXR_B44};
// Output/JPG Chroma 0..3: none, low, medium, high subsampling.
constexpr int32_t kJpgChromaFlags[] = {JPEG_SUBSAMPLING_444, JPEG_SUBSAMPLING_422,
                                       JPEG_SUBSAMPLING_420, JPEG_SUBSAMPLING_411};
// Output/JPG Save As 0..3: standard, baseline, optimised, progressive.
constexpr int32_t kJpgSaveAsFlags[] = {0, JPEG_BASELINE, JPEG_OPTIMIZE, JPEG_PROGRESSIVE};
// Output/PNG Compression 0..3.
constexpr int32_t kPngCompressionFlags[] = {PNG_Z_NO_COMPRESSION, PNG_Z_BEST_SPEED,
                                            PNG_Z_DEFAULT_COMPRESSION, PNG_Z_BEST_COMPRESSION};
// Output/TIFF Compression 0..8.
constexpr int32_t kTiffCompressionFlags[] = {TIFF_NONE,    TIFF_CCITTFAX3, TIFF_CCITTFAX4,
                                             TIFF_PACKBITS, TIFF_DEFLATE,  TIFF_ADOBE_DEFLATE,
                                             TIFF_LZW,     TIFF_JPEG,      TIFF_LOGLUV};

using FlagRule = int32_t (*)(const OutputSettings&);

struct SaveFlagRow {
  const char* extension;
  FlagRule flags;
};

// Formats not listed here (dds, gif, hdr, ico, j2k, jng, jp2, pbm, pcx, pfm, pgm, ppm, psd, wbmp,
// xpm) are saved with flags 0.
constexpr SaveFlagRow kSaveFlags[] = {
    {"bmp",  [](const OutputSettings& o) { return o.bmpCompression == 1 ? BMP_SAVE_RLE : 0; }},
    {"exr",  [](const OutputSettings& o) { return Choose(kExrCompressionFlags, o.exrCompression); }},
    {"jpg",  [](const OutputSettings& o) { return o.jpgQuality | Choose(kJpgChromaFlags, o.jpgChroma) |
                                                  Choose(kJpgSaveAsFlags, o.jpgSaveAs); }},
    {"jxr",  [](const OutputSettings&) { return int32_t{JXR_LOSSLESS}; }},
    {"png",  [](const OutputSettings& o) { return Choose(kPngCompressionFlags, o.pngCompression) |
                                                  (o.pngInterlaced ? PNG_INTERLACED : 0); }},
    {"tga",  [](const OutputSettings& o) { return o.tgaCompression == 1 ? TARGA_SAVE_RLE : 0; }},
    {"tiff", [](const OutputSettings& o) { return Choose(kTiffCompressionFlags, o.tiffCompression) |
                                                  (o.tiffColorMode == 1 ? TIFF_CMYK : 0); }},
    {"webp", [](const OutputSettings& o) { return o.webpQuality == 100 ? WEBP_LOSSLESS
                                                                      : o.webpQuality; }},
};

struct BppRow {
  const char* extension;
  int32_t OutputSettings::*bpp;
};

constexpr BppRow kBppSettings[] = {
    {"bmp",  &OutputSettings::bmpBpp},  {"dds",  &OutputSettings::ddsBpp},
    {"exr",  &OutputSettings::exrBpp},  {"gif",  &OutputSettings::gifBpp},
    {"hdr",  &OutputSettings::hdrBpp},  {"ico",  &OutputSettings::icoBpp},
    {"j2k",  &OutputSettings::j2kBpp},  {"jng",  &OutputSettings::jngBpp},
    {"jp2",  &OutputSettings::jp2Bpp},  {"jpg",  &OutputSettings::jpgBpp},
    {"jxr",  &OutputSettings::jxrBpp},  {"pbm",  &OutputSettings::pbmBpp},
    {"pcx",  &OutputSettings::pcxBpp},  {"pfm",  &OutputSettings::pfmBpp},
    {"pgm",  &OutputSettings::pgmBpp},  {"png",  &OutputSettings::pngBpp},
    {"ppm",  &OutputSettings::ppmBpp},  {"psd",  &OutputSettings::psdBpp},
    {"tga",  &OutputSettings::tgaBpp},  {"tiff", &OutputSettings::tiffBpp},
    {"wbmp", &OutputSettings::wbmpBpp}, {"webp", &OutputSettings::webpBpp},
    {"xpm",  &OutputSettings::xpmBpp},
};

// Formats whose 8-bit images are grey levels: their writers store pixel values, not colours, so
// a palette image must become grey first (or keep its colour at 24 bits when the depth is free).
constexpr const char* kGreyEightBitFormats[] = {"j2k", "jp2", "jxr", "pgm"};
// Formats whose 8-bit conversion is FreeImage's greyscale conversion instead of the quantiser.
constexpr const char* kGreyConvertFormats[] = {"j2k", "jp2", "jpg", "jxr"};
// Formats whose 16-bit layout is 5-5-5; every other format gets 5-6-5.
constexpr const char* k555Formats[] = {"ico", "tga"};
// clang-format on

bool IsOneOf(std::string_view extension, std::span<const char* const> list) {
  for (const char* item : list) {
    if (extension == item) return true;
  }
  return false;
}

bool IsColourMapped(FIBITMAP* image) {
  return FreeImage_GetImageType(image) == FIT_BITMAP && FreeImage_GetBPP(image) <= 8 &&
         FreeImage_GetColorType(image) == FIC_PALETTE;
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
  return IsOneOf(extension, k555Formats) ? FreeImage_ConvertTo16Bits555(image)
                                         : FreeImage_ConvertTo16Bits565(image);
}

FIBITMAP* ConvertTo8(FIBITMAP* image, std::string_view extension) {
  if (IsOneOf(extension, kGreyEightBitFormats) && !IsGreyEightBit(image) &&
      (extension == "pgm" || IsColourMapped(image))) {
    return FreeImage_ConvertToGreyscale(image);
  }
  if (IsOneOf(extension, kGreyConvertFormats)) return FreeImage_ConvertTo8Bits(image);
  FiImage widened;
  if (FreeImage_GetBPP(image) != 24) {
    widened.reset(FreeImage_ConvertTo24Bits(image));
    if (!widened) return nullptr;
    image = widened.get();
  }
  return FreeImage_ColorQuantizeEx(image, FIQ_WUQUANT, 256, 0, nullptr);
}

// The image at `depth` bits per pixel as a new bitmap; null when the depth is not in the table
// or FreeImage cannot convert.
FIBITMAP* ConvertTo(FIBITMAP* image, int32_t depth, std::string_view extension) {
  switch (depth) {
    case 96:
      return FreeImage_ConvertToRGBF(image);
    case 48:
      return FreeImage_ConvertToRGB16(image);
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

int32_t ComputeSaveFlags(std::string_view extension) {
  for (const SaveFlagRow& row : kSaveFlags) {
    if (extension == row.extension) return row.flags(gSettings.output);
  }
  return 0;
}

int32_t FormatBppSetting(std::string_view extension) {
  for (const BppRow& row : kBppSettings) {
    if (extension == row.extension) return gSettings.output.*row.bpp;
  }
  return 0;
}

int32_t AutomaticDepth(std::string_view extension, int32_t sourceDepth) {
  const std::vector<int32_t> depths = DepthValues(extension);
  if (depths.empty()) return 0;
  for (int32_t depth : depths) {
    if (depth >= sourceDepth) return depth;
  }
  return depths.back();
}

FIBITMAP* ConvertDepthStage(FIBITMAP* image) {
  if (!image) return nullptr;
  FiImage input(image);
  const std::string_view extension = gJob.outputExtension;
  if (gJob.automaticDepth) {
    gJob.targetDepth = AutomaticDepth(extension, gJob.sourceDepth);
    // These writers store 8 bits as grey only: a free choice keeps a palette image's colour.
    if (gJob.targetDepth == 8 && extension != "pgm" && IsOneOf(extension, kGreyEightBitFormats) &&
        IsColourMapped(image)) {
      gJob.targetDepth = 24;
    }
  }
  const auto bpp = static_cast<int32_t>(FreeImage_GetBPP(image));
  const bool needsGrey =
      gJob.targetDepth == 8 && IsOneOf(extension, kGreyEightBitFormats) && !IsGreyEightBit(image);
  if (bpp == gJob.targetDepth && !needsGrey) return input.release();
  return ConvertTo(image, gJob.targetDepth, extension);
}

}  // namespace rk
