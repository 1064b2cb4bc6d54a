#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/fi_image.h"
#include "engine/writers/image_writers.h"
#include "engine/writers/png_encoder.h"
#include "tests/support/external_reader_support.h"
#include "tests/support/image_readback_support.h"
#include "tests/support/test_support.h"

namespace rk {
namespace {

// Every kind of image the pipeline can hand to the png writer.
enum class Kind {
  kGrey1,          // dithered: black and white, minimum black
  kGrey1Inverted,  // the same with a white-first palette
  kPalette1,       // two colours
  kPalette4,       // sixteen colours
  kGrey4,          // a sixteen-level grey ramp
  kPalette8,       // Wu-quantised
  kPalette8Alpha,  // Wu-quantised with a transparency table
  kGrey8,          // grey ramp
  kGrey8Inverted,  // descending grey ramp
  kGrey8Alpha,     // grey ramp with a transparency table: written as a palette
  kRgb16,          // 5-6-5, widened to 24 bits
  kRgb24,
  kRgba32,        // alpha from 255 to 0 across
  kRgba32Opaque,  // alpha 255 everywhere: written as RGB
  kRgb48,         // 16 bits per channel
  kRgba64,
};

// Flips every bit of every row and reverses the palette: the same picture, stored the other
// way round.
void InvertStorage(FIBITMAP* image) {
  const unsigned colours = FreeImage_GetColorsUsed(image);
  RGBQUAD* palette = FreeImage_GetPalette(image);
  for (unsigned i = 0; i < colours / 2; ++i) std::swap(palette[i], palette[colours - 1 - i]);
  for (unsigned y = 0; y < FreeImage_GetHeight(image); ++y) {
    BYTE* row = FreeImage_GetScanLine(image, static_cast<int>(y));
    for (unsigned i = 0; i < FreeImage_GetPitch(image); ++i) row[i] = static_cast<BYTE>(~row[i]);
  }
}

void SetFallingTransparency(FIBITMAP* image) {
  BYTE table[256];
  for (unsigned i = 0; i < 256; ++i) table[i] = static_cast<BYTE>(255 - (i * 7) % 256);
  FreeImage_SetTransparencyTable(image, table, static_cast<int>(FreeImage_GetColorsUsed(image)));
}

// Fills 16-bit channels with values whose low bytes differ from their high bytes.
template <typename Pixel>
FIBITMAP* MakeWide(FREE_IMAGE_TYPE type, unsigned width, unsigned height) {
  FIBITMAP* image = FreeImage_AllocateT(type, static_cast<int>(width), static_cast<int>(height));
  for (unsigned y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<Pixel*>(FreeImage_GetScanLine(image, static_cast<int>(y)));
    for (unsigned x = 0; x < width; ++x) {
      WORD* words = reinterpret_cast<WORD*>(&row[x]);
      for (unsigned c = 0; c < sizeof(Pixel) / 2; ++c) {
        words[c] = static_cast<WORD>(x * 613 + y * 1499 + c * 20011 + 7);
      }
    }
  }
  return image;
}

FIBITMAP* MakeImage(Kind kind, unsigned width, unsigned height) {
  FiImage rgb(test::MakePatternImage(width, height, 24));
  FiImage grey(FreeImage_ConvertToGreyscale(rgb.get()));
  FIBITMAP* image = nullptr;
  switch (kind) {
    case Kind::kGrey1:
      return FreeImage_Dither(rgb.get(), FID_FS);
    case Kind::kGrey1Inverted:
      image = FreeImage_Dither(rgb.get(), FID_FS);
      InvertStorage(image);
      return image;
    case Kind::kPalette1: {
      image = FreeImage_Dither(rgb.get(), FID_FS);
      RGBQUAD* palette = FreeImage_GetPalette(image);
      palette[0] = RGBQUAD{200, 30, 10, 0};
      palette[1] = RGBQUAD{5, 180, 250, 0};
      return image;
    }
    case Kind::kPalette4:
      return FreeImage_ConvertTo4Bits(rgb.get());
    case Kind::kGrey4:
      return FreeImage_ConvertTo4Bits(grey.get());
    case Kind::kPalette8:
      return FreeImage_ColorQuantizeEx(rgb.get(), FIQ_WUQUANT, 256, 0, nullptr);
    case Kind::kPalette8Alpha:
      image = FreeImage_ColorQuantizeEx(rgb.get(), FIQ_WUQUANT, 256, 0, nullptr);
      SetFallingTransparency(image);
      return image;
    case Kind::kGrey8:
      return grey.release();
    case Kind::kGrey8Inverted:
      InvertStorage(grey.get());
      return grey.release();
    case Kind::kGrey8Alpha:
      SetFallingTransparency(grey.get());
      return grey.release();
    case Kind::kRgb16:
      return FreeImage_ConvertTo16Bits565(rgb.get());
    case Kind::kRgb24:
      return rgb.release();
    case Kind::kRgba32:
      return test::MakePatternImage(width, height, 32);
    case Kind::kRgba32Opaque:
      return FreeImage_ConvertTo32Bits(rgb.get());
    case Kind::kRgb48:
      return MakeWide<FIRGB16>(FIT_RGB16, width, height);
    case Kind::kRgba64:
      return MakeWide<FIRGBA16>(FIT_RGBA16, width, height);
  }
  return nullptr;
}

// The chunk types of a PNG file in order, runs of IDAT counted once; "" when it is no PNG.
std::vector<std::string> ChunkTypes(const std::string& bytes) {
  std::vector<std::string> types;
  if (bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return types;
  for (size_t at = 8; at + 12 <= bytes.size();) {
    uint32_t length = 0;
    for (size_t i = 0; i < 4; ++i)
      length = (length << 8) | static_cast<unsigned char>(bytes[at + i]);
    const std::string type = bytes.substr(at + 4, 4);
    if (types.empty() || type != "IDAT" || types.back() != "IDAT") types.push_back(type);
    at += 12 + length;
  }
  return types;
}

// Width, height, bit depth, colour type, interlace of the IHDR chunk.
std::string HeaderFields(const std::string& bytes) { return bytes.substr(16, 13); }

// The decoded image's rows as stored, for images of 16 bits per channel.
std::string RawRows(FIBITMAP* image) {
  std::string rows;
  const unsigned bytes = FreeImage_GetLine(image);
  for (unsigned y = 0; y < FreeImage_GetHeight(image); ++y) {
    rows.append(reinterpret_cast<const char*>(FreeImage_GetScanLine(image, static_cast<int>(y))),
                bytes);
  }
  return rows;
}

bool IsWide(FIBITMAP* image) { return FreeImage_GetImageType(image) != FIT_BITMAP; }

std::string WriteOurs(FIBITMAP* image, int flags, const std::string& path) {
  std::string error;
  EXPECT_TRUE(WritePng(image, flags, path, error)) << error;
  return test::ReadFile(path);
}

// Checks that libpng (through FreeImage) reads `path` back as `source`'s pixels exactly.
void ExpectLibpngReadsSource(const std::string& path, FIBITMAP* source) {
  FiImage back(FreeImage_Load(FIF_PNG, path.c_str(), PNG_DEFAULT));
  ASSERT_TRUE(back) << path;
  EXPECT_EQ(test::TopDownRgba(back.get()), test::TopDownRgba(source));
  if (IsWide(source)) {
    ASSERT_EQ(FreeImage_GetImageType(back.get()), FreeImage_GetImageType(source));
    EXPECT_TRUE(RawRows(back.get()) == RawRows(source)) << "16-bit samples differ";
  }
}

struct PngCase {
  const char* name;
  Kind kind;
  // False where FreeImage's own PNG writer is wrong: it reads 5-6-5 rows as 24-bit ones, past
  // the end of each row (noise in its file, and a read outside the image). Its reference file is
  // then written from the image widened to 24 bits, and the readers must see the source's pixels.
  bool freeImageFaithful = true;
};

class PngWriterDecodes : public testing::TestWithParam<std::tuple<PngCase, unsigned>> {};

TEST_P(PngWriterDecodes, AsFreeImagesOwnPngInEveryReader) {
  // Plain names rather than a structured binding, which lambdas below cannot capture in every
  // compiler we build with.
  const auto& c = std::get<0>(GetParam());
  const auto& width = std::get<1>(GetParam());
  FiImage image(MakeImage(c.kind, width, 5));
  ASSERT_TRUE(image);
  test::TempFolder folder;
  const std::string theirs = folder / "theirs.png";
  const std::string ours = folder / "ours.png";
  FiImage widened(c.freeImageFaithful ? nullptr : FreeImage_ConvertTo24Bits(image.get()));
  FIBITMAP* reference = c.freeImageFaithful ? image.get() : widened.get();
  ASSERT_TRUE(reference);
  ASSERT_TRUE(FreeImage_Save(FIF_PNG, reference, theirs.c_str(), PNG_Z_DEFAULT_COMPRESSION));
  const std::string bytes = WriteOurs(image.get(), PNG_Z_DEFAULT_COMPRESSION, ours);
  const std::string theirBytes = test::ReadFile(theirs);

  // The same colour type, depth and set of chunks as FreeImage's file.
  EXPECT_EQ(HeaderFields(bytes), HeaderFields(theirBytes));
  EXPECT_EQ(ChunkTypes(bytes), ChunkTypes(theirBytes));

  ExpectLibpngReadsSource(ours, image.get());
  FiImage theirBack(FreeImage_Load(FIF_PNG, theirs.c_str(), PNG_DEFAULT));
  ASSERT_TRUE(theirBack);
  const std::string sourcePixels = test::TopDownRgba(image.get());
  EXPECT_TRUE(test::TopDownRgba(theirBack.get()) == sourcePixels);

  // What each reader must see: what it sees in FreeImage's file, or the source's pixels where
  // that file is wrong (the source is 8 bits per channel there).
  const auto expectSame = [&](test::DecodedImage (*read)(const std::string&), const char* who) {
    const test::DecodedImage fromOurs = read(ours);
    ASSERT_TRUE(fromOurs.ok) << who << ": " << fromOurs.error;
    EXPECT_EQ(fromOurs.width, width) << who;
    std::string want = sourcePixels;
    if (c.freeImageFaithful) {
      const test::DecodedImage fromTheirs = read(theirs);
      ASSERT_TRUE(fromTheirs.ok) << who << ": " << fromTheirs.error;
      want = fromTheirs.rgba;
    }
    EXPECT_TRUE(fromOurs.rgba == want) << who << " reads other pixels";
  };
  expectSame(test::ReadWithPillow, "Pillow");
  expectSame(test::ReadWithImageMagick, "ImageMagick");
}

// clang-format off
constexpr PngCase kPngCases[] = {
    {"grey1",            Kind::kGrey1},
    {"grey1_inverted",   Kind::kGrey1Inverted},
    {"palette1",         Kind::kPalette1},
    {"palette4",         Kind::kPalette4},
    {"grey4",            Kind::kGrey4},
    {"palette8",         Kind::kPalette8},
    {"palette8_alpha",   Kind::kPalette8Alpha},
    {"grey8",            Kind::kGrey8},
    {"grey8_inverted",   Kind::kGrey8Inverted},
    {"grey8_alpha",      Kind::kGrey8Alpha},
    {"rgb16_565",        Kind::kRgb16, false},
    {"rgb24",            Kind::kRgb24},
    {"rgba32",           Kind::kRgba32},
    {"rgba32_opaque",    Kind::kRgba32Opaque},
    {"rgb48",            Kind::kRgb48},
    {"rgba64",           Kind::kRgba64},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(PngWriter, PngWriterDecodes,
                         testing::Combine(testing::ValuesIn(kPngCases),
                                          testing::Values(1u, 3u, 97u)),
                         [](const auto& p) {
                           return std::string(std::get<0>(p.param).name) + "_" +
                                  std::to_string(std::get<1>(p.param)) + "px";
                         });

// Every compression setting gives the same pixels; stored blocks are as large as the rows.
TEST(PngWriterLevels, EveryLevelDecodesToTheSamePixels) {
  FiImage image(test::MakePatternImage(97, 31, 32));
  test::TempFolder folder;
  const int levels[] = {PNG_Z_NO_COMPRESSION, PNG_Z_BEST_SPEED, PNG_Z_DEFAULT_COMPRESSION,
                        PNG_Z_BEST_COMPRESSION, 0};
  size_t storedSize = 0;
  size_t bestSize = 0;
  for (const int flags : levels) {
    const std::string path = folder / ("level" + std::to_string(flags) + ".png");
    const std::string bytes = WriteOurs(image.get(), flags, path);
    ExpectLibpngReadsSource(path, image.get());
    if (flags == PNG_Z_NO_COMPRESSION) storedSize = bytes.size();
    if (flags == PNG_Z_BEST_COMPRESSION) bestSize = bytes.size();
  }
  // 31 rows of a filter byte and 97 RGBA pixels, plus the block and chunk framing.
  EXPECT_GT(storedSize, 31u * (1 + 97 * 4));
  EXPECT_LT(bestSize, storedSize / 2);
}

// On a photograph-like picture (smooth colour with grain) the filters chosen per row keep every
// level's file within 1 % of FreeImage's at the same level (over the benchmark's photographs the
// files are smaller: bench/README.md); rows left unfiltered or filtered badly come out far
// larger.
TEST(PngWriterLevels, FilesAreAsSmallAsFreeImages) {
  FiImage image(test::MakePatternImage(320, 240, 24));
  std::mt19937 grain(17);
  for (unsigned y = 0; y < 240; ++y) {
    BYTE* row = FreeImage_GetScanLine(image.get(), static_cast<int>(y));
    for (unsigned i = 0; i < 320 * 3; ++i) {
      row[i] =
          static_cast<BYTE>(std::clamp<int>(row[i] + static_cast<int>(grain() % 9) - 4, 0, 255));
    }
  }
  test::TempFolder folder;
  for (const int flags : {PNG_Z_BEST_SPEED, PNG_Z_DEFAULT_COMPRESSION, PNG_Z_BEST_COMPRESSION}) {
    const std::string theirs = folder / "theirs.png";
    ASSERT_TRUE(FreeImage_Save(FIF_PNG, image.get(), theirs.c_str(), flags));
    const std::string ours = WriteOurs(image.get(), flags, folder / "ours.png");
    EXPECT_LE(ours.size(), test::ReadFile(theirs).size() * 101 / 100) << "level " << flags;
  }
}

TEST(PngWriterFlags, MapTheCompressionSettingToLevels) {
  EXPECT_EQ(PngEncodingOfFlags(PNG_Z_NO_COMPRESSION).level, 0);
  EXPECT_EQ(PngEncodingOfFlags(PNG_Z_NO_COMPRESSION).filters, PngFilterRule::kNone);
  EXPECT_EQ(PngEncodingOfFlags(PNG_Z_BEST_SPEED).level, 1);
  EXPECT_EQ(PngEncodingOfFlags(PNG_Z_DEFAULT_COMPRESSION | PNG_INTERLACED).level, 6);
  EXPECT_EQ(PngEncodingOfFlags(PNG_Z_BEST_COMPRESSION).level, 9);
  EXPECT_EQ(PngEncodingOfFlags(0).level, 6);
  EXPECT_EQ(PngEncodingOfFlags(PNG_Z_BEST_SPEED).filters, PngFilterRule::kMinimumSum);
  EXPECT_TRUE(PngFlagsInterlaced(PNG_Z_BEST_SPEED | PNG_INTERLACED));
  EXPECT_FALSE(PngFlagsInterlaced(PNG_Z_BEST_SPEED));
}

TEST(PngWriterErrors, RefusesImagesWithoutAPngForm) {
  test::TempFolder folder;
  FiImage floats(FreeImage_AllocateT(FIT_RGBF, 4, 4));
  FiImage complex(FreeImage_AllocateT(FIT_COMPLEX, 4, 4));
  for (FIBITMAP* image : {floats.get(), complex.get(), static_cast<FIBITMAP*>(nullptr)}) {
    std::string error;
    EXPECT_FALSE(WritePng(image, PNG_Z_BEST_SPEED, folder / "x.png", error));
    EXPECT_NE(error.find("png takes"), std::string::npos) << error;
  }
}

TEST(PngWriterErrors, AFullDiskFailsTheWriteWithTheSystemsReason) {
  test::TempFolder folder;
  FiImage image(test::MakePatternImage(300, 200, 24));
  CheckedFile file;
  std::string error;
  ASSERT_TRUE(file.Open(folder / "full.png", error));
  size_t room = 5000;
  file.SetLowLevelWrite([&room](int fd, const void* data, size_t size) -> ssize_t {
    if (room == 0) {
      errno = ENOSPC;
      return -1;
    }
    const size_t now = std::min(room, size);
    room -= now;
    return ::write(fd, data, now);
  });
  EXPECT_TRUE(EncodePng(image.get(), PngEncodingOfFlags(PNG_Z_NO_COMPRESSION), file, error));
  EXPECT_FALSE(file.Finish(error));
  EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
}

// Random sizes, depths and contents, each written at a random level and read back by libpng,
// which must give the very pixels written. A fixed number of rounds keeps the time bounded.
TEST(PngWriterRoundTrip, RandomImagesComeBackExactly) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 generator(seed);
  auto random = [&generator] { return static_cast<unsigned>(generator()); };
  const int levels[] = {PNG_Z_NO_COMPRESSION, PNG_Z_BEST_SPEED, PNG_Z_DEFAULT_COMPRESSION,
                        PNG_Z_BEST_COMPRESSION};
  test::TempFolder folder;
  for (int round = 0; round < 60; ++round) {
    const auto kind = static_cast<Kind>(random() % (static_cast<unsigned>(Kind::kRgba64) + 1));
    const unsigned width = 1 + random() % 211;
    const unsigned height = 1 + random() % 67;
    FiImage image(MakeImage(kind, width, height));
    ASSERT_TRUE(image);
    // Noise over part of the pixels (and palette indices), so that every filter gets chosen.
    const unsigned noisyRows = random() % (height + 1);
    for (unsigned y = 0; y < noisyRows; ++y) {
      BYTE* row = FreeImage_GetScanLine(image.get(), static_cast<int>(y));
      const unsigned bytes = FreeImage_GetLine(image.get());
      for (unsigned i = 0; i < bytes; ++i) {
        if (random() % 3 == 0) row[i] = static_cast<BYTE>(random());
      }
    }
    const int flags = levels[random() % 4];
    SCOPED_TRACE("round " + std::to_string(round) + ": kind " +
                 std::to_string(static_cast<int>(kind)) + ", " + std::to_string(width) + " x " +
                 std::to_string(height) + ", flags " + std::to_string(flags));
    const std::string path = folder / "round.png";
    WriteOurs(image.get(), flags, path);
    ExpectLibpngReadsSource(path, image.get());
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace rk
