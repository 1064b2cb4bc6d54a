/*
 * Checks FrameStage, which paints solid bands of the widths, colours and opacity in
 * gSettings.frame along the edges of an image. Each case sets the frame settings, hands a released
 * 200 x 100 grey image to FrameStage, wraps the bitmap it returns and reads one pixel counted from
 * the top. In the corners, the two bands that meet are split along the seam from the outer corner
 * to the inner one. A 32-bit image comes back flattened to 24 bits, and with the frame off the
 * same pointer is returned.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/fi_image.h"
#include "engine/stages/stages.h"
#include "settings/app_settings.h"

namespace rk {
namespace {

struct Colour {
  int red, green, blue;
};

// Pixel bytes are found with bpp / 8, so only 24 and 32 bits per pixel are meant here. At 32 bits
// every pixel is fully transparent, which gives the flattening test an input that carries alpha.
FiImage SolidImage(unsigned width, unsigned height, unsigned bpp, Colour c) {
  FiImage image(
      FreeImage_Allocate(static_cast<int>(width), static_cast<int>(height), static_cast<int>(bpp)));
  for (unsigned y = 0; y < height; ++y) {
    BYTE* row = FreeImage_GetScanLine(image.get(), static_cast<int>(y));
    for (unsigned x = 0; x < width; ++x) {
      BYTE* p = row + x * (bpp / 8);
      p[FI_RGBA_RED] = static_cast<BYTE>(c.red);
      p[FI_RGBA_GREEN] = static_cast<BYTE>(c.green);
      p[FI_RGBA_BLUE] = static_cast<BYTE>(c.blue);
      if (bpp == 32) p[FI_RGBA_ALPHA] = 0;  // fully transparent
    }
  }
  return image;
}

// Pixel at (x, y) counted from the top-left corner.
Colour PixelAt(FIBITMAP* image, unsigned x, unsigned y) {
  RGBQUAD q{};
  // FreeImage stores the bottom row first, so y is flipped: y = 5 in a 100-high image reads
  // scanline 94.
  FreeImage_GetPixelColor(image, x, FreeImage_GetHeight(image) - 1 - y, &q);
  return {q.rgbRed, q.rgbGreen, q.rgbBlue};
}

constexpr Colour kImage{100, 100, 100};
constexpr Colour kTop{255, 0, 0}, kRight{0, 255, 0}, kBottom{0, 0, 255}, kLeft{255, 255, 0};

// The integer mean of a band colour and the image colour, the result expected at about half
// opacity. For kTop this gives (177, 50, 50). The opacity value 128 is only near a half, so these
// cases allow a tolerance of 3.
Colour HalfWay(Colour band) {
  return {(band.red + kImage.red) / 2, (band.green + kImage.green) / 2,
          (band.blue + kImage.blue) / 2};
}

struct FramePixelCase {
  const char* name;
  int left, right, top, bottom;
  int opacity;
  unsigned x, y;  // from the top-left corner of a 200 x 100 image
  Colour want;
  // The largest difference allowed in each channel; it is 0 wherever an exact colour is expected.
  int tolerance;
};

class FramePixels : public testing::TestWithParam<FramePixelCase> {};

TEST_P(FramePixels, BandsCarryTheirColoursAndMeetOnTheDiagonals) {
  const auto& c = GetParam();
  SetDefaultSettings(gSettings, true);
  FrameSettings& f = gSettings.frame;
  f.doFrame = 1;
  f.solidLeft = c.left;
  f.solidRight = c.right;
  f.solidTop = c.top;
  f.solidBottom = c.bottom;
  f.solidTopColor = "FF0000";
  f.solidRightColor = "00FF00";
  f.solidBottomColor = "0000FF";
  f.solidLeftColor = "FFFF00";
  f.solidOpacity = c.opacity;

  // SolidImage's bitmap is released and handed to FrameStage as a raw pointer, and only the bitmap
  // it returns is wrapped in out.
  FiImage out(FrameStage(SolidImage(200, 100, 24, kImage).release(), 200, 100));
  ASSERT_TRUE(out);
  EXPECT_EQ(FreeImage_GetWidth(out.get()), 200u);
  EXPECT_EQ(FreeImage_GetHeight(out.get()), 100u);
  EXPECT_EQ(FreeImage_GetBPP(out.get()), 24u);
  const Colour got = PixelAt(out.get(), c.x, c.y);
  EXPECT_NEAR(got.red, c.want.red, c.tolerance);
  EXPECT_NEAR(got.green, c.want.green, c.tolerance);
  EXPECT_NEAR(got.blue, c.want.blue, c.tolerance);
}

// With 10-pixel bands, the top-left corner square is split on x = y, so (7, 2) lies on the top
// side and (2, 7) on the left side. With a 40-pixel left band and a 5-pixel top band, the seam
// runs from (0, 0) to (40, 5) and reaches y = 3.75 at x = 30, so (30, 1) is top and (30, 50) is
// left.
INSTANTIATE_TEST_SUITE_P(
    Frame, FramePixels,
    testing::Values(
        // Ten-pixel bands, opaque: the middle of each band, the untouched inside, and both halves
        // of every corner square.
        FramePixelCase{"top_band", 10, 10, 10, 10, 255, 100, 5, kTop, 0},
        FramePixelCase{"right_band", 10, 10, 10, 10, 255, 195, 50, kRight, 0},
        FramePixelCase{"bottom_band", 10, 10, 10, 10, 255, 100, 95, kBottom, 0},
        FramePixelCase{"left_band", 10, 10, 10, 10, 255, 5, 50, kLeft, 0},
        FramePixelCase{"inside_untouched", 10, 10, 10, 10, 255, 10, 10, kImage, 0},
        FramePixelCase{"top_left_above_diagonal", 10, 10, 10, 10, 255, 7, 2, kTop, 0},
        FramePixelCase{"top_left_below_diagonal", 10, 10, 10, 10, 255, 2, 7, kLeft, 0},
        FramePixelCase{"top_right_above_diagonal", 10, 10, 10, 10, 255, 192, 2, kTop, 0},
        FramePixelCase{"top_right_below_diagonal", 10, 10, 10, 10, 255, 197, 7, kRight, 0},
        FramePixelCase{"bottom_right_above_diagonal", 10, 10, 10, 10, 255, 197, 92, kRight, 0},
        FramePixelCase{"bottom_right_below_diagonal", 10, 10, 10, 10, 255, 192, 97, kBottom, 0},
        FramePixelCase{"bottom_left_above_diagonal", 10, 10, 10, 10, 255, 2, 92, kLeft, 0},
        FramePixelCase{"bottom_left_below_diagonal", 10, 10, 10, 10, 255, 7, 97, kBottom, 0},
        // Unequal bands: the seams run from each outer corner to the inner corner.
        FramePixelCase{"wide_left_band", 40, 0, 5, 0, 255, 30, 50, kLeft, 0},
        FramePixelCase{"wide_left_seam_top_side", 40, 0, 5, 0, 255, 30, 1, kTop, 0},
        FramePixelCase{"no_right_band", 40, 0, 5, 0, 255, 199, 50, kImage, 0},
        FramePixelCase{"no_bottom_band", 40, 0, 5, 0, 255, 100, 99, kImage, 0},
        // Half opacity: the image shows through at about half strength.
        FramePixelCase{"half_top", 10, 10, 10, 10, 128, 100, 5, HalfWay(kTop), 3},
        FramePixelCase{"half_left", 10, 10, 10, 10, 128, 5, 50, HalfWay(kLeft), 3},
        FramePixelCase{"half_inside_untouched", 10, 10, 10, 10, 128, 100, 50, kImage, 0}),
    [](const auto& p) { return std::string(p.param.name); });

// Only the left band is set here, which is enough to switch the stage on; the 32-bit, fully
// transparent input must come back as 24 bits with no transparency.
TEST(FrameStageTest, FlattensTransparencyAndLeavesImagesAloneWhenOff) {
  SetDefaultSettings(gSettings, true);
  gSettings.frame.doFrame = 1;
  gSettings.frame.solidLeft = 10;
  FiImage flattened(FrameStage(SolidImage(50, 40, 32, kImage).release(), 50, 40));
  ASSERT_TRUE(flattened);
  EXPECT_EQ(FreeImage_GetBPP(flattened.get()), 24u);
  EXPECT_FALSE(FreeImage_IsTransparent(flattened.get()));

  gSettings.frame.doFrame = 0;
  FIBITMAP* untouched = SolidImage(50, 40, 32, kImage).release();
  // With the frame off, FrameStage returns the pointer it was given, still at 32 bits. That bitmap
  // was never wrapped, so the test unloads it itself, and a null input gives a null result.
  EXPECT_EQ(FrameStage(untouched, 50, 40), untouched);
  EXPECT_EQ(FreeImage_GetBPP(untouched), 32u);
  FreeImage_Unload(untouched);
  EXPECT_EQ(FrameStage(nullptr, 50, 40), nullptr);
}

}  // namespace
}  // namespace rk
