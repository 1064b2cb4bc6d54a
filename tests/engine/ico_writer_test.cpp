/*
 * Checks WriteIco by writing pattern images at 1, 4, 8, 16, 24 and 32 bits and inspecting the
 * file's header, single directory entry, DIB header and total size byte by byte. The same files
 * are then decoded by Pillow, by ImageMagick where it accepts the depth, and by FreeImage for
 * squares of 16 or more, and compared pixel by pixel with the source. Separate tests cover the
 * transparency mask, the inputs an icon cannot hold and the widening of a 5-6-5 image.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/fi_image.h"
#include "engine/writers/image_writers.h"
#include "tests/support/external_reader_support.h"
#include "tests/support/test_support.h"

namespace rk {
namespace {

// Assembles `size` little-endian bytes from the highest one down, so bytes 16 00 00 00 give 22; at
// throws if the file is shorter than the offset needs.
uint32_t LeAt(const std::string& bytes, size_t offset, size_t size) {
  uint32_t value = 0;
  for (size_t i = size; i-- > 0;)
    value = (value << 8) | static_cast<unsigned char>(bytes.at(offset + i));
  return value;
}

// The pattern image at `bpp` bits, made the way the depth stage makes icon depths.
FIBITMAP* MakeIconImage(unsigned width, unsigned height, unsigned bpp) {
  if (bpp == 32) return test::MakePatternImage(width, height, 32);
  FiImage rgb(test::MakePatternImage(width, height, 24));
  switch (bpp) {
    case 24:
      // release hands the pattern itself to the caller so that `rgb` does not free it; every other
      // branch returns a new image.
      return rgb.release();
    case 16:
      return FreeImage_ConvertTo16Bits555(rgb.get());
    case 8:
      return FreeImage_ColorQuantizeEx(rgb.get(), FIQ_WUQUANT, 256, 0, nullptr);
    case 4:
      return FreeImage_ConvertTo4Bits(rgb.get());
    case 1:
      return FreeImage_Dither(rgb.get(), FID_FS);
    default:
      return nullptr;
  }
}

struct IcoCase {
  unsigned width;
  unsigned height;
  unsigned bpp;
};

class IcoWriter : public testing::TestWithParam<IcoCase> {};

TEST_P(IcoWriter, WritesAnIconOtherReadersAccept) {
  const IcoCase& c = GetParam();
  FiImage image(MakeIconImage(c.width, c.height, c.bpp));
  ASSERT_TRUE(image);
  ASSERT_EQ(FreeImage_GetBPP(image.get()), c.bpp);
  test::TempFolder folder;
  const std::string path = folder / "icon.ico";
  std::string error;
  ASSERT_TRUE(WriteIco(image.get(), path, error)) << error;

  // Header, the one directory entry and the DIB header.
  const std::string bytes = test::ReadFile(path);
  // Rows are padded to 4 bytes: 100 pixels at 1 bit is (100 + 31) / 32 x 4 = 16 bytes, for colour
  // and mask rows alike. With a 2-entry palette of 8 bytes, 100 x 60 totals 22 + 40 + 8 + 32 x 60
  // = 1990 bytes.
  const uint32_t xorRow = ((c.width * c.bpp + 31) / 32) * 4;
  const uint32_t andRow = ((c.width + 31) / 32) * 4;
  const uint32_t palette = c.bpp <= 8 ? (1u << c.bpp) * 4 : 0;
  // The 22 bytes are the 6-byte header plus one 16-byte directory entry.
  ASSERT_EQ(bytes.size(), 22u + 40u + palette + (xorRow + andRow) * c.height);
  EXPECT_EQ(LeAt(bytes, 0, 2), 0u);
  EXPECT_EQ(LeAt(bytes, 2, 2), 1u);
  EXPECT_EQ(LeAt(bytes, 4, 2), 1u);
  // A side of 256 is stored as 0 in its byte.
  EXPECT_EQ(LeAt(bytes, 6, 1), c.width % 256);
  EXPECT_EQ(LeAt(bytes, 7, 1), c.height % 256);
  // The colour count is given only below 8 bits; at 8 bits and above it is 0.
  EXPECT_EQ(LeAt(bytes, 8, 1), c.bpp < 8 ? 1u << c.bpp : 0u);
  EXPECT_EQ(LeAt(bytes, 10, 2), 1u);
  EXPECT_EQ(LeAt(bytes, 12, 2), c.bpp);
  EXPECT_EQ(LeAt(bytes, 14, 4), bytes.size() - 22);
  EXPECT_EQ(LeAt(bytes, 18, 4), 22u);
  EXPECT_EQ(LeAt(bytes, 22, 4), 40u);
  EXPECT_EQ(LeAt(bytes, 26, 4), c.width);
  // The DIB height counts both the colour image and the mask, so it is twice the icon's height.
  EXPECT_EQ(LeAt(bytes, 30, 4), c.height * 2);

  // Every depth is compared pixel by pixel; 5-bit channels may be widened differently.
  const int tolerance = c.bpp == 16 ? 8 : 0;
  const std::string want = test::TopDownRgba(image.get());
  const test::DecodedImage pillow = test::ReadWithPillow(path);
  ASSERT_TRUE(pillow.ok) << pillow.error;
  EXPECT_EQ(pillow.width, c.width);
  EXPECT_EQ(pillow.height, c.height);
  ASSERT_EQ(pillow.rgba.size(), want.size());
  EXPECT_LE(test::MaxByteDifference(pillow.rgba, want), tolerance);

  // ImageMagick 6 takes every icon under 24 bits for a colour-mapped one and so cannot read
  // 16-bit icons, which carry no palette.
  if (c.bpp != 16) {
    const test::DecodedImage magick = test::ReadWithImageMagick(path);
    ASSERT_TRUE(magick.ok) << magick.error;
    EXPECT_EQ(magick.width, c.width);
    EXPECT_EQ(magick.height, c.height);
    EXPECT_EQ(test::MaxByteDifference(magick.rgba, want), 0);
  }

  // FreeImage reads squares of 16 to 256 only.
  if (c.width == c.height && c.width >= 16) {
    FiImage back(FreeImage_Load(FIF_ICO, path.c_str(), 0));
    ASSERT_TRUE(back);
    EXPECT_EQ(FreeImage_GetBPP(back.get()), c.bpp);
    EXPECT_EQ(test::MaxChannelDifference(image.get(), back.get()), 0);
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(IcoWriter, IcoWriter, testing::Values(
    IcoCase{100, 60, 1},  IcoCase{100, 60, 4},  IcoCase{100, 60, 8},
    IcoCase{100, 60, 16}, IcoCase{100, 60, 24}, IcoCase{100, 60, 32},
    IcoCase{1, 1, 1},     IcoCase{1, 1, 4},     IcoCase{1, 1, 8},
    IcoCase{1, 1, 16},    IcoCase{1, 1, 24},    IcoCase{1, 1, 32},
    IcoCase{128, 128, 1}, IcoCase{128, 128, 4}, IcoCase{128, 128, 8},
    IcoCase{128, 128, 16}, IcoCase{128, 128, 24}, IcoCase{128, 128, 32},
    IcoCase{256, 256, 32}, IcoCase{3, 200, 8}),
    [](const auto& p) {
      return std::to_string(p.param.width) + "x" + std::to_string(p.param.height) + "_" +
             std::to_string(p.param.bpp) + "bit";
    });
// clang-format on

TEST(IcoWriterMask, TransparentPixelsSetTheAndMask) {
  // 9 x 2: the right half of each row is fully transparent, one pixel is half transparent.
  FiImage image(FreeImage_Allocate(9, 2, 32));
  for (unsigned y = 0; y < 2; ++y) {
    BYTE* row = FreeImage_GetScanLine(image.get(), static_cast<int>(y));
    for (unsigned x = 0; x < 9; ++x) {
      row[x * 4 + FI_RGBA_RED] = 200;
      row[x * 4 + FI_RGBA_ALPHA] = x >= 5 ? 0 : (x == 0 ? 128 : 255);
    }
  }
  test::TempFolder folder;
  std::string error;
  ASSERT_TRUE(WriteIco(image.get(), folder / "mask.ico", error)) << error;
  const std::string bytes = test::ReadFile(folder / "mask.ico");
  // The mask follows 22 + 40 header bytes and 9 x 4 x 2 = 72 colour bytes. Each mask row is 9 bits
  // padded to 4 bytes, 8 bytes in all.
  const size_t mask = 22 + 40 + 9 * 4 * 2;
  ASSERT_EQ(bytes.size(), mask + 8);
  for (size_t row = 0; row < 2; ++row) {
    // Bits run from the high end, so x 5 to 7 set the low three bits (0x07), x 8 sets the top bit
    // of the next byte, and the half-transparent x 0 stays clear.
    EXPECT_EQ(static_cast<unsigned char>(bytes[mask + row * 4]), 0x07u);      // x 5..7
    EXPECT_EQ(static_cast<unsigned char>(bytes[mask + row * 4 + 1]), 0x80u);  // x 8
    EXPECT_EQ(bytes.substr(mask + row * 4 + 2, 2), std::string(2, '\0'));
  }
}

TEST(IcoWriterErrors, RefusesWhatAnIconCannotHold) {
  test::TempFolder folder;
  // 257 wide and 300 high exceed 256 a side; the 48-bit FIT_RGB16 image and a null image must fail
  // with a reason too.
  FiImage tooWide(test::MakePatternImage(257, 16, 24));
  FiImage tooHigh(test::MakePatternImage(16, 300, 32));
  FiImage wide(FreeImage_AllocateT(FIT_RGB16, 16, 16, 48));
  std::string error;
  for (FIBITMAP* image :
       {tooWide.get(), tooHigh.get(), wide.get(), static_cast<FIBITMAP*>(nullptr)}) {
    error.clear();
    EXPECT_FALSE(WriteIco(image, folder / "x.ico", error));
    EXPECT_FALSE(error.empty());
  }
}

TEST(IcoWriterDepth, WidensA565ImageTo555) {
  FiImage rgb(test::MakePatternImage(16, 16, 24));
  FiImage image(FreeImage_ConvertTo16Bits565(rgb.get()));
  test::TempFolder folder;
  std::string error;
  ASSERT_TRUE(WriteIco(image.get(), folder / "565.ico", error)) << error;
  FiImage back(FreeImage_Load(FIF_ICO, (folder / "565.ico").c_str(), 0));
  ASSERT_TRUE(back);
  // Converting to 5-bit channels rounds each one in steps of 8, so the read-back may differ from
  // the 24-bit original by up to 8.
  const int difference = test::MaxChannelDifference(rgb.get(), back.get());
  EXPECT_GE(difference, 0);
  EXPECT_LE(difference, 8);
}

}  // namespace
}  // namespace rk
