/*
 * Tests the four colour stages, each of which takes an FIBITMAP and returns one, by switching
 * fields of the global gSettings.adjustment and checking the depth and pixels of what comes back.
 * The fixture resets those settings around every test, so no switch leaks from one test into the
 * next. MakeGreyImage builds flat images at each depth, and PixelAt and SamePixels read colours
 * through a palette where there is one, so images of different depths can be compared. The tests
 * never free an image once it is handed to a stage; they wrap only the returned one, and chaining
 * stages means feeding each result to the next.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <utility>

#include "engine/fi_image.h"
#include "engine/stages/stages.h"
#include "settings/app_settings.h"
#include "tests/support/test_support.h"

namespace rk {
namespace {

using test::MakePatternImage;
using test::MaxChannelDifference;

class ColourStages : public testing::Test {
 protected:
  // Resetting in both SetUp and TearDown keeps gSettings at its defaults for every test, whichever
  // order the tests run in.
  void SetUp() override { SetDefaultSettings(gSettings, false); }
  void TearDown() override { SetDefaultSettings(gSettings, false); }
};

// A width x height image at `bpp` filled with one grey level; under 16 bits through a grey
// palette, at 16 bits as 5-6-5, at 48 bits as 16 bits per channel.
FIBITMAP* MakeGreyImage(unsigned width, unsigned height, unsigned bpp, BYTE level) {
  // The 24-bit image is freed by FiImage when the function returns, except in the default case,
  // which releases it to the caller instead.
  FiImage rgb(FreeImage_Allocate(static_cast<int>(width), static_cast<int>(height), 24));
  RGBQUAD colour{};
  colour.rgbRed = colour.rgbGreen = colour.rgbBlue = level;
  FreeImage_FillBackground(rgb.get(), &colour);
  switch (bpp) {
    case 1:
      // A threshold at 128 makes levels 0 to 127 black and 128 and up white in the 1-bit result.
      return FreeImage_Threshold(rgb.get(), 128);
    case 4:
      return FreeImage_ConvertTo4Bits(rgb.get());
    case 8:
      return FreeImage_ConvertTo8Bits(rgb.get());
    case 16:
      return FreeImage_ConvertTo16Bits565(rgb.get());
    case 32:
      return FreeImage_ConvertTo32Bits(rgb.get());
    case 48:
      return FreeImage_ConvertToRGB16(rgb.get());
    default:
      // Covers 24 bits and any depth not listed, both of which get the 24-bit image itself.
      return rgb.release();
  }
}

// Red, green and blue of a pixel at any depth, through the palette where there is one.
RGBQUAD PixelAt(FIBITMAP* image, unsigned x, unsigned y) {
  RGBQUAD colour{};
  // Images of 8 bits or fewer hold palette indices, so the colour is looked up in the palette; for
  // a grey palette, index 100 gives red, green and blue all 100.
  if (FreeImage_GetBPP(image) <= 8) {
    BYTE index = 0;
    EXPECT_TRUE(FreeImage_GetPixelIndex(image, x, y, &index));
    colour = FreeImage_GetPalette(image)[index];
  } else {
    EXPECT_TRUE(FreeImage_GetPixelColor(image, x, y, &colour));
  }
  return colour;
}

// Compares only red, green and blue, ignoring alpha, and returns false at once if the sizes
// differ; two 1-bit images with differently ordered palettes still match when their colours do.
bool SamePixels(FIBITMAP* a, FIBITMAP* b) {
  const unsigned width = FreeImage_GetWidth(a), height = FreeImage_GetHeight(a);
  if (width != FreeImage_GetWidth(b) || height != FreeImage_GetHeight(b)) return false;
  for (unsigned y = 0; y < height; ++y) {
    for (unsigned x = 0; x < width; ++x) {
      const RGBQUAD p = PixelAt(a, x, y), q = PixelAt(b, x, y);
      if (p.rgbRed != q.rgbRed || p.rgbGreen != q.rgbGreen || p.rgbBlue != q.rgbBlue) return false;
    }
  }
  return true;
}

// With every stage switched on, a null image must come back null rather than crash.
TEST_F(ColourStages, MissingImagePassesThrough) {
  auto& a = gSettings.adjustment;
  a.doImageColorCorrection = a.doImageGreyscale = a.doImageThreshold = a.doImageDither = 1;
  for (auto stage : {ColorCorrectStage, GreyscaleStage, ThresholdStage, DitherStage}) {
    EXPECT_EQ(stage(nullptr), nullptr);
  }
}

// Only the values are set here; with the on/off flags at their defaults, invert and brightness
// must not touch the 24-bit pattern.
TEST_F(ColourStages, SwitchedOffStagesLeaveTheImage) {
  auto& a = gSettings.adjustment;
  a.imageInvert = 1;
  a.imageBrightness = 50;
  FiImage original(MakePatternImage(20, 10, 24));
  FIBITMAP* image = FreeImage_Clone(original.get());
  for (auto stage : {ColorCorrectStage, GreyscaleStage, ThresholdStage, DitherStage}) {
    image = stage(image);
  }
  FiImage result(image);
  EXPECT_EQ(FreeImage_GetBPP(result.get()), 24u);
  EXPECT_EQ(MaxChannelDifference(result.get(), original.get()), 0);
}

// Brightness 0, contrast 0, gamma 1 and no invert make the identity correction, so 24- and 32-bit
// pixels must come back exactly.
TEST_F(ColourStages, NeutralCorrectionKeepsPixels) {
  auto& a = gSettings.adjustment;
  a.doImageColorCorrection = 1;
  a.imageBrightness = 0;
  a.imageContrast = 0;
  a.imageGamma = 1.0f;
  a.imageInvert = 0;
  for (unsigned bpp : {24u, 32u}) {
    SCOPED_TRACE(bpp);
    FiImage original(MakePatternImage(64, 48, bpp));
    FiImage result(ColorCorrectStage(FreeImage_Clone(original.get())));
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(FreeImage_GetBPP(result.get()), bpp);
    EXPECT_EQ(MaxChannelDifference(result.get(), original.get()), 0);
  }
}

// One inversion case: the source depth and the depth the corrected image must have.
struct InvertCase {
  const char* name;
  unsigned bpp;
  unsigned wantBpp;
};
// Lets gtest print the case by its name instead of raw bytes.
void PrintTo(const InvertCase& c, std::ostream* os) { *os << c.name; }

class Invert : public ColourStages, public testing::WithParamInterface<InvertCase> {};

// Depths the adjustment does not handle are widened to 24 bits first, so the correction is
// never silently skipped (15/16-bit textures included).
TEST_P(Invert, TurnsBlackIntoWhite) {
  const InvertCase& c = GetParam();
  gSettings.adjustment.doImageColorCorrection = 1;
  gSettings.adjustment.imageInvert = 1;
  FIBITMAP* source = MakeGreyImage(8, 4, c.bpp, 0);
  ASSERT_NE(source, nullptr);
  FiImage result(ColorCorrectStage(source));
  ASSERT_NE(result, nullptr);
  // By the table, 1, 4, 16 and 48 bits come back at 24, while 8, 24 and 32 bits keep their depth;
  // a black source must turn white in every channel.
  EXPECT_EQ(FreeImage_GetBPP(result.get()), c.wantBpp);
  const RGBQUAD pixel = PixelAt(result.get(), 3, 2);
  EXPECT_EQ(pixel.rgbRed, 255);
  EXPECT_EQ(pixel.rgbGreen, 255);
  EXPECT_EQ(pixel.rgbBlue, 255);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(ColourStages, Invert, testing::Values(
    InvertCase{"bpp1",   1, 24},
    InvertCase{"bpp4",   4, 24},
    InvertCase{"bpp8",   8,  8},
    InvertCase{"bpp16", 16, 24},
    InvertCase{"bpp24", 24, 24},
    InvertCase{"bpp32", 32, 32},
    InvertCase{"bpp48", 48, 24}),
    [](const auto& p) { return std::string(p.param.name); });
// clang-format on

// Brightness reaches a 16-bit image too.
TEST_F(ColourStages, BrightnessLightens16BitImage) {
  gSettings.adjustment.doImageColorCorrection = 1;
  gSettings.adjustment.imageBrightness = 50;
  // A 16-bit 5-6-5 grey of 100 brightened by 50 must read back with green above 140.
  FiImage result(ColorCorrectStage(MakeGreyImage(8, 4, 16, 100)));
  ASSERT_NE(result, nullptr);
  EXPECT_GT(PixelAt(result.get(), 1, 1).rgbGreen, 140);
}

TEST_F(ColourStages, GreyscaleOf32BitGives8BitGreyWithoutAlpha) {
  gSettings.adjustment.doImageGreyscale = 1;
  FiImage original(MakePatternImage(40, 30, 32));
  FiImage result(GreyscaleStage(FreeImage_Clone(original.get())));
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(FreeImage_GetBPP(result.get()), 8u);
  // The result must be 8-bit with a black-to-white grey palette, and the alpha of the 32-bit
  // source must be gone.
  EXPECT_EQ(FreeImage_GetColorType(result.get()), FIC_MINISBLACK);
  EXPECT_FALSE(FreeImage_IsTransparent(result.get()));
  for (auto [x, y] : {std::pair{0u, 0u}, {39u, 0u}, {20u, 15u}, {39u, 29u}}) {
    const RGBQUAD in = PixelAt(original.get(), x, y);
    const RGBQUAD out = PixelAt(result.get(), x, y);
    // Rec. 709 luma weights; a pure red pixel of 255, for example, should come out near 54 within
    // the tolerance of 2.
    const double luma = 0.2126 * in.rgbRed + 0.7152 * in.rgbGreen + 0.0722 * in.rgbBlue;
    EXPECT_NEAR(out.rgbRed, luma, 2.0) << "pixel " << x << "," << y;
    EXPECT_EQ(out.rgbRed, out.rgbGreen);
    EXPECT_EQ(out.rgbRed, out.rgbBlue);
  }
}

// One threshold case: source depth, grey level of the flat source, the threshold setting, and the
// expected red of the 1-bit result.
struct ThresholdCase {
  const char* name;
  unsigned bpp;
  BYTE grey;
  int level;
  BYTE want;  // 0 black, 255 white
};
void PrintTo(const ThresholdCase& c, std::ostream* os) { *os << c.name; }

class Threshold : public ColourStages, public testing::WithParamInterface<ThresholdCase> {};

TEST_P(Threshold, GivesOneBitBlackOrWhite) {
  const ThresholdCase& c = GetParam();
  gSettings.adjustment.doImageThreshold = 1;
  // By the table, a grey equal to the level is white, and only the low 8 bits of the level count:
  // 384 acts as 128, so grey 128 is white, while 385 acts as 129 and makes it black.
  gSettings.adjustment.imageThreshold = c.level;
  FiImage result(ThresholdStage(MakeGreyImage(8, 4, c.bpp, c.grey)));
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(FreeImage_GetBPP(result.get()), 1u);
  // The 1-bit result is read through its palette, so red alone tells black from white.
  EXPECT_EQ(PixelAt(result.get(), 5, 2).rgbRed, c.want);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(ColourStages, Threshold, testing::Values(
    //            name                     bpp grey level want
    ThresholdCase{"at_level_is_white",      24, 128, 128, 255},
    ThresholdCase{"below_level_is_black",   24, 127, 128,   0},
    ThresholdCase{"level_low_8_bits",       24, 128, 384, 255},
    ThresholdCase{"level_low_8_bits_black", 24, 128, 385,   0},
    ThresholdCase{"from_32bit",             32, 200, 128, 255},
    ThresholdCase{"from_16bit",             16,  60, 128,   0},
    ThresholdCase{"from_48bit",             48, 200, 128, 255},
    ThresholdCase{"from_1bit_white",         1, 255, 128, 255}),
    [](const auto& p) { return std::string(p.param.name); });
// clang-format on

// Dithering after a threshold widens the 1-bit image and dithers it again to 1 bit; a pure
// black-and-white image comes through unchanged.
TEST_F(ColourStages, ThresholdThenDither) {
  auto& a = gSettings.adjustment;
  a.doImageThreshold = 1;
  a.imageThreshold = 128;
  a.doImageDither = 1;
  a.imageDitherAlgorithm = 0;
  FIBITMAP* thresholded = ThresholdStage(MakePatternImage(64, 48, 24));
  ASSERT_NE(thresholded, nullptr);
  ASSERT_EQ(FreeImage_GetBPP(thresholded), 1u);
  // The clone is taken first because thresholded is handed to DitherStage and not freed here.
  FiImage reference(FreeImage_Clone(thresholded));
  FiImage result(DitherStage(thresholded));
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(FreeImage_GetBPP(result.get()), 1u);
  EXPECT_TRUE(SamePixels(result.get(), reference.get()));
  // The pattern runs from black to white, so both show up.
  EXPECT_EQ(PixelAt(result.get(), 0, 0).rgbRed, 0);
  EXPECT_EQ(PixelAt(result.get(), 63, 47).rgbRed, 255);
}

// One dither case: the value stored in the setting and the FreeImage algorithm it must select; by
// the table, 9 and -1 both fall back to Floyd-Steinberg.
struct DitherCase {
  const char* name;
  int setting;
  FREE_IMAGE_DITHER algorithm;
};
void PrintTo(const DitherCase& c, std::ostream* os) { *os << c.name; }

class Dither : public ColourStages, public testing::WithParamInterface<DitherCase> {};

// The stage dithers exactly as the named algorithm does, and differently from the others.
TEST_P(Dither, UsesTheAlgorithm) {
  const DitherCase& c = GetParam();
  gSettings.adjustment.doImageDither = 1;
  gSettings.adjustment.imageDitherAlgorithm = static_cast<int8_t>(c.setting);
  FiImage source(MakePatternImage(64, 48, 24));
  FiImage result(DitherStage(FreeImage_Clone(source.get())));
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(FreeImage_GetBPP(result.get()), 1u);
  for (FREE_IMAGE_DITHER algorithm : {FID_FS, FID_BAYER4x4, FID_BAYER8x8, FID_BAYER16x16,
                                      FID_CLUSTER6x6, FID_CLUSTER8x8, FID_CLUSTER16x16}) {
    // Each algorithm is run directly on the same 24-bit source, and only the one the setting names
    // may match the stage's output pixel for pixel.
    FiImage direct(FreeImage_Dither(source.get(), algorithm));
    EXPECT_EQ(SamePixels(result.get(), direct.get()), algorithm == c.algorithm)
        << "algorithm " << algorithm;
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(ColourStages, Dither, testing::Values(
    DitherCase{"floyd_steinberg",     0, FID_FS},
    DitherCase{"bayer4",              1, FID_BAYER4x4},
    DitherCase{"bayer8",              2, FID_BAYER8x8},
    DitherCase{"bayer16",             3, FID_BAYER16x16},
    DitherCase{"cluster6",            4, FID_CLUSTER6x6},
    DitherCase{"cluster8",            5, FID_CLUSTER8x8},
    DitherCase{"cluster16",           6, FID_CLUSTER16x16},
    DitherCase{"unknown_is_fs",       9, FID_FS},
    DitherCase{"negative_is_fs",     -1, FID_FS}),
    [](const auto& p) { return std::string(p.param.name); });
// clang-format on

// All four together, in pipeline order, end in one bit.
TEST_F(ColourStages, AllAdjustmentsCombine) {
  auto& a = gSettings.adjustment;
  a.doImageColorCorrection = a.doImageGreyscale = a.doImageThreshold = a.doImageDither = 1;
  a.imageInvert = 1;
  a.imageThreshold = 128;
  // A 32-bit grey of 20 passes through inversion, greyscale, threshold at 128 and dither, so each
  // depth change along the chain is exercised.
  FIBITMAP* image = MakeGreyImage(16, 8, 32, 20);
  for (auto stage : {ColorCorrectStage, GreyscaleStage, ThresholdStage, DitherStage}) {
    image = stage(image);
    // Checked after every stage, so a null from any one stops the chain before the next stage gets
    // it.
    ASSERT_NE(image, nullptr);
  }
  FiImage result(image);
  EXPECT_EQ(FreeImage_GetBPP(result.get()), 1u);
  // Dark grey inverted is light, so it thresholds to white.
  EXPECT_EQ(PixelAt(result.get(), 4, 4).rgbRed, 255);
}

}  // namespace
}  // namespace rk
