#include <FreeImage.h>
#include <gtest/gtest.h>
#include <squish.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "engine/fi_image.h"
#include "engine/pipeline.h"
#include "engine/writers/image_writers.h"
#include "tests/support/external_reader_support.h"
#include "tests/support/test_support.h"

namespace rk {
namespace {

constexpr size_t kFileHeader = 128;  // "DDS " and the 124-byte surface description

uint32_t Le32(const std::string& bytes, size_t offset) {
  uint32_t value = 0;
  for (size_t i = 4; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[offset + i]);
  return value;
}

// A triangle wave over 0..255: smooth everywhere, so that a 4 x 4 block holds a few nearby
// colours whatever the image size, and a flipped or shifted image is far off.
uint8_t Wave(unsigned v) {
  v %= 510;
  return static_cast<uint8_t>(v < 256 ? v : 510 - v);
}

enum class Kind { kRgb, kTranslucent, kOpaqueRgba, kGrey, kColourMapped };

struct KindCase {
  const char* name;
  Kind kind;
  const char* fourCc;
  int colourMax;      // largest colour difference read back
  double colourMean;  // mean colour difference read back
  int alphaMax;       // largest alpha difference read back
};

// DXT stores each 4 x 4 block as two 5-6-5 end points and two colours between them; DXT5 adds
// eight alpha levels between two end points per block. On these smooth pictures the encoder
// stays within 16 of each colour sample, 3.4 on average, and within 1 of alpha.
// clang-format off
const KindCase kKinds[] = {
    // name            kind                 code    colour max  mean  alpha max
    {"rgb",            Kind::kRgb,          "DXT1", 20,         4,    0},
    {"translucent",    Kind::kTranslucent,  "DXT5", 20,         4,    2},
    {"opaque_rgba",    Kind::kOpaqueRgba,   "DXT1", 20,         4,    0},
    {"grey",           Kind::kGrey,         "DXT1", 20,         4,    0},
    {"colour_mapped",  Kind::kColourMapped, "DXT1", 20,         4,    0},
};
// clang-format on

FiImage MakeImage(Kind kind, unsigned width, unsigned height) {
  const bool eightBit = kind == Kind::kGrey || kind == Kind::kColourMapped;
  const unsigned bpp = eightBit ? 8 : kind == Kind::kRgb ? 24 : 32;
  FiImage image(
      FreeImage_Allocate(static_cast<int>(width), static_cast<int>(height), static_cast<int>(bpp)));
  if (eightBit) {
    RGBQUAD* palette = FreeImage_GetPalette(image.get());
    for (unsigned i = 0; i < 256; ++i) {
      const bool grey = kind == Kind::kGrey;
      palette[i].rgbRed = static_cast<BYTE>(i);
      palette[i].rgbGreen = grey ? static_cast<BYTE>(i) : static_cast<BYTE>(255 - i);
      palette[i].rgbBlue = grey ? static_cast<BYTE>(i) : Wave(i + 90);
    }
  }
  for (unsigned y = 0; y < height; ++y) {
    BYTE* row = FreeImage_GetScanLine(image.get(), static_cast<int>(height - 1 - y));
    for (unsigned x = 0; x < width; ++x) {
      if (eightBit) {
        row[x] = Wave(x * 6 + y * 3 + 20);
        continue;
      }
      BYTE* pixel = row + x * (bpp / 8);
      pixel[FI_RGBA_RED] = Wave(x * 6);
      pixel[FI_RGBA_GREEN] = Wave(y * 6 + 40);
      pixel[FI_RGBA_BLUE] = Wave((x + y) * 3 + 90);
      if (bpp == 32) {
        pixel[FI_RGBA_ALPHA] = kind == Kind::kOpaqueRgba ? 255 : Wave(x * 4 + y * 2 + 30);
      }
    }
  }
  return image;
}

struct Size {
  unsigned width;
  unsigned height;
  unsigned levels;  // down to 1 x 1, each side halved rounding down
};

void PrintTo(const Size& size, std::ostream* out) { *out << size.width << "x" << size.height; }
void PrintTo(const KindCase& c, std::ostream* out) { *out << c.name; }

const Size kSizes[] = {{1, 1, 1},     {2, 2, 2},    {3, 3, 2},     {4, 4, 3},
                       {5, 7, 3},     {15, 17, 5},  {63, 65, 7},   {182, 183, 8},
                       {115, 180, 8}, {67, 253, 8}, {256, 256, 9}, {1, 300, 9}};

// Bytes of all levels' blocks: each level a whole number of 4 x 4 blocks.
size_t BlockBytes(unsigned width, unsigned height, size_t blockSize) {
  size_t total = 0;
  for (;;) {
    total += size_t{(width + 3) / 4} * ((height + 3) / 4) * blockSize;
    if (width == 1 && height == 1) return total;
    width = std::max(1u, width / 2);
    height = std::max(1u, height / 2);
  }
}

struct Differences {
  int colourMax = 0;
  double colourMean = 0;
  int alphaMax = 0;
};

// Per-channel differences of two top-down RGBA buffers of the same size.
Differences Compare(const std::string& got, const std::string& want) {
  Differences d;
  double sum = 0;
  for (size_t i = 0; i < want.size(); ++i) {
    const int diff =
        std::abs(static_cast<unsigned char>(got[i]) - static_cast<unsigned char>(want[i]));
    if (i % 4 == 3) {
      d.alphaMax = std::max(d.alphaMax, diff);
    } else {
      d.colourMax = std::max(d.colourMax, diff);
      sum += diff;
    }
  }
  d.colourMean = want.empty() ? 0 : sum / static_cast<double>(want.size() / 4 * 3);
  return d;
}

class DdsWriterTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { InitialiseImageLibraries(); }
  test::TempFolder folder_;
};

class DdsSizesAndKinds : public DdsWriterTest,
                         public testing::WithParamInterface<std::tuple<Size, KindCase>> {};

TEST_P(DdsSizesAndKinds, HoldEveryLevelAndReadBackClose) {
  const auto& [size, c] = GetParam();
  FiImage source = MakeImage(c.kind, size.width, size.height);
  ASSERT_TRUE(source);
  const std::string path = folder_ / "out.dds";
  std::string error;
  ASSERT_TRUE(WriteDds(source.get(), path, error)) << error;
  EXPECT_TRUE(error.empty());

  const std::string bytes = test::ReadFile(path);
  ASSERT_GE(bytes.size(), kFileHeader);
  EXPECT_EQ(bytes.substr(0, 4), "DDS ");
  EXPECT_EQ(Le32(bytes, 4), 124u);
  EXPECT_EQ(Le32(bytes, 8), 0xA1007u);  // caps, height, width, pixel format, levels, linear size
  EXPECT_EQ(Le32(bytes, 12), size.height);
  EXPECT_EQ(Le32(bytes, 16), size.width);
  EXPECT_EQ(Le32(bytes, 28), size.levels);
  EXPECT_EQ(bytes.substr(84, 4), c.fourCc);
  const size_t blockSize = std::string(c.fourCc) == "DXT1" ? 8 : 16;
  EXPECT_EQ(Le32(bytes, 20),
            BlockBytes(size.width, size.height, blockSize) -
                (size.levels > 1 ? BlockBytes(std::max(1u, size.width / 2),
                                              std::max(1u, size.height / 2), blockSize)
                                 : 0));
  const uint32_t mipmapCaps = 0x400008;
  EXPECT_EQ(Le32(bytes, 108), 0x1000u | (size.levels > 1 ? mipmapCaps : 0));
  EXPECT_EQ(bytes.size(), kFileHeader + BlockBytes(size.width, size.height, blockSize));

  const std::string want = test::TopDownRgba(source.get());
  for (const auto& reader : {&test::ReadWithImageMagick, &test::ReadWithPillow}) {
    const test::DecodedImage back = reader(path);
    ASSERT_TRUE(back.ok) << back.error;
    ASSERT_EQ(back.width, size.width);
    ASSERT_EQ(back.height, size.height);
    const Differences d = Compare(back.rgba, want);
    EXPECT_LE(d.colourMax, c.colourMax);
    EXPECT_LE(d.colourMean, c.colourMean);
    EXPECT_LE(d.alphaMax, c.alphaMax);
  }
}

INSTANTIATE_TEST_SUITE_P(Dds, DdsSizesAndKinds,
                         testing::Combine(testing::ValuesIn(kSizes), testing::ValuesIn(kKinds)),
                         [](const auto& p) {
                           const Size& size = std::get<0>(p.param);
                           return std::to_string(size.width) + "x" + std::to_string(size.height) +
                                  "_" + std::get<1>(p.param).name;
                         });

// The level below a one-pixel checkerboard of two colours is their mean everywhere: each pixel
// stands for a 2 x 2 box, not for one of its pixels. The chain is decoded from the file.
TEST_F(DdsWriterTest, EachLevelAveragesTheOneAbove) {
  constexpr unsigned kSide = 8;
  FiImage source(FreeImage_Allocate(kSide, kSide, 32));
  for (unsigned y = 0; y < kSide; ++y) {
    BYTE* row = FreeImage_GetScanLine(source.get(), static_cast<int>(y));
    for (unsigned x = 0; x < kSide; ++x) {
      const bool odd = (x + y) % 2 == 1;
      row[x * 4 + FI_RGBA_RED] = odd ? 0 : 240;
      row[x * 4 + FI_RGBA_GREEN] = 64;
      row[x * 4 + FI_RGBA_BLUE] = odd ? 200 : 0;
      row[x * 4 + FI_RGBA_ALPHA] = odd ? 40 : 200;
    }
  }
  const std::string path = folder_ / "checker.dds";
  std::string error;
  ASSERT_TRUE(WriteDds(source.get(), path, error)) << error;
  const std::string bytes = test::ReadFile(path);
  ASSERT_EQ(bytes.size(), kFileHeader + BlockBytes(kSide, kSide, 16));

  size_t offset = kFileHeader + 4 * 16;  // past the full-size level's four blocks
  for (unsigned side = kSide / 2; side >= 1; side /= 2) {
    SCOPED_TRACE(side);
    squish::u8 rgba[16 * 4];
    squish::Decompress(rgba, bytes.data() + offset, squish::kDxt5);
    offset += 16;
    // One block per level from here; its pixels beyond the level's side are not part of it.
    for (unsigned i = 0; i < side * side && i < 16; ++i) {
      const unsigned pixel = (i / side) * 4 + i % side;
      EXPECT_NEAR(rgba[pixel * 4 + 0], 120, 4);  // 5 bits of red
      EXPECT_NEAR(rgba[pixel * 4 + 1], 64, 2);   // 6 bits of green
      EXPECT_NEAR(rgba[pixel * 4 + 2], 100, 4);
      EXPECT_EQ(rgba[pixel * 4 + 3], 120);  // a flat alpha block is exact
    }
  }
  EXPECT_EQ(offset, bytes.size());
}

// The top four rows red and the bottom four blue, so that a file written upside down shows at
// once, even through 4 x 4 blocks.
TEST_F(DdsWriterTest, KeepsTheTopRowOnTop) {
  constexpr unsigned kWidth = 40;
  constexpr unsigned kHeight = 24;
  for (const unsigned bpp : {24u, 32u}) {
    SCOPED_TRACE(bpp);
    FiImage source(test::MakePatternImage(kWidth, kHeight, bpp));
    for (unsigned y = 0; y < 4; ++y) {
      BYTE* bottom = FreeImage_GetScanLine(source.get(), static_cast<int>(y));
      BYTE* top = FreeImage_GetScanLine(source.get(), static_cast<int>(kHeight - 1 - y));
      for (unsigned x = 0; x < kWidth; ++x) {
        BYTE* b = bottom + x * (bpp / 8);
        BYTE* t = top + x * (bpp / 8);
        t[FI_RGBA_RED] = 255, t[FI_RGBA_GREEN] = 0, t[FI_RGBA_BLUE] = 0;
        b[FI_RGBA_RED] = 0, b[FI_RGBA_GREEN] = 0, b[FI_RGBA_BLUE] = 255;
      }
    }
    const std::string path = folder_ / "marked.dds";
    std::string error;
    ASSERT_TRUE(WriteDds(source.get(), path, error)) << error;
    const test::DecodedImage back = test::ReadWithImageMagick(path);
    ASSERT_TRUE(back.ok) << back.error;
    ASSERT_EQ(back.rgba.size(), size_t{kWidth} * kHeight * 4);
    const auto pixel = [&](unsigned row, unsigned channel) {
      return static_cast<unsigned char>(back.rgba[(row * kWidth + 1) * 4 + channel]);
    };
    EXPECT_GT(pixel(0, 0), 200);
    EXPECT_LT(pixel(0, 2), 60);
    EXPECT_GT(pixel(kHeight - 1, 2), 200);
    EXPECT_LT(pixel(kHeight - 1, 0), 60);
  }
}

// --verify compares the file with a second encoding, and partial blocks at the edges must not
// pick up whatever memory held. The blocks of one level may be shared out among threads: the
// bytes are the same however many (here bands of several threads' rows, and a last band that
// not every thread gets rows of).
TEST_F(DdsWriterTest, TheSameImageGivesTheSameBytes) {
  FiImage source = MakeImage(Kind::kTranslucent, 182, 701);
  std::string error;
  ASSERT_TRUE(WriteDds(source.get(), folder_ / "first.dds", error)) << error;
  const std::string first = test::ReadFile(folder_ / "first.dds");
  for (const int threads : {1, 2, 3, 8}) {
    SCOPED_TRACE(threads);
    gPipelineOptions.encoderThreads = threads;
    ASSERT_TRUE(WriteDds(source.get(), folder_ / "again.dds", error)) << error;
    EXPECT_EQ(test::ReadFile(folder_ / "again.dds"), first);
  }
  gPipelineOptions.encoderThreads = 1;
}

TEST_F(DdsWriterTest, FailsWithTheSystemsReason) {
  FiImage source = MakeImage(Kind::kRgb, 8, 8);
  std::string error;
  EXPECT_FALSE(WriteDds(source.get(), folder_ / "missing/sub/x.dds", error));
  EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
  EXPECT_FALSE(WriteDds(nullptr, folder_ / "x.dds", error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace rk
