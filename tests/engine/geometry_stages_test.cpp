/*
 * Tests the rotation, resize and flip stages on their own, driving each through the transform
 * switches in gSettings and checking the returned image's size, depth, pixels or pointer identity.
 * The fixture restores default settings before and after every test, so one case's switches never
 * leak into the next. Parameterised tables pair a source with settings and the expected result,
 * and each stage's result is handed to FiImage, which owns it from then on. The pixel-limit
 * fixture also lowers the input pixel cap in gPipelineOptions and puts it back afterwards.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <utility>

#include "engine/conversion_job.h"
#include "engine/fi_image.h"
#include "engine/pipeline.h"
#include "engine/stages/stages.h"
#include "settings/app_settings.h"
#include "tests/support/test_support.h"

namespace rk {
namespace {

using test::MakePatternImage;

class GeometryStages : public testing::Test {
 protected:
  void SetUp() override { SetDefaultSettings(gSettings, false); }
  // Resetting again after the test leaves the shared global settings at their defaults for
  // whatever runs next.
  void TearDown() override { SetDefaultSettings(gSettings, false); }
};

// The pattern image at `bpp`: 24 and 32 straight, 8 as grey, 16 as 5-6-5.
FIBITMAP* MakeImageAtDepth(unsigned width, unsigned height, unsigned bpp) {
  // Depths of 24 and up come straight from the pattern; lower ones are converted from a 24-bit
  // pattern that `source` frees after the conversion, so the caller owns only the returned image.
  if (bpp >= 24) return MakePatternImage(width, height, bpp);
  FiImage source(MakePatternImage(width, height, 24));
  return bpp == 8 ? FreeImage_ConvertTo8Bits(source.get())
                  : FreeImage_ConvertTo16Bits565(source.get());
}

RGBQUAD PixelAt(FIBITMAP* image, unsigned x, unsigned y) {
  RGBQUAD colour{};
  // A failed read is recorded as a test failure but still returns the zeroed colour, so the
  // caller's comparisons carry on.
  EXPECT_TRUE(FreeImage_GetPixelColor(image, x, y, &colour)) << "pixel " << x << "," << y;
  return colour;
}

// Stages that must hand a missing image on as missing.
TEST_F(GeometryStages, MissingImagePassesThrough) {
  // Every stage is switched on with usable values, so each call runs its enabled path with a
  // missing image.
  gSettings.transform.doImageRotation = 1;
  gSettings.transform.imageRotation = 90;
  gSettings.transform.doImageResize = 1;
  gSettings.transform.imageWidth = 10;
  gSettings.transform.imageHeight = 10;
  gSettings.transform.doImageFlipHorizontal = 1;
  gSettings.transform.doImageFlipVertical = 1;
  EXPECT_EQ(RotateStage(nullptr), nullptr);
  EXPECT_EQ(ResizeStage(nullptr, 300, 200), nullptr);
  EXPECT_EQ(FlipStage(nullptr), nullptr);
}

struct RotationCase {
  const char* name;
  unsigned bpp;
  int angle;
  int type;  // 0 simple, 1 advanced
  // True when the stage must return the very pointer it was given.
  bool untouched;
  unsigned wantWidth;
  unsigned wantHeight;
  unsigned wantBpp;
};
void PrintTo(const RotationCase& c, std::ostream* os) { *os << c.name; }

class Rotation : public GeometryStages, public testing::WithParamInterface<RotationCase> {};

// In the table, angles 0 and 360 and those outside 0..360 leave the image as given. A quarter turn
// swaps 300 x 200 to 200 x 300, 8- and 16-bit sources come back at 24 bits while 32 stays 32, and
// the advanced type keeps the 300 x 200 canvas.
TEST_P(Rotation, SizeAndDepth) {
  const RotationCase& c = GetParam();
  gSettings.transform.doImageRotation = 1;
  gSettings.transform.imageRotation = c.angle;
  gSettings.transform.imageRotationType = static_cast<int8_t>(c.type);
  FIBITMAP* source = MakeImageAtDepth(300, 200, c.bpp);
  ASSERT_NE(source, nullptr);
  FiImage result(RotateStage(source));
  ASSERT_NE(result, nullptr);
  // Identity is checked only for untouched cases; for the others the table does not say whether
  // the pointer changes.
  if (c.untouched) {
    EXPECT_EQ(result.get(), source);
  }
  EXPECT_EQ(FreeImage_GetWidth(result.get()), c.wantWidth);
  EXPECT_EQ(FreeImage_GetHeight(result.get()), c.wantHeight);
  EXPECT_EQ(FreeImage_GetBPP(result.get()), c.wantBpp);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(GeometryStages, Rotation, testing::Values(
    //           name                        bpp angle type untouched  w    h    bpp
    RotationCase{"zero_keeps_8bit",            8,   0,  0,  true,     300, 200,  8},
    RotationCase{"full_turn_keeps_8bit",       8, 360,  0,  true,     300, 200,  8},
    RotationCase{"negative_angle_ignored",    24, -90,  0,  true,     300, 200, 24},
    RotationCase{"beyond_full_turn_ignored",  24, 450,  1,  true,     300, 200, 24},
    RotationCase{"quarter_simple",            24,  90,  0,  false,    200, 300, 24},
    RotationCase{"quarter_from_8bit",          8,  90,  0,  false,    200, 300, 24},
    RotationCase{"quarter_from_16bit",        16,  90,  0,  false,    200, 300, 24},
    RotationCase{"quarter_keeps_32bit",       32,  90,  0,  false,    200, 300, 32},
    RotationCase{"advanced_keeps_canvas",     24,  45,  1,  false,    300, 200, 24},
    RotationCase{"advanced_from_8bit",         8,  45,  1,  false,    300, 200, 24},
    // An unknown type widens the depth but does not rotate.
    RotationCase{"unknown_type_only_widens",   8,  45,  2,  false,    300, 200, 24}),
    [](const auto& p) { return std::string(p.param.name); });
// clang-format on

// Turning by 45 degrees grows the canvas to about 354 x 354 and fills the corners with the
// background colour, opaque also on a 32-bit image.
TEST_F(GeometryStages, SimpleRotationFillsCornersWithOpaqueBackground) {
  gSettings.transform.doImageRotation = 1;
  gSettings.transform.imageRotation = 45;
  gSettings.transform.imageRotationType = 0;
  // Pure red has zero green, which is what lets the middle-pixel check below tell image from
  // background.
  gSettings.transform.imageRotationBackColor = "FF0000";
  for (unsigned bpp : {24u, 32u}) {
    SCOPED_TRACE(bpp);
    FiImage result(RotateStage(MakePatternImage(300, 200, bpp)));
    ASSERT_NE(result, nullptr);
    const unsigned width = FreeImage_GetWidth(result.get());
    const unsigned height = FreeImage_GetHeight(result.get());
    // A 45 degree turn of 300 x 200 needs (300 + 200) x cos 45, about 353.6, on each side, hence
    // 354 with a tolerance of 2.
    EXPECT_NEAR(width, 354, 2);
    EXPECT_NEAR(height, 354, 2);
    EXPECT_EQ(FreeImage_GetBPP(result.get()), bpp);
    for (auto [x, y] :
         {std::pair{0u, 0u}, {width - 1, 0u}, {0u, height - 1}, {width - 1, height - 1}}) {
      const RGBQUAD corner = PixelAt(result.get(), x, y);
      EXPECT_EQ(corner.rgbRed, 255);
      EXPECT_EQ(corner.rgbGreen, 0);
      EXPECT_EQ(corner.rgbBlue, 0);
      if (bpp == 32) {
        // On a 32-bit result the filled corners must be fully opaque, not transparent.
        EXPECT_EQ(corner.rgbReserved, 255);
      }
    }
    // The middle still shows the image, not the background.
    const RGBQUAD middle = PixelAt(result.get(), width / 2, height / 2);
    // The background has no green, so a non-zero green here has to come from the image.
    EXPECT_NE(middle.rgbGreen, 0);
  }
}

struct ResizeCase {
  const char* name;
  unsigned width, height;  // source size
  int targetWidth;
  // Unit 0 is pixels and 1 is percent of the source side; the table expects unit 2 to leave the
  // image as it is.
  int widthUnit;
  int targetHeight;
  int heightUnit;
  bool keepAspect;
  // Under large-only, a 640 x 480 source fits inside 800 x 600 and is returned as is, while 800 x
  // 480, equal to the target on one side, is still resized.
  int resizeType;  // 0 all, 1 large images only
  bool untouched;
  unsigned wantWidth, wantHeight;
};
void PrintTo(const ResizeCase& c, std::ostream* os) { *os << c.name; }

class Resize : public GeometryStages, public testing::WithParamInterface<ResizeCase> {};

// Worked rows: 301 x 201 at 40 percent is 120.4 x 80.4, rounded to 120 x 80. Keeping the aspect,
// 1000 x 500 into 800 x 600 scales by 0.8 to 800 x 400, and 500 x 1000 scales by 0.6 to 300 x 600.
// 800 x 200 into 10 x 10 gives 2.5, rounded half away from zero to 3, and 1024 x 300 into 800
// gives 234.375, so 234.
TEST_P(Resize, ComputesTheTargetSize) {
  // With the aspect kept, 1000 x 500 into 1000 x 900 works out to 1000 x 500 again and is returned
  // untouched. 2000 x 2 into 100 gives a height of 0.1, and 40 at 1 percent gives 0.4; both are
  // raised to 1 rather than failing.
  const ResizeCase& c = GetParam();
  auto& t = gSettings.transform;
  t.doImageResize = 1;
  t.imageWidth = c.targetWidth;
  t.imageWidthUnit = static_cast<int8_t>(c.widthUnit);
  t.imageHeight = c.targetHeight;
  t.imageHeightUnit = static_cast<int8_t>(c.heightUnit);
  t.keepAspectRatio = c.keepAspect ? 1 : 0;
  t.imageResizeType = static_cast<int8_t>(c.resizeType);
  // Setting 5 selects FILTER_LANCZOS3, as the filter table below shows.
  t.imageResizeAlgorithm = 5;
  FIBITMAP* source = MakePatternImage(c.width, c.height, 24);
  FiImage result(ResizeStage(source, c.width, c.height));
  ASSERT_NE(result, nullptr);
  // Checked both ways: an untouched case must get the same pointer back, and every other case a
  // different one.
  EXPECT_EQ(result.get() == source, c.untouched);
  EXPECT_EQ(FreeImage_GetWidth(result.get()), c.wantWidth);
  EXPECT_EQ(FreeImage_GetHeight(result.get()), c.wantHeight);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(GeometryStages, Resize, testing::Values(
    //         name                           W     H     tw  unit  th  unit keep  type untouched  want
    ResizeCase{"percent_rounds_to_nearest",   301,  201,   40, 1,   40, 1, false, 0,  false,     120,  80},
    ResizeCase{"pixels_stretch",              300,  200,  100, 0,   50, 0, false, 0,  false,     100,  50},
    ResizeCase{"mixed_units",                 300,  200,   50, 1,   70, 0, false, 0,  false,     150,  70},
    ResizeCase{"aspect_landscape_by_width",  1000,  500,  800, 0,  600, 0, true,  0,  false,     800, 400},
    ResizeCase{"aspect_portrait_by_height",   500, 1000,  800, 0,  600, 0, true,  0,  false,     300, 600},
    ResizeCase{"aspect_square_by_width",      400,  400,  100, 0,  300, 0, true,  0,  false,     100, 100},
    // 75 / 1.2f is 62.49999 in single precision (62.5 exactly in double).
    ResizeCase{"aspect_single_precision",     600,  500,   75, 0,   75, 0, true,  0,  false,      75,  62},
    ResizeCase{"aspect_half_away_from_zero",  800,  200,   10, 0,   10, 0, true,  0,  false,      10,   3},
    // A very thin image keeps at least one pixel instead of failing.
    ResizeCase{"aspect_keeps_one_pixel",     2000,    2,  100, 0,  100, 0, true,  0,  false,     100,   1},
    ResizeCase{"large_only_skips_small",      640,  480,  800, 0,  600, 0, false, 1,  true,      640, 480},
    ResizeCase{"large_only_resizes_wide",    1024,  300,  800, 0,  600, 0, false, 1,  false,     800, 600},
    ResizeCase{"large_only_wide_with_aspect",1024,  300,  800, 0,  600, 0, true,  1,  false,     800, 234},
    ResizeCase{"large_only_one_side_equal",   800,  480,  800, 0,  600, 0, false, 1,  false,     800, 600},
    ResizeCase{"equal_size_does_nothing",     300,  200,  300, 0,  200, 0, false, 0,  true,      300, 200},
    ResizeCase{"aspect_result_equal_size",   1000,  500, 1000, 0,  900, 0, true,  0,  true,     1000, 500},
    ResizeCase{"zero_width_does_nothing",     300,  200,    0, 0,  100, 0, false, 0,  true,      300, 200},
    // A side that rounds below one pixel keeps one, as with the aspect ratio.
    ResizeCase{"percent_rounding_below_one",  300,   40,   50, 1,    1, 1, false, 0,  false,     150,   1},
    ResizeCase{"negative_width_does_nothing", 300,  200,  -50, 0,  100, 0, false, 0,  true,      300, 200},
    ResizeCase{"unknown_unit_does_nothing",   300,  200,  100, 2,  100, 0, false, 0,  true,      300, 200}),
    [](const auto& p) { return std::string(p.param.name); });
// clang-format on

// A result beyond the pixel limit of inputs fails with a reason before anything is allocated;
// the limit is lowered here so that a small image can reach it.
class PixelLimit : public GeometryStages {
 protected:
  void SetUp() override {
    GeometryStages::SetUp();
    // A fresh job starts with an empty failure reason, so any reason seen afterwards was set by
    // the stage.
    gJob = ConversionJob{};
    gPipelineOptions.limits.maxPixels = 3000;
  }
  void TearDown() override {
    // The cap is a global pipeline option; restoring the default TargaLimits keeps later tests at
    // the normal limit.
    gPipelineOptions.limits = TargaLimits{};
    GeometryStages::TearDown();
  }
};

TEST_F(PixelLimit, ResizeBeyondTheLimitFailsWithItsReason) {
  auto& t = gSettings.transform;
  t.doImageResize = 1;
  t.keepAspectRatio = 0;
  t.imageWidth = 55;  // 55 x 55 = 3025 pixels
  t.imageHeight = 55;
  EXPECT_EQ(ResizeStage(MakePatternImage(64, 40, 24), 64, 40), nullptr);
  // The message names the requested sides and the cap.
  EXPECT_EQ(gJob.failureReason, "resizing to 55 x 55 pixels exceeds the limit of 3000 pixels");

  // Cleared so the second call is shown to succeed without setting any reason.
  gJob.failureReason.clear();
  t.imageHeight = 54;  // 2970 pixels
  FiImage resized(ResizeStage(MakePatternImage(64, 40, 24), 64, 40));
  ASSERT_NE(resized, nullptr);
  EXPECT_EQ(FreeImage_GetWidth(resized.get()) * FreeImage_GetHeight(resized.get()), 2970u);
  EXPECT_EQ(gJob.failureReason, "");
}

TEST_F(PixelLimit, SimpleRotationThatGrowsBeyondTheLimitFails) {
  auto& t = gSettings.transform;
  t.doImageRotation = 1;
  t.imageRotationType = 0;
  t.imageRotation = 45;  // 64 x 40 grows to about 74 x 74
  // (64 + 40) x cos 45 is about 73.5 a side, roughly 5400 pixels, well over the cap of 3000.
  EXPECT_EQ(RotateStage(MakePatternImage(64, 40, 24)), nullptr);
  // rfind at position 0 checks only that the reason starts with these words, without pinning the
  // rotated size.
  EXPECT_EQ(gJob.failureReason.rfind("rotating to ", 0), 0u) << gJob.failureReason;
  EXPECT_NE(gJob.failureReason.find("exceeds the limit of 3000 pixels"), std::string::npos);

  // A quarter turn keeps the pixel count, and the advanced rotation keeps the canvas.
  gJob.failureReason.clear();
  // A quarter turn gives 40 x 64 and the advanced rotation keeps 64 x 40; both are 2560 pixels,
  // under the cap.
  t.imageRotation = 90;
  FiImage quarter(RotateStage(MakePatternImage(64, 40, 24)));
  EXPECT_NE(quarter, nullptr);
  t.imageRotation = 45;
  t.imageRotationType = 1;
  FiImage advanced(RotateStage(MakePatternImage(64, 40, 24)));
  EXPECT_NE(advanced, nullptr);
  EXPECT_EQ(gJob.failureReason, "");
}

TEST_F(GeometryStages, ResizeOffLeavesImage) {
  // doImageResize is left at the fixture's default, so these sizes must have no effect and the
  // same pointer must come back.
  gSettings.transform.imageWidth = 10;
  gSettings.transform.imageHeight = 10;
  FiImage source(MakePatternImage(30, 20, 24));
  EXPECT_EQ(ResizeStage(source.get(), 30, 20), source.get());
}

struct FilterCase {
  const char* name;
  int setting;
  FREE_IMAGE_FILTER filter;
};
void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }

class ResizeFilterChoice : public GeometryStages, public testing::WithParamInterface<FilterCase> {};

// The stage resamples exactly as the named filter does, and no other filter matches it.
TEST_P(ResizeFilterChoice, UsesTheFilter) {
  const FilterCase& c = GetParam();
  auto& t = gSettings.transform;
  t.doImageResize = 1;
  t.imageWidth = 37;
  t.imageHeight = 23;
  t.keepAspectRatio = 0;
  t.imageResizeAlgorithm = static_cast<int8_t>(c.setting);
  FiImage source(MakePatternImage(120, 80, 24));
  // The stage gets a clone so that the source stays intact for the direct FreeImage_Rescale
  // comparisons below.
  FiImage result(ResizeStage(FreeImage_Clone(source.get()), 120, 80));
  ASSERT_NE(result, nullptr);
  // Each filter's own rescale to 37 x 23 is compared with the stage's result: the chosen filter
  // must match exactly and every other must differ somewhere. This is what shows that settings 9
  // and -1 fall back to bicubic.
  for (FREE_IMAGE_FILTER filter : {FILTER_BOX, FILTER_BILINEAR, FILTER_BSPLINE, FILTER_BICUBIC,
                                   FILTER_CATMULLROM, FILTER_LANCZOS3}) {
    FiImage direct(FreeImage_Rescale(source.get(), 37, 23, filter));
    const int difference = test::MaxChannelDifference(result.get(), direct.get());
    if (filter == c.filter) {
      EXPECT_EQ(difference, 0) << "filter " << filter;
    } else {
      EXPECT_GT(difference, 0) << "filter " << filter;
    }
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(GeometryStages, ResizeFilterChoice, testing::Values(
    FilterCase{"box",               0, FILTER_BOX},
    FilterCase{"bilinear",          1, FILTER_BILINEAR},
    FilterCase{"bspline",           2, FILTER_BSPLINE},
    FilterCase{"bicubic",           3, FILTER_BICUBIC},
    FilterCase{"catmullrom",        4, FILTER_CATMULLROM},
    FilterCase{"lanczos",           5, FILTER_LANCZOS3},
    FilterCase{"unknown_bicubic",   9, FILTER_BICUBIC},
    FilterCase{"negative_bicubic", -1, FILTER_BICUBIC}),
    [](const auto& p) { return std::string(p.param.name); });
// clang-format on

struct FlipCase {
  const char* name;
  bool horizontal;
  bool vertical;
};
void PrintTo(const FlipCase& c, std::ostream* os) { *os << c.name; }

class Flip : public GeometryStages, public testing::WithParamInterface<FlipCase> {};

TEST_P(Flip, MirrorsInPlace) {
  const FlipCase& c = GetParam();
  gSettings.transform.doImageFlipHorizontal = c.horizontal ? 1 : 0;
  gSettings.transform.doImageFlipVertical = c.vertical ? 1 : 0;
  constexpr unsigned kWidth = 5, kHeight = 3;
  FiImage original(MakePatternImage(kWidth, kHeight, 32));
  // The clone is flipped while `original` keeps the unflipped pixels for comparison; the stage
  // must return the same pointer.
  FIBITMAP* image = FreeImage_Clone(original.get());
  FiImage result(FlipStage(image));
  ASSERT_EQ(result.get(), image);
  for (unsigned y = 0; y < kHeight; ++y) {
    for (unsigned x = 0; x < kWidth; ++x) {
      // With width 5, a horizontal flip fills x = 0 from x = 4, and x = 2 maps to itself.
      const unsigned fromX = c.horizontal ? kWidth - 1 - x : x;
      const unsigned fromY = c.vertical ? kHeight - 1 - y : y;
      const RGBQUAD got = PixelAt(result.get(), x, y);
      const RGBQUAD want = PixelAt(original.get(), fromX, fromY);
      EXPECT_EQ(std::tie(got.rgbRed, got.rgbGreen, got.rgbBlue, got.rgbReserved),
                std::tie(want.rgbRed, want.rgbGreen, want.rgbBlue, want.rgbReserved))
          << "pixel " << x << "," << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(GeometryStages, Flip,
                         testing::Values(FlipCase{"none", false, false},
                                         FlipCase{"horizontal", true, false},
                                         FlipCase{"vertical", false, true},
                                         FlipCase{"both", true, true}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace rk
