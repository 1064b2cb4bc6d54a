/*
 * Tests WriteThroughDevil, which writes an FIBITMAP to a path in the format chosen by a DevIL type
 * constant and reports failure through an error string. Each test writes into a temporary folder,
 * loads the file back with FreeImage in the matching format, and checks size, depth and
 * orientation; lossless cases also compare every pixel. Orientation is judged by MarkedImage's red
 * top rows and blue bottom rows, read through PixelAt counting rows from the top.
 */
#include <FreeImage.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "engine/fi_image.h"
#include "engine/format_registry.h"
#include "engine/pipeline.h"
#include "engine/writers/image_writers.h"
#include "tests/support/test_support.h"

namespace rk {
namespace {

constexpr unsigned kWidth = 40;
constexpr unsigned kHeight = 24;

// The pattern image with its top four rows pure red and its bottom four rows pure blue, so a
// file written upside down shows at once.
FiImage MarkedImage(unsigned bpp) {
  FiImage image(test::MakePatternImage(kWidth, kHeight, bpp));
  // Bytes per pixel, 3 or 4; the marking is only right for 24- and 32-bit images.
  const unsigned bytes = bpp / 8;
  for (unsigned y = 0; y < kHeight; ++y) {
    // With kHeight 24, scanlines 20 to 23 are the top four rows and 0 to 3 the bottom four.
    const bool top = y >= kHeight - 4;  // FreeImage keeps the bottom row first
    const bool bottom = y < 4;
    if (!top && !bottom) continue;
    BYTE* row = FreeImage_GetScanLine(image.get(), static_cast<int>(y));
    for (unsigned x = 0; x < kWidth; ++x) {
      row[x * bytes + FI_RGBA_RED] = top ? 255 : 0;
      row[x * bytes + FI_RGBA_GREEN] = 0;
      row[x * bytes + FI_RGBA_BLUE] = bottom ? 255 : 0;
    }
  }
  return image;
}

RGBQUAD PixelAt(FIBITMAP* image, unsigned x, unsigned yFromTop) {
  RGBQUAD colour{};
  // Widening to 32 bits first lets one byte layout serve every depth read back, palettized or not.
  FiImage wide(FreeImage_ConvertTo32Bits(image));
  // Rows count from the top here, so yFromTop 0 is FreeImage scanline height - 1.
  const BYTE* pixel = FreeImage_GetScanLine(
                          wide.get(), static_cast<int>(FreeImage_GetHeight(image) - 1 - yFromTop)) +
                      x * 4;
  colour.rgbRed = pixel[FI_RGBA_RED];
  colour.rgbGreen = pixel[FI_RGBA_GREEN];
  colour.rgbBlue = pixel[FI_RGBA_BLUE];
  colour.rgbReserved = pixel[FI_RGBA_ALPHA];
  return colour;
}

class DevilWriterTest : public testing::Test {
 protected:
  // Image libraries are initialised once for the whole suite, before any test writes.
  static void SetUpTestSuite() { InitialiseImageLibraries(); }
  test::TempFolder folder_;
};

// One round trip: the DevIL type to write, the FreeImage format to read with, the source depth,
// whether pixels must match exactly, and the expected read-back depth.
struct RoundTripCase {
  const char* name;
  int ilType;
  FREE_IMAGE_FORMAT reader;
  unsigned bpp;
  bool lossless;
  unsigned readBpp;  // depth FreeImage reads back
};

void PrintTo(const RoundTripCase& c, std::ostream* out) { *out << c.name; }

class DevilRoundTrip : public DevilWriterTest, public testing::WithParamInterface<RoundTripCase> {};

TEST_P(DevilRoundTrip, ReadsBackWithTheTopRowOnTop) {
  const auto& c = GetParam();
  FiImage source = MarkedImage(c.bpp);
  const std::string path = folder_ / (std::string(c.name) + ".out");
  std::string error;
  ASSERT_TRUE(WriteThroughDevil(source.get(), c.ilType, path, error)) << error;
  EXPECT_TRUE(error.empty());

  FiImage back(FreeImage_Load(c.reader, path.c_str(), 0));
  ASSERT_TRUE(back) << "cannot read " << path;
  EXPECT_EQ(FreeImage_GetWidth(back.get()), kWidth);
  EXPECT_EQ(FreeImage_GetHeight(back.get()), kHeight);
  EXPECT_EQ(FreeImage_GetBPP(back.get()), c.readBpp);

  // Column 1 of the first and last rows: red on top and blue at the bottom, with room for lossy
  // error.
  const RGBQUAD top = PixelAt(back.get(), 1, 0);
  const RGBQUAD bottom = PixelAt(back.get(), 1, kHeight - 1);
  EXPECT_GT(top.rgbRed, 200);
  EXPECT_LT(top.rgbBlue, 60);
  EXPECT_GT(bottom.rgbBlue, 200);
  EXPECT_LT(bottom.rgbRed, 60);

  if (c.lossless) {
    // Compared at the depth read back: a 32-bit source written as 24 bits loses only alpha.
    FiImage expected(c.readBpp == 32 ? FreeImage_ConvertTo32Bits(source.get())
                                     : FreeImage_ConvertTo24Bits(source.get()));
    EXPECT_EQ(test::MaxChannelDifference(expected.get(), back.get()), 0);
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Formats, DevilRoundTrip, testing::Values(
    //            name                     DevIL type reader   bpp lossless read bpp
    RoundTripCase{"psd24",                 kIlPsd,    FIF_PSD, 24, true,    24},
    RoundTripCase{"psd32",                 kIlPsd,    FIF_PSD, 32, true,    32},
    RoundTripCase{"pcx24",                 kIlPcx,    FIF_PCX, 24, true,    24},
    RoundTripCase{"pcx32_as_three_planes", kIlPcx,    FIF_PCX, 32, true,    24}),
    [](const auto& p) { return std::string(p.param.name); });
// clang-format on

TEST_F(DevilWriterTest, OverwritesAnExistingFileAndWidensOtherDepths) {
  // The older text is written first so the test shows it is replaced by a readable PSD, not
  // appended to or refused.
  const std::string path = folder_ / "again.psd";
  test::WriteFile(path, "an older file");
  FiImage source(test::MakePatternImage(kWidth, kHeight, 24));
  // An 8-bit grey image, a depth other than 24 or 32, must still round-trip with no channel
  // difference.
  FiImage grey(FreeImage_ConvertToGreyscale(source.get()));
  std::string error;
  ASSERT_TRUE(WriteThroughDevil(grey.get(), kIlPsd, path, error)) << error;
  FiImage back(FreeImage_Load(FIF_PSD, path.c_str(), 0));
  ASSERT_TRUE(back);
  EXPECT_EQ(test::MaxChannelDifference(grey.get(), back.get()), 0);
}

TEST_F(DevilWriterTest, FailsWithTheSystemsReason) {
  FiImage source(test::MakePatternImage(8, 8, 24));
  std::string error;
  EXPECT_FALSE(WriteThroughDevil(source.get(), kIlPcx, folder_ / "missing/sub/x.pcx", error));
  EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
  // The error string is reused, so the null-image call must set a message of its own.
  EXPECT_FALSE(WriteThroughDevil(nullptr, kIlPcx, folder_ / "x.pcx", error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace rk
