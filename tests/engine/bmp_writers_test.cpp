/*
 * Tests the two 8-bit BMP writers by checking the bytes they write and by reading the files back.
 * WriteExactColorTableBmp must store only the palette entries in use, plain or RLE8 according to
 * the global bmpCompression setting; its header fields are read at fixed offsets through the
 * little-endian helpers U32At and U16At. WriteRle8Bmp is run on a fixture with many kinds of run,
 * and FreeImage, Pillow and ImageMagick must all decode the result exactly. MakeIndexedImage
 * builds every source over the same 256-colour palette, and ExpectSameIndices compares decoded
 * indices.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "engine/fi_image.h"
#include "engine/writers/image_writers.h"
#include "settings/app_settings.h"
#include "tests/support/external_reader_support.h"
#include "tests/support/test_support.h"

namespace rk {
namespace {

uint32_t U32At(const std::string& bytes, size_t offset) {
  uint32_t value = 0;
  // i takes the values 3, 2, 1 and 0, so the byte at offset+3 ends up most significant, which is
  // little-endian as in BMP headers. For example, bytes 5E 00 00 00 give 94. bytes.at throws if
  // the read runs past the end.
  for (size_t i = 4; i-- > 0;)
    value = (value << 8) | static_cast<unsigned char>(bytes.at(offset + i));
  return value;
}

uint16_t U16At(const std::string& bytes, size_t offset) {
  // The low byte comes first: bytes 08 00 give 8.
  return static_cast<uint16_t>(static_cast<unsigned char>(bytes.at(offset)) |
                               (static_cast<unsigned char>(bytes.at(offset + 1)) << 8));
}

// An 8-bit image with a full 256-entry palette of distinct colours; `index(x, y)` picks the
// pixels.
template <typename IndexFn>
FIBITMAP* MakeIndexedImage(unsigned width, unsigned height, IndexFn index) {
  // Red alone equals i, so all 256 entries differ and a wrong index also shows as a colour change.
  // The value from `index` is cut to a BYTE. The caller owns the returned bitmap.
  FIBITMAP* image = FreeImage_Allocate(static_cast<int>(width), static_cast<int>(height), 8);
  RGBQUAD* palette = FreeImage_GetPalette(image);
  for (unsigned i = 0; i < 256; ++i) {
    palette[i].rgbRed = static_cast<BYTE>(i);
    palette[i].rgbGreen = static_cast<BYTE>((i * 7) % 256);
    palette[i].rgbBlue = static_cast<BYTE>(255 - i);
  }
  for (unsigned y = 0; y < height; ++y) {
    BYTE* row = FreeImage_GetScanLine(image, static_cast<int>(y));
    for (unsigned x = 0; x < width; ++x) row[x] = static_cast<BYTE>(index(x, y));
  }
  return image;
}

// Compares raw palette indices, not colours. An ASSERT failure here ends only this helper, and the
// calling test goes on.
void ExpectSameIndices(FIBITMAP* a, FIBITMAP* b) {
  ASSERT_EQ(FreeImage_GetBPP(b), 8u);
  ASSERT_EQ(FreeImage_GetWidth(a), FreeImage_GetWidth(b));
  ASSERT_EQ(FreeImage_GetHeight(a), FreeImage_GetHeight(b));
  for (unsigned y = 0; y < FreeImage_GetHeight(a); ++y) {
    const BYTE* ra = FreeImage_GetScanLine(a, static_cast<int>(y));
    const BYTE* rb = FreeImage_GetScanLine(b, static_cast<int>(y));
    for (unsigned x = 0; x < FreeImage_GetWidth(a); ++x) {
      ASSERT_EQ(ra[x], rb[x]) << "at " << x << "," << y;
    }
  }
}

// ---- Exact colour table --------------------------------------------------------------------

struct ExactCase {
  const char* name;
  // The value put in gSettings.output.bmpCompression; the third case shows that 2 still gives
  // uncompressed output.
  int32_t compressionSetting;
  // The biCompression value expected at offset 30: 0 for plain, 1 for RLE8.
  uint32_t wantCompression;
};

class ExactColorTableBmp : public testing::TestWithParam<ExactCase> {};

TEST_P(ExactColorTableBmp, StoresOnlyTheUsedEntries) {
  const ExactCase& c = GetParam();
  // Settings are global, so they are reset first, keeping earlier tests from changing the outcome.
  SetDefaultSettings(gSettings, false);
  gSettings.output.bmpCompression = c.compressionSetting;
  // Indices 0..9 in runs and single pixels, on an odd width.
  FiImage image(MakeIndexedImage(
      37, 21, [](unsigned x, unsigned y) { return x < 12 ? (y % 10) : (x * 3 + y) % 10; }));
  test::TempFolder folder;
  const std::string path = folder / "exact.bmp";
  std::string error;
  ASSERT_TRUE(WriteExactColorTableBmp(image.get(), path, error)) << error;

  const std::string bytes = test::ReadFile(path);
  ASSERT_GE(bytes.size(), 94u);
  EXPECT_EQ(bytes.substr(0, 2), "BM");
  EXPECT_EQ(U32At(bytes, 2), bytes.size());  // bfSize
  EXPECT_EQ(U32At(bytes, 10), 94u);          // pixel data offset: 54 + 10 * 4
  // Offsets 14, 28, 30, 34, 46 and 50 hold the info header's size, bit count, compression, image
  // size, colours used and colours important.
  EXPECT_EQ(U32At(bytes, 14), 40u);
  EXPECT_EQ(U16At(bytes, 28), 8u);
  EXPECT_EQ(U32At(bytes, 30), c.wantCompression);
  EXPECT_EQ(U32At(bytes, 34), bytes.size() - 94);  // biSizeImage
  EXPECT_EQ(U32At(bytes, 46), 10u);                // biClrUsed
  EXPECT_EQ(U32At(bytes, 50), 10u);                // biClrImportant
  const RGBQUAD* palette = FreeImage_GetPalette(image.get());
  // Each entry is stored as blue, green, red and then one reserved byte, so entry i starts at 54 +
  // 4i.
  for (unsigned i = 0; i < 10; ++i) {
    EXPECT_EQ(static_cast<unsigned char>(bytes[54 + 4 * i]), palette[i].rgbBlue);
    EXPECT_EQ(static_cast<unsigned char>(bytes[54 + 4 * i + 1]), palette[i].rgbGreen);
    EXPECT_EQ(static_cast<unsigned char>(bytes[54 + 4 * i + 2]), palette[i].rgbRed);
  }
  // Plain rows are padded to a multiple of four bytes: 37 becomes 40, and 21 rows give 840 bytes
  // after the 94-byte start.
  if (c.wantCompression == 0) {
    EXPECT_EQ(bytes.size(), 94u + 40u * 21u);  // rows of 37 -> 40
  }

  // FreeImage must read back the same indices, and since both palettes map them, there must be no
  // colour difference either.
  FiImage back(FreeImage_Load(FIF_BMP, path.c_str(), 0));
  ASSERT_TRUE(back);
  ExpectSameIndices(image.get(), back.get());
  EXPECT_EQ(test::MaxChannelDifference(image.get(), back.get()), 0);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(BmpWriters, ExactColorTableBmp, testing::Values(
    ExactCase{"plain",               0, 0},
    ExactCase{"rle8",                1, 1},
    ExactCase{"stored_2_stays_plain", 2, 0}),
    [](const auto& p) { return std::string(p.param.name); });
// clang-format on

TEST(BmpWriters, ExactColorTableWithOneUsedEntry) {
  SetDefaultSettings(gSettings, false);
  FiImage image(MakeIndexedImage(5, 3, [](unsigned, unsigned) { return 0u; }));
  test::TempFolder folder;
  std::string error;
  ASSERT_TRUE(WriteExactColorTableBmp(image.get(), folder / "one.bmp", error)) << error;
  const std::string bytes = test::ReadFile(folder / "one.bmp");
  // With one used entry the pixels start at 54 + 4 = 58, and one colour is counted.
  EXPECT_EQ(U32At(bytes, 10), 58u);
  EXPECT_EQ(U32At(bytes, 46), 1u);
}

// Both writers refuse with a message: a 24-bit image for the exact table and a null bitmap for
// RLE8.
TEST(BmpWriters, RefuseImagesThatAreNotEightBitPalettes) {
  FiImage rgb(test::MakePatternImage(8, 8, 24));
  test::TempFolder folder;
  std::string error;
  EXPECT_FALSE(WriteExactColorTableBmp(rgb.get(), folder / "a.bmp", error));
  EXPECT_FALSE(error.empty());
  error.clear();
  EXPECT_FALSE(WriteRle8Bmp(nullptr, folder / "b.bmp", error));
  EXPECT_FALSE(error.empty());
}

TEST(BmpWriters, ReportAFileThatCannotBeCreated) {
  FiImage image(MakeIndexedImage(4, 4, [](unsigned x, unsigned) { return x; }));
  test::TempFolder folder;
  std::string error;
  // The folder missing/ is never created, so the file cannot be opened; the writer returns false
  // and fills `error`.
  EXPECT_FALSE(WriteRle8Bmp(image.get(), folder / "missing/x.bmp", error));
  EXPECT_FALSE(error.empty());
}

// ---- RLE8 ----------------------------------------------------------------------------------

// Rows that exercise every kind of run: a run longer than 255, noise, pairs, short absolute
// runs of odd and even length, and single pixels between runs; odd width.
FIBITMAP* MakeRleFixture() {
  // The fixed seed 7 makes the noise rows the same on every run. noise is static, so the
  // captureless lambda below can read it.
  std::mt19937 random(7);
  std::uniform_int_distribution<unsigned> byte(0, 255);
  constexpr unsigned kWidth = 601;
  constexpr unsigned kHeight = 24;
  static unsigned noise[kHeight][kWidth];
  for (auto& row : noise) {
    for (unsigned& value : row) value = byte(random);
  }
  return MakeIndexedImage(kWidth, kHeight, [](unsigned x, unsigned y) -> unsigned {
    // Rows cycle through six patterns by y % 6, so each pattern appears four times in the 24 rows.
    switch (y % 6) {
      case 0:
        return 17;  // one long run over the whole row
      case 1:
        return noise[y][x];  // incompressible
      case 2:
        return (x / 2) % 256;  // pairs only
      case 3:
        return x % 7 < 3 ? x % 256 : 200;  // 3 literals, then a run of 4
      case 4:
        return (x % 300 < 290) ? 5 : noise[y][x];  // run, short noise, run
      default:
        return x == 300 ? 1 : (x < 300 ? 2 : 3);  // single pixel between two runs
    }
  });
}

TEST(BmpWriters, Rle8IsReadBackByThreeDecoders) {
  FiImage image(MakeRleFixture());
  test::TempFolder folder;
  const std::string path = folder / "rle.bmp";
  std::string error;
  ASSERT_TRUE(WriteRle8Bmp(image.get(), path, error)) << error;

  const std::string bytes = test::ReadFile(path);
  const uint32_t offset = U32At(bytes, 10);
  // The RLE writer keeps the whole 256-entry palette: 54 + 1024 = 1078.
  EXPECT_EQ(offset, 54u + 256u * 4u);
  EXPECT_EQ(U32At(bytes, 2), bytes.size());
  EXPECT_EQ(U32At(bytes, 30), 1u);  // BI_RLE8
  EXPECT_EQ(U32At(bytes, 34), bytes.size() - offset);
  EXPECT_EQ(bytes.substr(bytes.size() - 2), std::string("\0\1", 2));  // end of bitmap
  // RLE8 codes stay word-aligned, so the file size is even. Below, 604 × 24 = 14496 is the padded
  // size of the uncompressed rows, which the RLE data must stay under.
  EXPECT_EQ(bytes.size() % 2, 0u);
  // The rows with long runs must actually shrink the file.
  EXPECT_LT(bytes.size() - offset, 604u * 24u);

  FiImage back(FreeImage_Load(FIF_BMP, path.c_str(), 0));
  ASSERT_TRUE(back) << "FreeImage cannot read it";
  ExpectSameIndices(image.get(), back.get());

  // The other two decoders return top-down RGBA, so the source is put into the same layout and
  // every byte must match.
  const std::string want = test::TopDownRgba(image.get());
  for (const auto& [reader, decoded] :
       {std::pair{"Pillow", test::ReadWithPillow(path)},
        std::pair{"ImageMagick", test::ReadWithImageMagick(path)}}) {
    ASSERT_TRUE(decoded.ok) << reader << ": " << decoded.error;
    EXPECT_EQ(decoded.width, 601u) << reader;
    EXPECT_EQ(decoded.height, 24u) << reader;
    EXPECT_EQ(test::MaxByteDifference(decoded.rgba, want), 0) << reader;
  }
}

}  // namespace
}  // namespace rk
