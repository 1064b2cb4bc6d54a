#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/fi_image.h"
#include "engine/writers/image_writers.h"
#include "tests/support/test_support.h"

namespace rk {
namespace {

// The bytes of FreeImage's own jpg of `image` with `flags`.
std::string FreeImageJpeg(FIBITMAP* image, int flags) {
  FIMEMORY* memory = FreeImage_OpenMemory();
  std::string bytes;
  BYTE* data = nullptr;
  DWORD size = 0;
  if (FreeImage_SaveToMemory(FIF_JPEG, image, memory, flags) &&
      FreeImage_AcquireMemory(memory, &data, &size)) {
    bytes.assign(reinterpret_cast<const char*>(data), size);
  }
  FreeImage_CloseMemory(memory);
  return bytes;
}

// A photo-like picture: the smooth pattern with noise on top, so that every quality and
// sampling setting gives a different file.
FIBITMAP* NoisyPicture(unsigned width, unsigned height, unsigned bpp) {
  FIBITMAP* image = test::MakePatternImage(width, height, 24);
  if (bpp == 8) {
    FIBITMAP* grey = FreeImage_ConvertToGreyscale(image);
    FreeImage_Unload(image);
    image = grey;
  }
  std::mt19937 random(width * 31 + height);
  const unsigned bytes = width * bpp / 8;
  for (unsigned y = 0; y < height; ++y) {
    BYTE* row = FreeImage_GetScanLine(image, static_cast<int>(y));
    for (unsigned x = 0; x < bytes; ++x) {
      row[x] = static_cast<BYTE>(row[x] / 2 + (random() & 0x7F));
    }
  }
  return image;
}

struct JpegCase {
  const char* name;
  unsigned width;
  unsigned height;
  unsigned bpp;
  int flags;
  unsigned dotsPerMeter;  // 0: FreeImage's default resolution
};

class JpegWriterBytes : public testing::TestWithParam<JpegCase> {};

// Our writer gives FreeImage's file byte for byte: every quality form, sampling, the baseline,
// optimised and progressive forms, grey, odd widths and a resolution of its own.
TEST_P(JpegWriterBytes, AreFreeImagesOwn) {
  const JpegCase& c = GetParam();
  FiImage image(NoisyPicture(c.width, c.height, c.bpp));
  ASSERT_TRUE(image);
  if (c.dotsPerMeter != 0) {
    FreeImage_SetDotsPerMeterX(image.get(), c.dotsPerMeter);
    FreeImage_SetDotsPerMeterY(image.get(), c.dotsPerMeter / 2);
  }
  ASSERT_TRUE(JpegWriterTakes(image.get()));
  test::TempFolder folder;
  const std::string path = folder / "out.jpg";
  std::string error;
  ASSERT_TRUE(WriteJpeg(image.get(), c.flags, path, error)) << error;
  const std::string expected = FreeImageJpeg(image.get(), c.flags);
  ASSERT_FALSE(expected.empty());
  EXPECT_TRUE(test::ReadFile(path) == expected)
      << "ours " << test::ReadFile(path).size() << " bytes, FreeImage's " << expected.size();
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(JpegWriter, JpegWriterBytes, testing::Values(
    JpegCase{"default_quality",     64, 48, 24, 0,                                  0},
    JpegCase{"q95_444",            320, 240, 24, 95 | JPEG_SUBSAMPLING_444,         0},
    JpegCase{"q80_422",             97, 31, 24, 80 | JPEG_SUBSAMPLING_422,          0},
    JpegCase{"q60_420",             97, 31, 24, 60 | JPEG_SUBSAMPLING_420,          0},
    JpegCase{"q50_411",             97, 31, 24, 50 | JPEG_SUBSAMPLING_411,          0},
    JpegCase{"named_superb",        33, 17, 24, JPEG_QUALITYSUPERB,                 0},
    JpegCase{"named_bad",           33, 17, 24, JPEG_QUALITYBAD,                    0},
    JpegCase{"baseline",            64, 48, 24, 90 | JPEG_BASELINE,                 0},
    JpegCase{"optimised",           64, 48, 24, 90 | JPEG_OPTIMIZE,                 0},
    JpegCase{"progressive_444",     64, 48, 24, 90 | JPEG_PROGRESSIVE | JPEG_SUBSAMPLING_444, 0},
    JpegCase{"one_pixel_wide",       1, 9, 24, 85,                                  0},
    JpegCase{"three_wide",           3, 5, 24, 85 | JPEG_SUBSAMPLING_444,           0},
    JpegCase{"own_resolution",      40, 30, 24, 85,                              11811},
    JpegCase{"grey",                97, 31, 8, 90,                                  0},
    JpegCase{"grey_progressive",    97, 31, 8, 70 | JPEG_PROGRESSIVE,               0}),
    [](const testing::TestParamInfo<JpegCase>& p) { return std::string(p.param.name); });
// clang-format on

// What our writer leaves to FreeImage's: colour maps, 32 bits, and pictures that carry
// metadata, an ICC profile or a thumbnail, whose markers FreeImage writes.
TEST(JpegWriter, LeavesToFreeImageWhatItDoesNotWrite) {
  FiImage colour(test::MakePatternImage(16, 8, 24));
  ASSERT_TRUE(JpegWriterTakes(colour.get()));
  FiImage mapped(FreeImage_ColorQuantize(colour.get(), FIQ_WUQUANT));
  EXPECT_FALSE(JpegWriterTakes(mapped.get()));
  FiImage alpha(test::MakePatternImage(16, 8, 32));
  EXPECT_FALSE(JpegWriterTakes(alpha.get()));

  FiImage commented(FreeImage_Clone(colour.get()));
  FITAG* tag = FreeImage_CreateTag();
  const char text[] = "made by a test";
  FreeImage_SetTagKey(tag, "Comment");
  FreeImage_SetTagType(tag, FIDT_ASCII);
  FreeImage_SetTagCount(tag, sizeof text);
  FreeImage_SetTagLength(tag, sizeof text);
  FreeImage_SetTagValue(tag, text);
  FreeImage_SetMetadata(FIMD_COMMENTS, commented.get(), "Comment", tag);
  FreeImage_DeleteTag(tag);
  EXPECT_FALSE(JpegWriterTakes(commented.get()));

  FiImage profiled(FreeImage_Clone(colour.get()));
  std::vector<BYTE> profile(128, 7);
  FreeImage_CreateICCProfile(profiled.get(), profile.data(), static_cast<long>(profile.size()));
  EXPECT_FALSE(JpegWriterTakes(profiled.get()));

  FiImage withThumbnail(FreeImage_Clone(colour.get()));
  FiImage small(test::MakePatternImage(4, 2, 24));
  FreeImage_SetThumbnail(withThumbnail.get(), small.get());
  EXPECT_FALSE(JpegWriterTakes(withThumbnail.get()));
}

// A write that fails names the system's reason and leaves no doubt that the file is incomplete.
TEST(JpegWriter, AFolderThatCannotBeWrittenFailsWithTheSystemsWords) {
  FiImage image(test::MakePatternImage(16, 8, 24));
  std::string error;
  EXPECT_FALSE(WriteJpeg(image.get(), 90, "/proc/no-such-folder/out.jpg", error));
  EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
}

}  // namespace
}  // namespace rk
