#include "engine/targa/targa_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/fi_image.h"
#include "engine/targa/targa_check.h"
#include "tests/support/test_files.h"
#include "tests/support/test_support.h"

namespace rk {
namespace {

namespace fs = std::filesystem;

// An uncompressed true-colour Targa: `bits` 24 or 32, the image descriptor byte as given (alpha
// bits and origin), random pixels, and an ID field so that the pixel data does not start right
// after the header.
std::string TrueColourTarga(unsigned width, unsigned height, unsigned bits, uint8_t descriptor,
                            unsigned seed) {
  std::string file(18, '\0');
  const std::string id = "id field";
  file[0] = static_cast<char>(id.size());
  file[2] = 2;
  file[12] = static_cast<char>(width & 0xFF);
  file[13] = static_cast<char>(width >> 8);
  file[14] = static_cast<char>(height & 0xFF);
  file[15] = static_cast<char>(height >> 8);
  file[16] = static_cast<char>(bits);
  file[17] = static_cast<char>(descriptor);
  file += id;
  std::mt19937 random(seed);
  for (size_t i = 0; i < size_t{width} * height * (bits / 8); ++i) {
    file += static_cast<char>(random() & 0xFF);
  }
  return file;
}

// Everything of a bitmap that a later stage can see: its kind, size and depth, masks,
// transparency, resolution and every row's bytes.
void ExpectSameBitmap(FIBITMAP* a, FIBITMAP* b, const std::string& what) {
  ASSERT_NE(a, nullptr) << what;
  ASSERT_NE(b, nullptr) << what;
  EXPECT_EQ(FreeImage_GetImageType(a), FreeImage_GetImageType(b)) << what;
  EXPECT_EQ(FreeImage_GetBPP(a), FreeImage_GetBPP(b)) << what;
  ASSERT_EQ(FreeImage_GetWidth(a), FreeImage_GetWidth(b)) << what;
  ASSERT_EQ(FreeImage_GetHeight(a), FreeImage_GetHeight(b)) << what;
  EXPECT_EQ(FreeImage_GetRedMask(a), FreeImage_GetRedMask(b)) << what;
  EXPECT_EQ(FreeImage_GetGreenMask(a), FreeImage_GetGreenMask(b)) << what;
  EXPECT_EQ(FreeImage_GetBlueMask(a), FreeImage_GetBlueMask(b)) << what;
  EXPECT_EQ(FreeImage_IsTransparent(a), FreeImage_IsTransparent(b)) << what;
  EXPECT_EQ(FreeImage_GetColorType(a), FreeImage_GetColorType(b)) << what;
  EXPECT_EQ(FreeImage_GetDotsPerMeterX(a), FreeImage_GetDotsPerMeterX(b)) << what;
  EXPECT_EQ(FreeImage_GetDotsPerMeterY(a), FreeImage_GetDotsPerMeterY(b)) << what;
  const size_t rowBytes = size_t{FreeImage_GetWidth(a)} * FreeImage_GetBPP(a) / 8;
  for (unsigned y = 0; y < FreeImage_GetHeight(a); ++y) {
    ASSERT_EQ(std::memcmp(FreeImage_GetScanLine(a, static_cast<int>(y)),
                          FreeImage_GetScanLine(b, static_cast<int>(y)), rowBytes),
              0)
        << what << ": row " << y;
  }
}

// Reads `path` from the file (where uncompressed true colour is read straight into the bitmap)
// and from memory (always through FreeImage's loader); both bitmaps must be the same.
void ExpectFileReadAsFreeImageReadsIt(const std::string& path, const std::string& what) {
  std::string reason;
  TargaFacts facts;
  ASSERT_TRUE(CheckTargaFile(path, reason, &facts)) << what << ": " << reason;
  const std::string bytes = test::ReadFile(path);
  FiImage fromFile(LoadCheckedTarga(path, facts, reason));
  FiImage throughFreeImage(LoadCheckedTargaFromMemory(
      reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), facts, reason));
  // Kinds FreeImage cannot decode (grey with alpha) are left to the pipeline's own reader.
  if (!fromFile && !throughFreeImage) return;
  ExpectSameBitmap(fromFile.get(), throughFreeImage.get(), what);
}

TEST(TargaReader, UncompressedTrueColourIsReadAsFreeImageReadsIt) {
  test::TempFolder work;
  // Widths with and without row padding, both vertical origins, alpha bits 0 and 8, and the
  // right-to-left files that still go through FreeImage.
  unsigned seed = 1;
  for (const unsigned bits : {24u, 32u}) {
    for (const unsigned width : {1u, 3u, 97u, 640u}) {
      for (const uint8_t descriptor : std::vector<uint8_t>{0x00, 0x08, 0x20, 0x28, 0x10, 0x30}) {
        const std::string path = work / "t.tga";
        test::WriteFile(path, TrueColourTarga(width, 7, bits, descriptor, seed++));
        ExpectFileReadAsFreeImageReadsIt(path, std::to_string(bits) + " bits, width " +
                                                   std::to_string(width) + ", descriptor " +
                                                   std::to_string(descriptor));
      }
    }
  }
}

TEST(TargaReader, EveryFileOfTheExternalCorpusIsReadAsFreeImageReadsIt) {
  int compared = 0;
  for (const auto& entry : fs::recursive_directory_iterator(test::DataPath("tga-external"))) {
    if (!entry.is_regular_file() || entry.path().extension() != ".tga") continue;
    std::string reason;
    if (!CheckTargaFile(entry.path().string(), reason)) continue;
    ExpectFileReadAsFreeImageReadsIt(entry.path().string(), entry.path().string());
    ++compared;
  }
  EXPECT_GT(compared, 20);
}

}  // namespace
}  // namespace rk
