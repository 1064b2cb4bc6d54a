/*
 * Round-trips pictures of many depths and layouts through WriteJxr and the external JxrDecApp
 * decoder, then loads the decoded file and compares it with the source. Each JxrCase pairs a
 * generator function with the file type the decoder is told to write and a comparison mode.
 * Pictures stored in 8-bit bitmaps are compared channel by channel. 48-bit pictures are compared
 * sample by sample exactly, and float pictures within a tolerance. A last test checks that both a
 * missing folder and a null image fail with a non-empty reason.
 */
#include <FreeImage.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ostream>
#include <string>

#include "engine/fi_image.h"
#include "engine/writers/image_writers.h"
#include "tests/support/test_support.h"

namespace rk {
namespace {

constexpr unsigned kWidth = 37;  // not a multiple of the codec's 16-pixel macroblocks
// 21 is not a multiple of 16 either, so both the last column of blocks and the last row of blocks
// are partial.
constexpr unsigned kHeight = 21;

FIBITMAP* Pattern24() { return test::MakePatternImage(kWidth, kHeight, 24); }
FIBITMAP* Pattern32() { return test::MakePatternImage(kWidth, kHeight, 32); }
// Each converter reads the 24-bit pattern held by a temporary FiImage and returns the new bitmap
// that the FreeImage conversion builds.
FIBITMAP* Grey8() { return FreeImage_ConvertToGreyscale(FiImage(Pattern24()).get()); }
FIBITMAP* Palette4() { return FreeImage_ConvertTo4Bits(FiImage(Pattern24()).get()); }
FIBITMAP* Rgb565() { return FreeImage_ConvertTo16Bits565(FiImage(Pattern24()).get()); }
FIBITMAP* Rgb555() { return FreeImage_ConvertTo16Bits555(FiImage(Pattern24()).get()); }
FIBITMAP* Rgb48() { return FreeImage_ConvertToRGB16(FiImage(Pattern24()).get()); }
FIBITMAP* RgbFloat() { return FreeImage_ConvertToRGBF(FiImage(Pattern24()).get()); }
FIBITMAP* OnePixel() { return test::MakePatternImage(1, 1, 24); }
// A 1-bit picture made by cutting the pattern's brightness at 128.
FIBITMAP* BlackWhite() { return FreeImage_Threshold(FiImage(Pattern24()).get(), 128); }

// The same picture as BlackWhite(), stored with palette entry 0 white and every bit inverted.
FIBITMAP* WhiteIsZero() {
  FIBITMAP* image = BlackWhite();
  RGBQUAD* palette = FreeImage_GetPalette(image);
  // Swapping the two palette entries and inverting every bit keeps each pixel's colour: a bit that
  // was 0, black in the old palette, becomes 1, which now points at black.
  std::swap(palette[0], palette[1]);
  for (unsigned y = 0; y < kHeight; ++y) {
    BYTE* row = FreeImage_GetScanLine(image, static_cast<int>(y));
    // At 1 bit, 37 pixels take 5 bytes a row; the 3 spare bits of the last byte are inverted too,
    // but they lie beyond the width.
    for (unsigned i = 0; i < FreeImage_GetLine(image); ++i) row[i] = static_cast<BYTE>(~row[i]);
  }
  return image;
}

enum class Compare { kPixels, kWords16, kFloats };

struct JxrCase {
  const char* name;
  FIBITMAP* (*make)();
  const char* decodedExtension;  // what JxrDecApp writes the decoded image as
  Compare compare;
};

// Lets gtest print the case's name in messages instead of the raw bytes of the struct.
void PrintTo(const JxrCase& c, std::ostream* out) { *out << c.name; }

// Largest difference of the 16-bit or float samples of two images of the same type.
double MaxSampleDifference(FIBITMAP* a, FIBITMAP* b, Compare compare) {
  double worst = 0;
  // Three samples per pixel, so only FIT_RGB16 and FIT_RGBF rows are read; the caller has already
  // checked that both images share width, height and type.
  const unsigned samples = FreeImage_GetWidth(a) * 3;
  for (unsigned y = 0; y < FreeImage_GetHeight(a); ++y) {
    const BYTE* ra = FreeImage_GetScanLine(a, static_cast<int>(y));
    const BYTE* rb = FreeImage_GetScanLine(b, static_cast<int>(y));
    for (unsigned i = 0; i < samples; ++i) {
      // Each sample is read as a WORD or a float, as the mode says, and widened to double, so one
      // loop serves both types.
      const double va = compare == Compare::kWords16 ? reinterpret_cast<const WORD*>(ra)[i]
                                                     : reinterpret_cast<const float*>(ra)[i];
      const double vb = compare == Compare::kWords16 ? reinterpret_cast<const WORD*>(rb)[i]
                                                     : reinterpret_cast<const float*>(rb)[i];
      worst = std::max(worst, std::fabs(va - vb));
    }
  }
  return worst;
}

class JxrRoundTrip : public testing::TestWithParam<JxrCase> {
 protected:
  // Each test instance gets its own temporary folder for the written and decoded files.
  test::TempFolder folder_;
};

TEST_P(JxrRoundTrip, DecodesToTheSamePixels) {
  const auto& c = GetParam();
  FiImage source(c.make());
  ASSERT_TRUE(source);
  const std::string jxr = folder_ / "image.jxr";
  const std::string decoded = folder_ / (std::string("decoded.") + c.decodedExtension);
  std::string error;
  ASSERT_TRUE(WriteJxr(source.get(), jxr, error)) << error;

  // Paths are single-quoted for the shell and all decoder output is discarded; a nonzero exit
  // status fails the test and shows the command.
  const std::string command = "JxrDecApp -i '" + jxr + "' -o '" + decoded + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  // The type is detected from the decoded file itself, so the same call loads the tif and the bmp
  // cases.
  FiImage back(FreeImage_Load(FreeImage_GetFileType(decoded.c_str(), 0), decoded.c_str(), 0));
  ASSERT_TRUE(back);
  // Sizes are asserted first so that the comparisons below walk rows of equal length.
  ASSERT_EQ(FreeImage_GetWidth(back.get()), FreeImage_GetWidth(source.get()));
  ASSERT_EQ(FreeImage_GetHeight(back.get()), FreeImage_GetHeight(source.get()));

  switch (c.compare) {
    case Compare::kPixels:
      // Both sides widened to 8-bit RGBA: colour, row order and, at 32 bits, alpha.
      EXPECT_EQ(test::MaxChannelDifference(source.get(), back.get()), 0);
      break;
    case Compare::kWords16:
      // The type must be checked before MaxSampleDifference, which reads both rows as 16-bit
      // words.
      ASSERT_EQ(FreeImage_GetImageType(back.get()), FIT_RGB16);
      EXPECT_EQ(MaxSampleDifference(source.get(), back.get(), c.compare), 0);
      break;
    case Compare::kFloats:
      // JPEG-XR keeps floats with a shorter mantissa; values from 8-bit sources stay well
      // within half a step of 1/255.
      ASSERT_EQ(FreeImage_GetImageType(back.get()), FIT_RGBF);
      EXPECT_LT(MaxSampleDifference(source.get(), back.get(), c.compare), 1e-4);
      break;
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Depths, JxrRoundTrip, testing::Values(
    //      name                image        decoded comparison
    JxrCase{"bgr24",            Pattern24,   "tif",  Compare::kPixels},
    JxrCase{"bgra32_alpha",     Pattern32,   "tif",  Compare::kPixels},
    JxrCase{"one_pixel",        OnePixel,    "tif",  Compare::kPixels},
    JxrCase{"grey8",            Grey8,       "tif",  Compare::kPixels},
    JxrCase{"black_white1",     BlackWhite,  "tif",  Compare::kPixels},
    JxrCase{"white_is_zero1",   WhiteIsZero, "tif",  Compare::kPixels},
    JxrCase{"palette4_widened", Palette4,    "tif",  Compare::kPixels},
    JxrCase{"rgb565",           Rgb565,      "bmp",  Compare::kPixels},
    JxrCase{"rgb555",           Rgb555,      "bmp",  Compare::kPixels},
    JxrCase{"rgb48",            Rgb48,       "tif",  Compare::kWords16},
    JxrCase{"float96",          RgbFloat,    "tif",  Compare::kFloats}),
    [](const auto& p) { return std::string(p.param.name); });
// clang-format on

TEST(JxrWriter, FailsWithAReason) {
  test::TempFolder folder;
  FiImage source(Pattern24());
  std::string error;
  // The subfolder "missing" is never created, so the write must fail.
  EXPECT_FALSE(WriteJxr(source.get(), folder / "missing/x.jxr", error));
  EXPECT_FALSE(error.empty());
  // Cleared so that the next check cannot pass on the first call's reason.
  error.clear();
  EXPECT_FALSE(WriteJxr(nullptr, folder / "x.jxr", error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace rk
