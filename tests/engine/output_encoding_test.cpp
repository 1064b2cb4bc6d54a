/*
 * Tests the output-encoding stage. It covers the save flags derived from each format's options,
 * each format's own depth setting and the automatic depth choice. It also covers
 * ConvertDepthStage, which turns a source bitmap into the target layout. The fixture resets the
 * global settings and job before each test, since the functions under test read them. Flag cases
 * change options through a small function and compare the returned flags. Depth cases set the
 * job's extension, source depth and target depth, with 0 meaning automatic. They then check bits
 * per pixel, image type, colour type and, at 16 bits, the green mask. Later tests check pixel
 * values and the pass-through and failure paths.
 */
#include "engine/writers/output_encoding.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>

#include "engine/conversion_job.h"
#include "engine/fi_image.h"
#include "engine/format_registry.h"
#include "settings/app_settings.h"
#include "tests/support/image_readback_support.h"
#include "tests/support/test_support.h"

namespace rk {
namespace {

class OutputEncodingTest : public testing::Test {
 protected:
  void SetUp() override {
    // Runs before every test of the derived fixtures too, so no option or job field leaks from one
    // case into the next.
    SetDefaultSettings(gSettings, false);
    gJob = ConversionJob{};
  }
};

// ---- Save flags ----------------------------------------------------------------------------

struct FlagCase {
  const char* name;
  const char* extension;
  void (*set)(OutputSettings&);
  // The expected flags, written as the quality number ORed with raw option bits.
  int32_t want;
};

// Combining the fixture with the parameter interface gives these cases the same reset in SetUp.
class SaveFlags : public OutputEncodingTest, public testing::WithParamInterface<FlagCase> {};

TEST_P(SaveFlags, FollowTheOutputOptions) {
  const FlagCase& c = GetParam();
  // Only the options named by the case change; everything else keeps its default.
  c.set(gSettings.output);
  EXPECT_EQ(ComputeSaveFlags(c.extension), c.want);
}

// Every option of every format set to a non-default value: formats saved without flags must
// still give 0.
void SetEverything(OutputSettings& o) {
  // The jxr case expects 100 and the gif, dds, ico, pgm and "jpeg" cases expect 0 even with all of
  // these set, so none of those results follow these options.
  o.bmpCompression = 1;
  o.exrCompression = 1;
  o.jpgQuality = 50;
  o.jpgChroma = 1;
  o.jpgSaveAs = 1;
  o.pngCompression = 3;
  o.pngInterlaced = 1;
  o.tgaCompression = 1;
  o.tiffCompression = 6;
  o.tiffColorMode = 1;
  o.webpQuality = 100;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(OutputEncoding, SaveFlags, testing::Values(
    FlagCase{"bmp_rle",            "bmp",  [](OutputSettings& o) { o.bmpCompression = 1; }, 0x1},
    FlagCase{"bmp_plain",          "bmp",  [](OutputSettings& o) { o.bmpCompression = 0; }, 0},
    FlagCase{"bmp_rle4_word",      "bmp",  [](OutputSettings& o) { o.bmpCompression = 2; }, 0},
    FlagCase{"tga_rle",            "tga",  [](OutputSettings& o) { o.tgaCompression = 1; }, 0x2},
    FlagCase{"tga_plain",          "tga",  [](OutputSettings& o) { o.tgaCompression = 0; }, 0},
    FlagCase{"exr_none",           "exr",  [](OutputSettings& o) { o.exrCompression = 0; }, 0x2},
    FlagCase{"exr_piz",            "exr",  [](OutputSettings& o) { o.exrCompression = 2; }, 0x8},
    FlagCase{"exr_b44",            "exr",  [](OutputSettings& o) { o.exrCompression = 4; }, 0x20},
    FlagCase{"exr_unknown",        "exr",  [](OutputSettings& o) { o.exrCompression = 5; }, 0},
    FlagCase{"jpg_80_420_progr",   "jpg",  [](OutputSettings& o) { o.jpgQuality = 80; o.jpgChroma = 2; o.jpgSaveAs = 3; }, 80 | 0x4000 | 0x2000},
    FlagCase{"jpg_90_444_standard","jpg",  [](OutputSettings& o) { o.jpgQuality = 90; o.jpgChroma = 0; o.jpgSaveAs = 0; }, 90 | 0x10000},
    FlagCase{"jpg_75_422_baseline","jpg",  [](OutputSettings& o) { o.jpgQuality = 75; o.jpgChroma = 1; o.jpgSaveAs = 1; }, 75 | 0x8000 | 0x40000},
    FlagCase{"jpg_1_411_optimize", "jpg",  [](OutputSettings& o) { o.jpgQuality = 1; o.jpgChroma = 3; o.jpgSaveAs = 2; }, 1 | 0x1000 | 0x20000},
    FlagCase{"jpg_unknown_words",  "jpg",  [](OutputSettings& o) { o.jpgQuality = 60; o.jpgChroma = 4; o.jpgSaveAs = -1; }, 60},
    FlagCase{"webp_100_lossless",  "webp", [](OutputSettings& o) { o.webpQuality = 100; }, 0x100},
    FlagCase{"webp_99_lossy",      "webp", [](OutputSettings& o) { o.webpQuality = 99; }, 99},
    FlagCase{"png_none",           "png",  [](OutputSettings& o) { o.pngCompression = 0; o.pngInterlaced = 0; }, 0x100},
    FlagCase{"png_none_interlaced","png",  [](OutputSettings& o) { o.pngCompression = 0; o.pngInterlaced = 1; }, 0x100 | 0x200},
    FlagCase{"png_speed",          "png",  [](OutputSettings& o) { o.pngCompression = 1; o.pngInterlaced = 0; }, 0x1},
    FlagCase{"png_best_interlaced","png",  [](OutputSettings& o) { o.pngCompression = 3; o.pngInterlaced = 1; }, 0x9 | 0x200},
    FlagCase{"png_unknown",        "png",  [](OutputSettings& o) { o.pngCompression = 4; o.pngInterlaced = 0; }, 0},
    FlagCase{"tiff_none_rgb",      "tiff", [](OutputSettings& o) { o.tiffCompression = 0; o.tiffColorMode = 0; }, 0x800},
    FlagCase{"tiff_lzw_cmyk",      "tiff", [](OutputSettings& o) { o.tiffCompression = 6; o.tiffColorMode = 1; }, 0x4000 | 0x1},
    FlagCase{"tiff_logluv_mode2",  "tiff", [](OutputSettings& o) { o.tiffCompression = 8; o.tiffColorMode = 2; }, 0x10000},
    FlagCase{"tiff_unknown_cmyk",  "tiff", [](OutputSettings& o) { o.tiffCompression = 9; o.tiffColorMode = 1; }, 0x1},
    FlagCase{"jxr_lossless",       "jxr",  [](OutputSettings& o) { SetEverything(o); }, 100},
    FlagCase{"gif_none",           "gif",  [](OutputSettings& o) { SetEverything(o); }, 0},
    FlagCase{"dds_none",           "dds",  [](OutputSettings& o) { SetEverything(o); }, 0},
    FlagCase{"ico_none",           "ico",  [](OutputSettings& o) { SetEverything(o); }, 0},
    FlagCase{"pgm_none",           "pgm",  [](OutputSettings& o) { SetEverything(o); }, 0},
    FlagCase{"unknown_none",       "jpeg", [](OutputSettings& o) { SetEverything(o); }, 0}),
    [](const auto& p) { return std::string(p.param.name); });
// clang-format on

// ---- Depth settings ------------------------------------------------------------------------

TEST_F(OutputEncodingTest, EachFormatReadsItsOwnBppSetting) {
  // clang-format off
  const std::tuple<const char*, int32_t OutputSettings::*> fields[] = {
      {"bmp", &OutputSettings::bmpBpp},  {"dds", &OutputSettings::ddsBpp},   {"exr", &OutputSettings::exrBpp},
      {"gif", &OutputSettings::gifBpp},  {"hdr", &OutputSettings::hdrBpp},   {"ico", &OutputSettings::icoBpp},
      {"j2k", &OutputSettings::j2kBpp},  {"jng", &OutputSettings::jngBpp},   {"jp2", &OutputSettings::jp2Bpp},
      {"jpg", &OutputSettings::jpgBpp},  {"jxr", &OutputSettings::jxrBpp},   {"pbm", &OutputSettings::pbmBpp},
      {"pcx", &OutputSettings::pcxBpp},  {"pfm", &OutputSettings::pfmBpp},   {"pgm", &OutputSettings::pgmBpp},
      {"png", &OutputSettings::pngBpp},  {"ppm", &OutputSettings::ppmBpp},   {"psd", &OutputSettings::psdBpp},
      {"tga", &OutputSettings::tgaBpp},  {"tiff", &OutputSettings::tiffBpp}, {"wbmp", &OutputSettings::wbmpBpp},
      {"webp", &OutputSettings::webpBpp}, {"xpm", &OutputSettings::xpmBpp},
  };
  // clang-format on
  int32_t value = 100;
  // Each field gets a distinct value, 100, 101 and so on in table order, so reading a neighbour's
  // field gives a wrong number that the check reports with its extension.
  for (const auto& [extension, field] : fields) gSettings.output.*field = value++;
  value = 100;
  std::set<std::string> seen;
  for (const auto& [extension, field] : fields) {
    // Walks the table in the same order, so the expected value rises in step with the one set
    // above.
    EXPECT_EQ(FormatBppSetting(extension), value++) << extension;
    seen.insert(extension);
  }
  // The set catches a repeated extension in the table; its 23 entries must match the number of
  // output formats.
  EXPECT_EQ(seen.size(), OutputFormats().size());
  // "jpeg" is not one of the listed extensions and gets 0.
  EXPECT_EQ(FormatBppSetting("jpeg"), 0);
}

struct AutoCase {
  const char* name;
  const char* extension;
  int32_t sourceDepth;
  int32_t want;
};

class AutomaticDepthChoice : public testing::TestWithParam<AutoCase> {};

TEST_P(AutomaticDepthChoice, TakesTheFirstListedDepthAtLeastTheSource) {
  const AutoCase& c = GetParam();
  // The cases trace the rule: tga from 15 gives 16 and ppm from 32 gives 48; where no listed depth
  // reaches the source, as jpg at 32, the case expects 24; an unknown extension gives 0.
  EXPECT_EQ(AutomaticDepth(c.extension, c.sourceDepth), c.want);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(OutputEncoding, AutomaticDepthChoice, testing::Values(
    AutoCase{"png_24",      "png",  24, 24},
    AutoCase{"jpg_24",      "jpg",  24, 24},
    AutoCase{"gif_24",      "gif",  24, 8},
    AutoCase{"pbm_24",      "pbm",  24, 1},
    AutoCase{"exr_24",      "exr",  24, 96},
    AutoCase{"dds_24",      "dds",  24, 32},
    AutoCase{"psd_24",      "psd",  24, 32},
    AutoCase{"pcx_24",      "pcx",  24, 24},
    AutoCase{"jpg_32_last", "jpg",  32, 24},
    AutoCase{"bmp_16",      "bmp",  16, 16},
    AutoCase{"tga_15",      "tga",  15, 16},
    AutoCase{"png_8",       "png",   8, 8},
    AutoCase{"ppm_32",      "ppm",  32, 48},
    AutoCase{"unknown",     "jpeg", 24, 0}),
    [](const auto& p) { return std::string(p.param.name); });
// clang-format on

// ---- Depth conversion ----------------------------------------------------------------------

enum class Source { Rgb24, Rgba32, Rgb48, Palette8, Mono1 };

// Every source is 40 x 30; the 48-bit and 1-bit ones are converted from the 24-bit pattern.
FIBITMAP* MakeSource(Source source) {
  switch (source) {
    case Source::Rgb24:
      return test::MakePatternImage(40, 30, 24);
    case Source::Rgba32:
      return test::MakePatternImage(40, 30, 32);
    case Source::Rgb48: {
      FiImage rgb(test::MakePatternImage(40, 30, 24));
      return FreeImage_ConvertToRGB16(rgb.get());
    }
    case Source::Palette8:
      return test::MakeColourMappedImage(40, 30);
    case Source::Mono1: {
      FiImage rgb(test::MakePatternImage(40, 30, 24));
      return FreeImage_Threshold(rgb.get(), 128);
    }
  }
  // Reached only for a value outside the enumeration.
  return nullptr;
}

struct DepthCase {
  const char* name;
  Source source;
  const char* extension;
  int32_t sourceDepth;
  int32_t setting;  // 0 = automatic
  unsigned wantBpp;
  FREE_IMAGE_TYPE wantType;
  FREE_IMAGE_COLOR_TYPE wantColour;
  unsigned wantGreenMask;  // checked for 16-bit results
};

class ConvertDepth : public OutputEncodingTest, public testing::WithParamInterface<DepthCase> {};

TEST_P(ConvertDepth, GivesTheTargetLayout) {
  const DepthCase& c = GetParam();
  gJob.outputExtension = c.extension;
  gJob.sourceDepth = c.sourceDepth;
  gJob.targetDepth = c.setting;
  // A setting of 0 marks the choice as automatic, so the stage must pick the depth itself.
  gJob.automaticDepth = c.setting == 0;
  FiImage out(ConvertDepthStage(MakeSource(c.source)));
  ASSERT_TRUE(out);
  EXPECT_EQ(FreeImage_GetBPP(out.get()), c.wantBpp);
  // The stage writes the depth it used back into the job: the automatic gif case, for example,
  // must leave 8 there.
  EXPECT_EQ(gJob.targetDepth, static_cast<int32_t>(c.wantBpp));
  EXPECT_EQ(FreeImage_GetImageType(out.get()), c.wantType);
  // The colour type is checked only for standard bitmaps; FIT_RGB16 and FIT_RGBF rows carry
  // FIC_RGB in the table but are not checked.
  if (c.wantType == FIT_BITMAP) {
    EXPECT_EQ(FreeImage_GetColorType(out.get()), c.wantColour);
  }
  // Both 16-bit layouts have 16 bits per pixel, so the green mask is what tells 565, expected for
  // bmp, from 555, expected for tga and ico.
  if (c.wantBpp == 16) {
    EXPECT_EQ(FreeImage_GetGreenMask(out.get()), c.wantGreenMask);
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(OutputEncoding, ConvertDepth, testing::Values(
    //        name                   source            ext     src  set  bpp type        colour          green mask
    DepthCase{"png_auto_24",         Source::Rgb24,    "png",  24,  0,  24, FIT_BITMAP, FIC_RGB,        0},
    DepthCase{"gif_auto_quantised",  Source::Rgb24,    "gif",  24,  0,   8, FIT_BITMAP, FIC_PALETTE,    0},
    DepthCase{"pbm_auto_dithered",   Source::Rgb24,    "pbm",  24,  0,   1, FIT_BITMAP, FIC_MINISBLACK, 0},
    DepthCase{"exr_auto_float",      Source::Rgb24,    "exr",  24,  0,  96, FIT_RGBF,   FIC_RGB,        0},
    DepthCase{"dds_auto_32",         Source::Rgb24,    "dds",  24,  0,  32, FIT_BITMAP, FIC_RGB,        0},
    DepthCase{"jpg_auto_from_32",    Source::Rgba32,   "jpg",  32,  0,  24, FIT_BITMAP, FIC_RGB,        0},
    DepthCase{"png_auto_after_thr",  Source::Mono1,    "png",  24,  0,  24, FIT_BITMAP, FIC_RGB,        0},
    DepthCase{"ppm_48",              Source::Rgb24,    "ppm",  24, 48,  48, FIT_RGB16,  FIC_RGB,        0},
    DepthCase{"bmp_16_is_565",       Source::Rgb24,    "bmp",  24, 16,  16, FIT_BITMAP, FIC_RGB,        FI16_565_GREEN_MASK},
    DepthCase{"bmp_16_from_48",      Source::Rgb48,    "bmp",  48, 16,  16, FIT_BITMAP, FIC_RGB,        FI16_565_GREEN_MASK},
    DepthCase{"tga_16_is_555",       Source::Rgb24,    "tga",  24, 16,  16, FIT_BITMAP, FIC_RGB,        FI16_555_GREEN_MASK},
    DepthCase{"ico_16_is_555",       Source::Rgba32,   "ico",  32, 16,  16, FIT_BITMAP, FIC_RGB,        FI16_555_GREEN_MASK},
    DepthCase{"jpg_8_greyscale",     Source::Rgb24,    "jpg",  24,  8,   8, FIT_BITMAP, FIC_MINISBLACK, 0},
    DepthCase{"png_8_palette",       Source::Rgb24,    "png",  24,  8,   8, FIT_BITMAP, FIC_PALETTE,    0},
    DepthCase{"png_8_from_32",       Source::Rgba32,   "png",  32,  8,   8, FIT_BITMAP, FIC_PALETTE,    0},
    DepthCase{"png_4",               Source::Rgb24,    "png",  24,  4,   4, FIT_BITMAP, FIC_PALETTE,    0},
    DepthCase{"pgm_8_from_colour",   Source::Rgb24,    "pgm",  24,  8,   8, FIT_BITMAP, FIC_MINISBLACK, 0},
    DepthCase{"pgm_auto_from_map",   Source::Palette8, "pgm",   8,  0,   8, FIT_BITMAP, FIC_MINISBLACK, 0},
    DepthCase{"j2k_auto_map_colour", Source::Palette8, "j2k",   8,  0,  24, FIT_BITMAP, FIC_RGB,        0},
    DepthCase{"jp2_auto_map_colour", Source::Palette8, "jp2",   8,  0,  24, FIT_BITMAP, FIC_RGB,        0},
    DepthCase{"jxr_auto_map_colour", Source::Palette8, "jxr",   8,  0,  24, FIT_BITMAP, FIC_RGB,        0},
    DepthCase{"j2k_8_map_grey",      Source::Palette8, "j2k",   8,  8,   8, FIT_BITMAP, FIC_MINISBLACK, 0},
    DepthCase{"jxr_8_map_grey",      Source::Palette8, "jxr",   8,  8,   8, FIT_BITMAP, FIC_MINISBLACK, 0},
    DepthCase{"jp2_8_from_colour",   Source::Rgb24,    "jp2",  24,  8,   8, FIT_BITMAP, FIC_MINISBLACK, 0},
    DepthCase{"gif_auto_map_kept",   Source::Palette8, "gif",   8,  0,   8, FIT_BITMAP, FIC_PALETTE,    0}),
    [](const auto& p) { return std::string(p.param.name); });
// clang-format on

// Grey levels of two 8-bit images, pixel by pixel.
void ExpectSamePixels8(FIBITMAP* a, FIBITMAP* b) {
  // An ASSERT here returns only from this helper, so a failure for one source still lets the
  // caller's loop try the next.
  ASSERT_EQ(FreeImage_GetWidth(a), FreeImage_GetWidth(b));
  ASSERT_EQ(FreeImage_GetHeight(a), FreeImage_GetHeight(b));
  for (unsigned y = 0; y < FreeImage_GetHeight(a); ++y) {
    const BYTE* ra = FreeImage_GetScanLine(a, static_cast<int>(y));
    const BYTE* rb = FreeImage_GetScanLine(b, static_cast<int>(y));
    // One byte per pixel, so comparing width bytes covers every pixel and skips row padding.
    for (unsigned x = 0; x < FreeImage_GetWidth(a); ++x) {
      ASSERT_EQ(ra[x], rb[x]) << "at " << x << "," << y;
    }
  }
}

TEST_F(OutputEncodingTest, PgmHoldsTheGreyLevelsOfTheColours) {
  gJob.outputExtension = "pgm";
  gJob.targetDepth = 8;
  // Both a colour source and a colour-mapped one must give exactly FreeImage's own greyscale
  // conversion of the original.
  for (Source source : {Source::Rgb24, Source::Palette8}) {
    FiImage original(MakeSource(source));
    FiImage grey(FreeImage_ConvertToGreyscale(original.get()));
    // A clone is passed so that the original stays untouched for the reference conversion above.
    FiImage out(ConvertDepthStage(FreeImage_Clone(original.get())));
    ASSERT_TRUE(out);
    ExpectSamePixels8(out.get(), grey.get());
  }
}

// When automatic, a colour-mapped source written as j2k keeps its colours exactly, while the case
// with a setting of 8 expects grey.
TEST_F(OutputEncodingTest, ColourMappedIntoJpeg2000KeepsItsColoursWhenAutomatic) {
  gJob.outputExtension = "j2k";
  gJob.sourceDepth = 8;
  gJob.automaticDepth = true;
  FiImage original(MakeSource(Source::Palette8));
  FiImage out(ConvertDepthStage(FreeImage_Clone(original.get())));
  ASSERT_TRUE(out);
  EXPECT_EQ(test::MaxChannelDifference(out.get(), original.get()), 0);
}

TEST_F(OutputEncodingTest, QuantisedPaletteKeepsColour) {
  gJob.outputExtension = "png";
  gJob.targetDepth = 8;
  FiImage original(MakeSource(Source::Rgb24));
  FiImage out(ConvertDepthStage(FreeImage_Clone(original.get())));
  ASSERT_TRUE(out);
  // 256 colours follow a 40 x 30 pattern closely; a grey image would be off by over 100.
  const int difference = test::MaxChannelDifference(out.get(), original.get());
  EXPECT_GE(difference, 0);
  // The bound of 24 allows for quantisation to 256 colours.
  EXPECT_LE(difference, 24);
}

TEST_F(OutputEncodingTest, SameDepthPassesTheImageThrough) {
  gJob.outputExtension = "png";
  gJob.targetDepth = 24;
  FIBITMAP* image = MakeSource(Source::Rgb24);
  FIBITMAP* out = ConvertDepthStage(image);
  // With 24 bits asked of a 24-bit source, the stage must return the very same bitmap, so only one
  // unload is needed.
  EXPECT_EQ(out, image);
  FreeImage_Unload(out);
}

TEST_F(OutputEncodingTest, NoImageOrUnknownDepthGivesNoImage) {
  gJob.outputExtension = "png";
  gJob.targetDepth = 24;
  EXPECT_EQ(ConvertDepthStage(nullptr), nullptr);
  // Neither 2, 12, 64 nor -1 is a depth used by any case above, and each must give no image, like
  // a null input.
  for (int32_t depth : {2, 12, 64, -1}) {
    gJob.targetDepth = depth;
    EXPECT_EQ(ConvertDepthStage(MakeSource(Source::Rgb24)), nullptr) << depth;
  }
}

}  // namespace
}  // namespace rk
