/*
 * Tests three image writers that take a bitmap, a path and an error string: psd, ppm and xpm.
 * Synthetic bitmaps from MakeImage and DistinctColours are written to a per-test temporary folder.
 * They are then read back through FreeImage, ImageMagick and Pillow and compared exactly against a
 * FreeImage conversion of the source. Further tests pin the psd header layout, require the ppm and
 * xpm files to equal FreeImage's own saved bytes, and check that failures leave a reason in the
 * error string. The fixture initialises the image libraries once per suite, before any writer
 * runs.
 */
#include <FreeImage.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>

#include "engine/fi_image.h"
#include "engine/pipeline.h"
#include "engine/writers/image_writers.h"
#include "tests/support/external_reader_support.h"
#include "tests/support/test_support.h"

namespace rk {
namespace {

using Writer = bool (*)(FIBITMAP*, const std::string&, std::string&);

// A well-mixed 32-bit value for pixel (x, y) and a stream number, so that neighbouring pixels
// differ and colour counts are known.
uint32_t Mix(unsigned x, unsigned y, unsigned stream) {
  // The multiplications bind tighter than the XORs, so three products are combined; unsigned
  // arithmetic wraps modulo 2^32, and each stream number gives an unrelated sequence for the same
  // pixels.
  uint32_t v = x * 0x9E3779B1u ^ (y + 1) * 0x85EBCA77u ^ (stream + 1) * 0xC2B2AE3Du;
  // The shift, multiply and shift spread the high bits into the low bytes, so pixels one apart in
  // x or y get unrelated colours.
  v ^= v >> 15;
  v *= 0x2C1B3C6Du;
  v ^= v >> 12;
  return v;
}

enum class Kind { kRgb, kRgba, kGrey, kPalette };

// 24-bit colour, 32-bit colour with every alpha from 0 to 255, 8-bit grey ramp, 8-bit colour map.
FiImage MakeImage(Kind kind, unsigned width, unsigned height) {
  // Grey and palette images are both 8-bit; they differ only in the palette filled below.
  const unsigned depth = kind == Kind::kRgb ? 24 : kind == Kind::kRgba ? 32 : 8;
  FiImage image(FreeImage_Allocate(static_cast<int>(width), static_cast<int>(height),
                                   static_cast<int>(depth), FI_RGBA_RED_MASK, FI_RGBA_GREEN_MASK,
                                   FI_RGBA_BLUE_MASK));
  // For grey, i * 0x010101 puts i into all three channels, e.g. i = 5 gives 0x050505; the colour
  // map instead uses stream 7, so its entries are unrelated to the pixel stream 0.
  if (depth == 8) {
    RGBQUAD* palette = FreeImage_GetPalette(image.get());
    for (unsigned i = 0; i < 256; ++i) {
      const uint32_t c = kind == Kind::kGrey ? i * 0x010101u : Mix(i, 0, 7);
      palette[i].rgbRed = static_cast<BYTE>(c >> 16);
      palette[i].rgbGreen = static_cast<BYTE>(c >> 8);
      palette[i].rgbBlue = static_cast<BYTE>(c);
    }
  }
  for (unsigned y = 0; y < height; ++y) {
    BYTE* pixel = FreeImage_GetScanLine(image.get(), static_cast<int>(y));
    // The pixel pointer advances by 3, 4 or 1 bytes to match the depth.
    for (unsigned x = 0; x < width; ++x, pixel += depth / 8) {
      const uint32_t c = Mix(x, y, 0);
      // An 8-bit pixel stores the top byte of the mixed value as a palette index.
      if (depth == 8) {
        *pixel = static_cast<BYTE>(c >> 24);
        continue;
      }
      // FI_RGBA_RED and its siblings give each channel's byte offset in FreeImage's pixel layout,
      // so the channels land correctly on either byte order.
      pixel[FI_RGBA_RED] = static_cast<BYTE>(c >> 16);
      pixel[FI_RGBA_GREEN] = static_cast<BYTE>(c >> 8);
      pixel[FI_RGBA_BLUE] = static_cast<BYTE>(c);
      // Multiplying the pixel number by the odd 37 modulo 256 gives 256 different alphas for any
      // 256 consecutive pixels, e.g. pixel 7 gets 259 % 256 = 3; the 255x256 size therefore covers
      // every alpha.
      if (depth == 32) pixel[FI_RGBA_ALPHA] = static_cast<BYTE>((x + y * width) * 37 % 256);
    }
  }
  return image;
}

// An image whose pixels are `colours` distinct colours, then the first colour again.
FiImage DistinctColours(unsigned width, unsigned height, unsigned colours) {
  FiImage image(FreeImage_Allocate(static_cast<int>(width), static_cast<int>(height), 24));
  // The pixel number n runs on across rows; pixels at or past `colours` take n = 0, so the image
  // holds exactly `colours` colours when it has at least that many pixels.
  unsigned n = 0;
  for (unsigned y = 0; y < height; ++y) {
    BYTE* pixel = FreeImage_GetScanLine(image.get(), static_cast<int>(y));
    for (unsigned x = 0; x < width; ++x, pixel += 3, ++n) {
      // An odd multiplier maps distinct 24-bit numbers to distinct 24-bit colours.
      const uint32_t c = (n < colours ? n : 0) * 0x9E3779B1u & 0xFFFFFFu;
      pixel[FI_RGBA_RED] = static_cast<BYTE>(c >> 16);
      pixel[FI_RGBA_GREEN] = static_cast<BYTE>(c >> 8);
      pixel[FI_RGBA_BLUE] = static_cast<BYTE>(c);
    }
  }
  return image;
}

std::string FreeImageBytes(FIBITMAP* image, FREE_IMAGE_FORMAT format) {
  FIMEMORY* memory = FreeImage_OpenMemory();
  std::string bytes;
  // Flags 0 ask for each format's default options; if the save fails, the result stays empty.
  if (FreeImage_SaveToMemory(format, image, memory, 0)) {
    BYTE* data = nullptr;
    DWORD size = 0;
    FreeImage_AcquireMemory(memory, &data, &size);
    // The acquired pointer belongs to the memory stream, so the bytes are copied into the string
    // before the stream is closed.
    bytes.assign(reinterpret_cast<const char*>(data), size);
  }
  FreeImage_CloseMemory(memory);
  return bytes;
}

// The number of characters per pixel of an xpm file, from its values line.
int XpmCharactersPerPixel(const std::string& bytes) {
  // The values line is the first quoted line after the comment that names chars_per_pixel; the
  // offset of 4 skips the comment end, the newline and the opening quote.
  const size_t line = bytes.find("*/\n\"", bytes.find("chars_per_pixel"));
  const size_t end = bytes.find('"', line + 4);
  const std::string values = bytes.substr(line + 4, end - line - 4);
  // The values line holds width, height, colour count and characters per pixel, so the last number
  // is taken; e.g. "92 1 92 2" gives 2.
  return std::stoi(values.substr(values.rfind(' ') + 1));
}

class SimpleWriters : public testing::Test {
 protected:
  // Runs once before the first test of every suite derived from this fixture, so each writer finds
  // the libraries ready.
  static void SetUpTestSuite() { InitialiseImageLibraries(); }
  test::TempFolder folder_;
};

struct WriterCase {
  const char* name;
  Writer write;
  const char* extension;
  FREE_IMAGE_FORMAT format;
  // It decides whether the expected image keeps its alpha (32 bits) or is compared as 24-bit
  // colour.
  bool keepsAlpha;
};

// clang-format off
constexpr WriterCase kWriters[] = {
    // name   writer    ext    FreeImage  alpha
    {"psd",  WritePsd, "psd", FIF_PSD,   true},
    {"ppm",  WritePpm, "ppm", FIF_PPM,   false},
    {"xpm",  WriteXpm, "xpm", FIF_XPM,   false},
};
struct KindCase { const char* name; Kind kind; };
constexpr KindCase kKinds[] = {
    {"rgb", Kind::kRgb}, {"rgba", Kind::kRgba}, {"grey", Kind::kGrey}, {"palette", Kind::kPalette}};
struct Size { unsigned width, height; };
// The widths 1, 2, 17 and 255 give 24-bit rows whose byte counts are not multiples of four, so row
// padding is exercised.
constexpr Size kSizes[] = {{1, 1}, {2, 3}, {17, 5}, {255, 256}};
// clang-format on

// Every writer, kind and size reads back pixel for pixel, top row on top, through FreeImage,
// ImageMagick and Pillow (not xpm: Pillow takes the comment line before the colours for a colour
// and refuses FreeImage's layout). ImageMagick takes a psd without layers as opaque: it is
// compared on the colours alone.
class SimpleWriterReadBack : public SimpleWriters,
                             public testing::WithParamInterface<std::tuple<WriterCase, KindCase>> {
};

TEST_P(SimpleWriterReadBack, EqualThroughIndependentDecoders) {
  const auto& [writer, kind] = GetParam();
  for (const Size& size : kSizes) {
    const std::string name = std::to_string(size.width) + "x" + std::to_string(size.height);
    SCOPED_TRACE(name);
    FiImage source = MakeImage(kind.kind, size.width, size.height);
    const std::string path = folder_ / (name + "." + writer.extension);
    std::string error;
    ASSERT_TRUE(writer.write(source.get(), path, error)) << error;
    // A successful write must also leave the error string untouched.
    EXPECT_TRUE(error.empty());

    // Alpha is expected only when the format stores it and the source has it: psd with rgba
    // compares 32 bits, while ppm with rgba compares 24 bits.
    const bool alpha = writer.keepsAlpha && kind.kind == Kind::kRgba;
    FiImage expected(alpha ? FreeImage_ConvertTo32Bits(source.get())
                           : FreeImage_ConvertTo24Bits(source.get()));
    // All three decoders are compared against this one string, so any difference from the source
    // shows up as a nonzero byte difference.
    const std::string want = test::TopDownRgba(expected.get());

    FiImage back(FreeImage_Load(writer.format, path.c_str(), 0));
    ASSERT_TRUE(back) << "FreeImage cannot read " << path;
    EXPECT_EQ(test::MaxByteDifference(test::TopDownRgba(back.get()), want), 0);

    const test::DecodedImage magick = test::ReadWithImageMagick(path);
    ASSERT_TRUE(magick.ok) << magick.error;
    // The alpha byte sits at offset 3 of every 4-byte pixel; it is set to 255 here for the
    // ImageMagick comparison.
    std::string opaque = want;
    if (alpha) {
      for (size_t i = 3; i < opaque.size(); i += 4) opaque[i] = static_cast<char>(255);
    }
    EXPECT_EQ(test::MaxByteDifference(magick.rgba, opaque), 0);

    if (writer.format != FIF_XPM) {
      const test::DecodedImage pillow = test::ReadWithPillow(path);
      ASSERT_TRUE(pillow.ok) << pillow.error;
      EXPECT_EQ(test::MaxByteDifference(pillow.rgba, want), 0);
    }
  }
}

// Combining the lists gives 3 writers times 4 kinds, i.e. 12 tests, named like psd_rgba.
INSTANTIATE_TEST_SUITE_P(WritersAndKinds, SimpleWriterReadBack,
                         testing::Combine(testing::ValuesIn(kWriters), testing::ValuesIn(kKinds)),
                         [](const auto& p) {
                           return std::string(std::get<0>(p.param).name) + "_" +
                                  std::get<1>(p.param).name;
                         });

// Palette sources are expected with 3 channels, like 24-bit ones; only the 32-bit source gets a
// fourth, alpha, plane.
TEST_F(SimpleWriters, PsdHoldsRawPlanesWithAlphaOnlyWhereThereIsSome) {
  struct {
    Kind kind;
    char channels;
  } const cases[] = {{Kind::kRgb, 3}, {Kind::kRgba, 4}, {Kind::kPalette, 3}};
  for (const auto& c : cases) {
    FiImage source = MakeImage(c.kind, 3, 2);
    const std::string path = folder_ / "planes.psd";
    std::string error;
    ASSERT_TRUE(WritePsd(source.get(), path, error)) << error;
    const std::string bytes = test::ReadFile(path);
    // The psd signature, version 1 in two bytes, six reserved zero bytes, and the high byte of the
    // two-byte channel count.
    const std::string header("8BPS\0\1\0\0\0\0\0\0\0", 13);
    EXPECT_EQ(bytes.substr(0, 13), header);
    EXPECT_EQ(bytes[13], c.channels);
    // 2 rows, 3 columns, 8 bits, RGB; no colour data, resources or layers; raw samples.
    EXPECT_EQ(bytes.substr(14, 26), std::string("\0\0\0\2\0\0\0\3\0\x8\0\3", 12) +
                                        std::string(12, '\0') + std::string("\0\0", 2));
    // The 40 bytes of header and empty sections are followed by one byte per sample: 3 x 2 = 6
    // samples per plane, e.g. 40 + 24 = 64 bytes for four channels.
    EXPECT_EQ(bytes.size(), 40u + 6u * static_cast<unsigned>(c.channels));
  }
}

TEST_F(SimpleWriters, PpmIsFreeImagesFileByteForByte) {
  for (const Size& size : kSizes) {
    FiImage rgb = MakeImage(Kind::kRgb, size.width, size.height);
    FiImage wide(FreeImage_AllocateT(FIT_RGB16, static_cast<int>(size.width),
                                     static_cast<int>(size.height)));
    for (unsigned y = 0; y < size.height; ++y) {
      auto* pixel =
          reinterpret_cast<FIRGB16*>(FreeImage_GetScanLine(wide.get(), static_cast<int>(y)));
      for (unsigned x = 0; x < size.width; ++x) {
        const uint32_t c = Mix(x, y, 3);
        // Three different slices of the mixed value fill red, green and blue, so the 16-bit
        // channels differ from each other and use their high bytes.
        pixel[x] =
            FIRGB16{static_cast<WORD>(c), static_cast<WORD>(c >> 16), static_cast<WORD>(c >> 5)};
      }
    }
    for (FIBITMAP* image : {rgb.get(), wide.get()}) {
      SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " at " +
                   std::to_string(FreeImage_GetBPP(image)));
      const std::string path = folder_ / "same.ppm";
      std::string error;
      ASSERT_TRUE(WritePpm(image, path, error)) << error;
      const std::string bytes = test::ReadFile(path);
      EXPECT_EQ(bytes, FreeImageBytes(image, FIF_PPM));
      const bool wideSamples = FreeImage_GetImageType(image) == FIT_RGB16;
      // Searching from index 3 skips the newline after P6, so the substring ends with the line
      // holding width and height.
      EXPECT_EQ(bytes.substr(0, bytes.find('\n', 3) + 1),
                "P6\n" + std::to_string(size.width) + " " + std::to_string(size.height) + "\n");
      // The maximum sample value is 65535 for 16-bit samples and 255 for 8-bit ones.
      EXPECT_NE(bytes.find(wideSamples ? "\n65535\n" : "\n255\n"), std::string::npos);
    }
  }
}

// Up to 91 colours take one character per pixel, up to 92² - 1 two, then three; the file is
// FreeImage's own byte for byte.
TEST_F(SimpleWriters, XpmNamesColoursAsFreeImageDoes) {
  struct {
    unsigned width, height, colours;
    int perPixel;
  } const cases[] = {
      {13, 7, 91, 1},           {92, 1, 92, 2},       {40, 20, 300, 2},
      {92, 92, 92 * 92 - 1, 2}, {92, 92, 92 * 92, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.colours) + " colours");
    FiImage image = DistinctColours(c.width, c.height, c.colours);
    const std::string path = folder_ / "named.xpm";
    std::string error;
    ASSERT_TRUE(WriteXpm(image.get(), path, error)) << error;
    const std::string bytes = test::ReadFile(path);
    EXPECT_EQ(XpmCharactersPerPixel(bytes), c.perPixel);
    EXPECT_EQ(bytes, FreeImageBytes(image.get(), FIF_XPM));
    const test::DecodedImage magick = test::ReadWithImageMagick(path);
    ASSERT_TRUE(magick.ok) << magick.error;
    EXPECT_EQ(test::MaxByteDifference(magick.rgba, test::TopDownRgba(image.get())), 0);
  }
}

TEST_F(SimpleWriters, FailWithAReason) {
  FiImage image = MakeImage(Kind::kRgb, 4, 4);
  for (const WriterCase& writer : kWriters) {
    SCOPED_TRACE(writer.name);
    std::string error;
    // The subfolder does not exist, so the write fails and must pass on the system's message for a
    // missing path.
    EXPECT_FALSE(writer.write(image.get(), folder_ / "missing/sub/x", error));
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
    EXPECT_FALSE(writer.write(nullptr, folder_ / "x", error));
    EXPECT_FALSE(error.empty());
  }
  // A side above 30000 pixels needs the large-document variant, which psd readers refuse.
  FiImage wide(FreeImage_Allocate(30001, 1, 24));
  std::string error;
  EXPECT_FALSE(WritePsd(wide.get(), folder_ / "wide.psd", error));
  EXPECT_NE(error.find("30000"), std::string::npos) << error;
}

}  // namespace
}  // namespace rk
