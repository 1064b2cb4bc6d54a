/*
 * Describes every output and input format in constant tables and answers lookups by extension.
 * Each output row pairs a FreeImage or DevIL save identifier with its writer, size limit,
 * reduction rules, a rule that turns OutputSettings into save flags and a rule that picks how the
 * written file is verified. A compile-time check keeps the output table in the order of the
 * settings' format list, so an index into OutputFormats also indexes that list. Accepted input
 * extensions are gathered into a global list, built on demand or by BuildAcceptedInputExtensions.
 */
#include "engine/format_registry.h"

#include <FreeImage.h>

#include <algorithm>
#include <cctype>
#include <span>

#include "settings/settings_keys.h"

namespace rk {
namespace {

// The flag of a choice setting: flags[setting], or 0 for a value outside the list.
int32_t Choose(std::span<const int32_t> flags, int32_t setting) {
  // Both ends are checked, so a negative setting or one past the list, such as PNG Compression 4
  // against four entries, gives 0 instead of reading outside the array.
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

// Each save-flag rule reads only the settings fields of its own format; kNoFlags returns 0
// whatever the settings.
constexpr SaveFlagRule kNoFlags = [](const OutputSettings&) { return int32_t{0}; };
constexpr SaveFlagRule kBmpFlags = [](const OutputSettings& o) {
  return o.bmpCompression == 1 ? BMP_SAVE_RLE : 0; };
constexpr SaveFlagRule kExrFlags = [](const OutputSettings& o) {
  return Choose(kExrCompressionFlags, o.exrCompression); };
// The quality number sits in the low bits and the chroma and save-as flags are ORed over it:
// quality 90 with Chroma 2 and Save As 3 gives 90 | JPEG_SUBSAMPLING_420 | JPEG_PROGRESSIVE.
constexpr SaveFlagRule kJpgFlags = [](const OutputSettings& o) {
  return o.jpgQuality | Choose(kJpgChromaFlags, o.jpgChroma) | Choose(kJpgSaveAsFlags, o.jpgSaveAs); };
constexpr SaveFlagRule kJxrFlags = [](const OutputSettings&) { return int32_t{JXR_LOSSLESS}; };
constexpr SaveFlagRule kPngFlags = [](const OutputSettings& o) {
  return Choose(kPngCompressionFlags, o.pngCompression) | (o.pngInterlaced ? PNG_INTERLACED : 0); };
constexpr SaveFlagRule kTgaFlags = [](const OutputSettings& o) {
  return o.tgaCompression == 1 ? TARGA_SAVE_RLE : 0; };
constexpr SaveFlagRule kTiffFlags = [](const OutputSettings& o) {
  return Choose(kTiffCompressionFlags, o.tiffCompression) | (o.tiffColorMode == 1 ? TIFF_CMYK : 0); };
// Quality 100 is replaced by the lossless flag; any other quality, for example 75, is passed as
// the flags value itself.
constexpr SaveFlagRule kWebpFlags = [](const OutputSettings& o) {
  return o.webpQuality == 100 ? WEBP_LOSSLESS : o.webpQuality; };

// Verify rules pick how a written file is checked when read back; these three ignore the settings
// and fix one rule for the format.
constexpr VerifyRuleOf kExact = [](const OutputSettings&) { return VerifyRule::kExact; };
constexpr VerifyRuleOf kEncoder = [](const OutputSettings&) { return VerifyRule::kSecondEncoding; };
constexpr VerifyRuleOf kPsnr = [](const OutputSettings&) { return VerifyRule::kPsnrFloor; };
// TIFF Compression 7 (JPEG) and 8 (LogLuv) lose detail; the others keep every sample.
constexpr VerifyRuleOf kTiffVerify = [](const OutputSettings& o) {
  return o.tiffCompression == 7 || o.tiffCompression == 8 ? VerifyRule::kSecondEncoding : VerifyRule::kExact; };
// JPEG-XR's floats keep a shorter mantissa than 32-bit floats: 96 bits rounds the samples.
constexpr VerifyRuleOf kJxrVerify = [](const OutputSettings& o) {
  return o.jxrBpp == 96 ? VerifyRule::kPsnrFloor : VerifyRule::kExact; };
// WEBP Quality 100 is lossless.
constexpr VerifyRuleOf kWebpVerify = [](const OutputSettings& o) {
  return o.webpQuality == 100 ? VerifyRule::kExact : VerifyRule::kSecondEncoding; };

// Largest icon side.
constexpr unsigned kIconLimit = 128;

using W = FormatWriter;
using E = EightBitRule;
using R = ReadBack;
constexpr SixteenBitLayout k565 = SixteenBitLayout::k565;
constexpr SixteenBitLayout k555 = SixteenBitLayout::k555;

// Columns follow the header comment; the dds and psd rows add a read-back choice that the other
// rows leave at its default, and only ico sets a size limit. Rows must keep the order of
// kOutputFormatKeys or the static_assert below fails.
constexpr OutputFormat kOutputFormats[] = {
    // ext     save id      description                    alpha  writer          limit       8 bits            16 bits  save flags  verify
    {"bmp",  FIF_BMP,     "Windows or OS/2 Bitmap",      false, W::kBmp,        0,          E::kQuantise,     k565,    kBmpFlags, kExact},
    {"dds",  FIF_DDS,     "DirectDraw Surface",          true,  W::kDds,        0,          E::kQuantise,     k565,    kNoFlags, kEncoder, R::kWithDevil},
    {"exr",  FIF_EXR,     "ILM OpenEXR",                 false, W::kFreeImage,  0,          E::kQuantise,     k565,    kExrFlags, kPsnr},
    {"gif",  FIF_GIF,     "Graphics Interchange Format", false, W::kFreeImage,  0,          E::kQuantise,     k565,    kNoFlags, kExact},
    {"hdr",  FIF_HDR,     "High Dynamic Range Image",    false, W::kFreeImage,  0,          E::kQuantise,     k565,    kNoFlags, kPsnr},
    {"ico",  FIF_ICO,     "Windows Icon",                true,  W::kIco,        kIconLimit, E::kQuantise,     k555,    kNoFlags, kExact},
    {"j2k",  FIF_J2K,     "JPEG-2000 Codestream",        false, W::kJpeg2000,   0,          E::kGreyLevels,   k565,    kNoFlags, kEncoder},
    {"jng",  FIF_JNG,     "JPEG Network Graphics",       true,  W::kFreeImage,  0,          E::kQuantise,     k565,    kNoFlags, kEncoder},
    {"jp2",  FIF_JP2,     "JPEG-2000 File Format",       false, W::kJpeg2000,   0,          E::kGreyLevels,   k565,    kNoFlags, kEncoder},
    {"jpg",  FIF_JPEG,    "JPEG File Format",            false, W::kJpeg,       0,          E::kGreyConvert,  k565,    kJpgFlags, kEncoder},
    {"jxr",  FIF_JXR,     "JPEG XR Image Format",        true,  W::kJxr,        0,          E::kGreyLevels,   k565,    kJxrFlags, kJxrVerify},
    {"pbm",  FIF_PBM,     "Portable Bitmap",             false, W::kPbm,        0,          E::kQuantise,     k565,    kNoFlags, kExact},
    {"pcx",  kIlPcx,      "ZSoft Paintbrush",            false, W::kDevil,      0,          E::kQuantise,     k565,    kNoFlags, kExact},
    {"pfm",  FIF_PFM,     "Portable Floatmap",           false, W::kPfm,        0,          E::kQuantise,     k565,    kNoFlags, kExact},
    {"pgm",  FIF_PGM,     "Portable Greymap",            false, W::kFreeImage,  0,          E::kGreyOnly,     k565,    kNoFlags, kExact},
    {"png",  FIF_PNG,     "Portable Network Graphics",   true,  W::kPng,        0,          E::kQuantise,     k565,    kPngFlags, kExact},
    {"ppm",  FIF_PPM,     "Portable Pixelmap",           false, W::kPpm,        0,          E::kQuantise,     k565,    kNoFlags, kExact},
    {"psd",  FIF_PSD,     "Adobe Photoshop",             true,  W::kPsd,        0,          E::kQuantise,     k565,    kNoFlags, kExact, R::kWithFreeImage},
    {"tga",  FIF_TARGA,   "Truevision Targa",            true,  W::kFreeImage,  0,          E::kQuantise,     k555,    kTgaFlags, kExact},
    {"tiff", FIF_TIFF,    "Tagged Image File Format",    false, W::kFreeImage,  0,          E::kQuantise,     k565,    kTiffFlags, kTiffVerify},
    {"wbmp", FIF_WBMP,    "Wireless Bitmap",             false, W::kFreeImage,  0,          E::kQuantise,     k565,    kNoFlags, kExact},
    {"webp", FIF_WEBP,    "Google WebP Image Format",    true,  W::kFreeImage,  0,          E::kQuantise,     k565,    kWebpFlags, kWebpVerify},
    {"xpm",  FIF_XPM,     "X11 Pixmap Format",           false, W::kXpm,        0,          E::kQuantise,     k565,    kNoFlags, kExact},
};

// Two extensions map to one family, so both share the Targa family and its description.
constexpr InputFormat kInputFormats[] = {
    // ext      family  description
    {"tga",   "tga",  "Truevision Targa"},
    {"targa", "tga",  "Truevision Targa"},
};
// clang-format on

// The registry lists the formats of the settings' format list, in the same order.
constexpr bool FollowsSettingsFormatList() {
  // Evaluated at compile time: a count mismatch fails first, then the first row whose extension
  // differs from the settings' key at the same index.
  if (std::size(kOutputFormats) != std::size(kOutputFormatKeys)) return false;
  for (std::size_t i = 0; i < std::size(kOutputFormats); ++i) {
    if (!SameText(kOutputFormats[i].extension, kOutputFormatKeys[i].extension)) return false;
  }
  return true;
}
static_assert(FollowsSettingsFormatList(), "the output formats differ from the settings' list");

// Empty until built; AcceptedInputExtensions treats empty as not yet built.
std::vector<std::string> gAcceptedInputExtensions;

// Linear search with exact, case-sensitive comparison; an extension not in the table gives
// nullptr.
const InputFormat* FindInputFormat(std::string_view extension) {
  for (const InputFormat& row : kInputFormats) {
    if (extension == row.extension) return &row;
  }
  return nullptr;
}

}  // namespace

// Built once, on the first call, from kInputFamilies; later calls return the same vector.
const std::vector<std::string>& InputFormats() {
  static const std::vector<std::string> formats(std::begin(kInputFamilies),
                                                std::end(kInputFamilies));
  return formats;
}

// The list is built once from the table in row order, so position i names row i and matches the
// settings' format list at i.
const std::vector<std::string>& OutputFormats() {
  static const std::vector<std::string> formats = [] {
    std::vector<std::string> list;
    for (const OutputFormat& row : kOutputFormats) list.emplace_back(row.extension);
    return list;
  }();
  return formats;
}

// Exact comparison, so "PNG" or ".png" finds no row and gives nullptr; the lookups below turn that
// into -1 or an empty string.
const OutputFormat* FindOutputFormat(std::string_view extension) {
  for (const OutputFormat& row : kOutputFormats) {
    if (extension == row.extension) return &row;
  }
  return nullptr;
}

bool IsOutputFormat(std::string_view extension) { return FindOutputFormat(extension) != nullptr; }

// -1 marks an unknown extension, since 0 is a valid FreeImage format number.
int32_t SaveIdentifier(std::string_view extension) {
  const OutputFormat* row = FindOutputFormat(extension);
  return row ? row->saveId : -1;
}

std::string OutputDescription(std::string_view extension) {
  const OutputFormat* row = FindOutputFormat(extension);
  return row ? row->description : "";
}

// Text of the format's depth setting range; empty when the format has no depth setting.
std::string DepthList(std::string_view extension) {
  const SettingKey* depth = DepthSettingOf(extension);
  return depth ? depth->range.values : "";
}

std::vector<int32_t> DepthValues(std::string_view extension) {
  const SettingKey* depth = DepthSettingOf(extension);
  return depth ? RangeValues(*depth) : std::vector<int32_t>{};
}

std::string DepthSettingKey(std::string_view extension) {
  const SettingKey* depth = DepthSettingOf(extension);
  return depth ? depth->key : "";
}

// Checks run in order, so an exact colour table wins over RLE: with targetDepth 8, colour table 1
// and compression 1 the result is kExactColourTable; with colour table 0, an 8-bit image and
// compression 1 it is kRle8; everything else is written by FreeImage.
BmpWriter BmpWriterFor(int32_t targetDepth, int32_t depth, const OutputSettings& output) {
  if (targetDepth == 8 && output.bmpColorTable == 1) return BmpWriter::kExactColourTable;
  if (depth == 8 && output.bmpCompression == 1) return BmpWriter::kRle8;
  return BmpWriter::kFreeImage;
}

// For example "png" becomes "PNG (Portable Network Graphics)"; an unknown extension still gets the
// upper-case text with empty brackets.
std::string OutputFormatLabel(std::string_view extension) {
  std::string label(extension);
  std::transform(label.begin(), label.end(), label.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return label + " (" + OutputDescription(extension) + ")";
}

// Cleared first so a second call does not repeat entries; the list follows the order of
// InputFormats, then of kInputFormats within each family.
void BuildAcceptedInputExtensions() {
  gAcceptedInputExtensions.clear();
  for (const std::string& family : InputFormats()) {
    for (const InputFormat& row : kInputFormats) {
      if (family == row.family) gAcceptedInputExtensions.emplace_back(row.extension);
    }
  }
}

// Builds the list on first use when nobody called BuildAcceptedInputExtensions; if no family
// matches, the list stays empty and is rebuilt on each call.
const std::vector<std::string>& AcceptedInputExtensions() {
  if (gAcceptedInputExtensions.empty()) BuildAcceptedInputExtensions();
  return gAcceptedInputExtensions;
}

// Exact match against the accepted list, so letter case must agree.
bool IsAcceptedInputExtension(std::string_view extension) {
  const auto& accepted = AcceptedInputExtensions();
  return std::find(accepted.begin(), accepted.end(), extension) != accepted.end();
}

std::string InputDescription(std::string_view extension) {
  const InputFormat* row = FindInputFormat(extension);
  return row ? row->description : "";
}

}  // namespace rk
