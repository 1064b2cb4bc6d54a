// The JPEG-2000 writer: every size from 1 x 1 at every depth, read back by FreeImage, Pillow and
// ImageMagick; where FreeImage can write the image itself, its very bytes.
#include "engine/writers/jpeg2000_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "engine/fi_image.h"
#include "engine/writers/image_writers.h"
#include "tests/support/external_reader_support.h"
#include "tests/support/image_readback_support.h"
#include "tests/support/test_support.h"

namespace rk {
namespace {

// A picture at `depth` bits per pixel: 8 grey, 24 and 32 (alpha falling to the right), 48 and
// 64 with 16-bit samples whose low bytes differ from their high bytes, so that swapped or
// truncated samples show.
FIBITMAP* MakeSource(unsigned width, unsigned height, unsigned depth) {
  if (depth == 24 || depth == 32) return test::MakePatternImage(width, height, depth);
  if (depth == 8) {
    FiImage colour(test::MakePatternImage(width, height, 24));
    return FreeImage_ConvertToGreyscale(colour.get());
  }
  const FREE_IMAGE_TYPE type = depth == 48 ? FIT_RGB16 : FIT_RGBA16;
  FIBITMAP* image = FreeImage_AllocateT(type, static_cast<int>(width), static_cast<int>(height), 0);
  const unsigned channels = depth / 16;
  const unsigned wide = std::max(1u, width - 1);
  const unsigned high = std::max(1u, height - 1);
  for (unsigned y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<WORD*>(FreeImage_GetScanLine(image, static_cast<int>(y)));
    for (unsigned x = 0; x < width; ++x) {
      WORD* pixel = row + x * channels;
      pixel[0] = static_cast<WORD>(x * 65535u / wide);
      pixel[1] = static_cast<WORD>(y * 65535u / high);
      pixel[2] = static_cast<WORD>(((x + y) * 1031u) & 0xFFFF);
      if (channels == 4) pixel[3] = static_cast<WORD>(65535u - x * 65535u / wide);
    }
  }
  return image;
}

bool SameRows(FIBITMAP* a, FIBITMAP* b) {
  if (FreeImage_GetImageType(a) != FreeImage_GetImageType(b) ||
      FreeImage_GetBPP(a) != FreeImage_GetBPP(b) ||
      FreeImage_GetWidth(a) != FreeImage_GetWidth(b) ||
      FreeImage_GetHeight(a) != FreeImage_GetHeight(b)) {
    return false;
  }
  const size_t bytes = FreeImage_GetWidth(a) * (FreeImage_GetBPP(a) / 8);
  for (unsigned y = 0; y < FreeImage_GetHeight(a); ++y) {
    if (std::memcmp(FreeImage_GetScanLine(a, static_cast<int>(y)),
                    FreeImage_GetScanLine(b, static_cast<int>(y)), bytes) != 0) {
      return false;
    }
  }
  return true;
}

struct Container {
  const char* extension;
  FREE_IMAGE_FORMAT format;
  bool (*write)(FIBITMAP*, const std::string&, std::string&);
  Jpeg2000Container container;
};
const Container kContainers[] = {
    {"j2k", FIF_J2K, WriteJ2k, Jpeg2000Container::kCodestream},
    {"jp2", FIF_JP2, WriteJp2, Jpeg2000Container::kJp2},
};

struct SizeCase {
  const char* name;
  unsigned width;
  unsigned height;
  std::vector<unsigned> depths;
};
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

const std::vector<unsigned> kAllDepths = {8, 24, 32, 48, 64};

// clang-format off
const SizeCase kSizes[] = {
    {"1x1",     1,     1,    kAllDepths},
    {"2x2",     2,     2,    kAllDepths},
    {"3x5",     3,     5,    kAllDepths},
    {"8x8",     8,     8,    kAllDepths},
    {"16x16",   16,    16,   kAllDepths},
    {"31x31",   31,    31,   kAllDepths},
    {"32x32",   32,    32,   kAllDepths},
    {"33x33",   33,    33,   kAllDepths},
    {"64x31",   64,    31,   kAllDepths},
    {"100x20",  100,   20,   kAllDepths},
    {"256x8",   256,   8,    kAllDepths},
    {"1x3000",  1,     3000, {8, 24}},
    {"65535x1", 65535, 1,    {8}},
};
// clang-format on

// FreeImage's encoding of `image` as `format`; empty when FreeImage refuses it.
std::string FreeImageBytes(FIBITMAP* image, FREE_IMAGE_FORMAT format) {
  FIMEMORY* memory = FreeImage_OpenMemory();
  std::string bytes;
  BYTE* data = nullptr;
  DWORD size = 0;
  if (FreeImage_SaveToMemory(format, image, memory, 0) &&
      FreeImage_AcquireMemory(memory, &data, &size)) {
    bytes.assign(reinterpret_cast<const char*>(data), size);
  }
  FreeImage_CloseMemory(memory);
  return bytes;
}

// A reader that is not FreeImage: Pillow for codestreams and ImageMagick for JP2 files, except
// that Pillow turns 16-bit samples near full scale into 0 (and loses a 16-bit alpha), and
// Debian's ImageMagick refuses sides over 16384 pixels.
test::DecodedImage ReadIndependently(const std::string& path, FREE_IMAGE_FORMAT format,
                                     unsigned depth, unsigned width, unsigned height) {
  const bool pillow = depth <= 32 && (format == FIF_J2K || std::max(width, height) > 16384);
  return pillow ? test::ReadWithPillow(path) : test::ReadWithImageMagick(path);
}

class Jpeg2000Sizes : public testing::TestWithParam<SizeCase> {};

TEST_P(Jpeg2000Sizes, ReadBackAtTheirSizeByThreeDecoders) {
  const SizeCase& c = GetParam();
  // Fewer than six resolution levels fit a side under 32 pixels; those images are kept whole.
  const bool lossless = std::min(c.width, c.height) < 32;
  test::TempFolder folder;
  for (const unsigned depth : c.depths) {
    FiImage source(MakeSource(c.width, c.height, depth));
    ASSERT_TRUE(source);
    const std::string expected = test::TopDownRgba(source.get());
    for (const Container& kind : kContainers) {
      SCOPED_TRACE(std::string(kind.extension) + " at " + std::to_string(depth) + " bits");
      const std::string path = folder / (std::string("out.") + kind.extension);
      std::string error;
      ASSERT_TRUE(kind.write(source.get(), path, error)) << error;

      FiImage back(FreeImage_Load(kind.format, path.c_str(), 0));
      ASSERT_TRUE(back);
      ASSERT_EQ(FreeImage_GetWidth(back.get()), c.width);
      ASSERT_EQ(FreeImage_GetHeight(back.get()), c.height);
      EXPECT_EQ(FreeImage_GetImageType(back.get()), FreeImage_GetImageType(source.get()));
      EXPECT_EQ(FreeImage_GetBPP(back.get()), depth);
      // Kept whole below 32 pixels a side; from there on FreeImage's 16:1 rate, byte for byte.
      if (lossless) {
        EXPECT_TRUE(SameRows(back.get(), source.get()));
      } else {
        EXPECT_TRUE(test::ReadFile(path) == FreeImageBytes(source.get(), kind.format));
      }

      // ImageMagick scales 16-bit samples to 8 bits with rounding, FreeImage without.
      const test::DecodedImage other =
          ReadIndependently(path, kind.format, depth, c.width, c.height);
      ASSERT_TRUE(other.ok) << other.error;
      ASSERT_EQ(other.width, c.width);
      ASSERT_EQ(other.height, c.height);
      const int scaling = depth > 32 ? 1 : 0;
      const std::string reference = lossless ? expected : test::TopDownRgba(back.get());
      EXPECT_LE(test::MaxByteDifference(other.rgba, reference), scaling);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Jpeg2000Writer, Jpeg2000Sizes, testing::ValuesIn(kSizes),
                         [](const auto& p) { return "Size" + std::string(p.param.name); });

// Where FreeImage writes the image, the file holds exactly its bytes; a second encoding holds
// the same bytes again.
TEST(Jpeg2000Writer, WritesFreeImagesBytesWhereFreeImageCan) {
  test::TempFolder folder;
  for (const auto& [width, height] : {std::pair{64u, 64u}, std::pair{640u, 480u}}) {
    for (const unsigned depth : kAllDepths) {
      FiImage source(MakeSource(width, height, depth));
      for (const Container& kind : kContainers) {
        SCOPED_TRACE(std::string(kind.extension) + " " + std::to_string(width) + "x" +
                     std::to_string(height) + " at " + std::to_string(depth) + " bits");
        const std::string theirs = FreeImageBytes(source.get(), kind.format);
        ASSERT_FALSE(theirs.empty());
        const std::string path = folder / (std::string("out.") + kind.extension);
        std::string error;
        ASSERT_TRUE(kind.write(source.get(), path, error)) << error;
        const std::string ours = test::ReadFile(path);
        EXPECT_EQ(ours.size(), theirs.size());
        EXPECT_TRUE(ours == theirs);

        std::vector<unsigned char> again;
        ASSERT_TRUE(EncodeJpeg2000(source.get(), kind.container, again, error)) << error;
        EXPECT_TRUE(std::string(again.begin(), again.end()) == ours);
      }
    }
  }
}

// What FreeImage's writer refuses, ours refuses too, with a reason and without a file.
TEST(Jpeg2000Writer, RefusesImagesItCannotHold) {
  FiImage colour(test::MakePatternImage(40, 40, 24));
  FiImage palette(FreeImage_ColorQuantize(colour.get(), FIQ_WUQUANT));
  FiImage packed(FreeImage_ConvertTo16Bits565(colour.get()));
  FiImage floats(FreeImage_ConvertToRGBF(colour.get()));
  test::TempFolder folder;
  for (FIBITMAP* image : {palette.get(), packed.get(), floats.get()}) {
    ASSERT_NE(image, nullptr);
    const std::string path = folder / "out.j2k";
    std::string error;
    EXPECT_FALSE(WriteJ2k(image, path, error));
    EXPECT_NE(error.find("JPEG-2000 takes"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(path));
  }
}

// The file is encoded in memory first, so a full disk fails the write at once with the system's
// words (OpenJPEG's own file stream would try the failed write again for ever).
TEST(Jpeg2000Writer, FailsOnAFullDiskWithTheSystemsWords) {
  FiImage source(MakeSource(300, 200, 24));
  for (const Container& kind : kContainers) {
    std::string error;
    EXPECT_FALSE(kind.write(source.get(), "/dev/full", error)) << kind.extension;
    EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace rk
