/*
 * FreeImage fixtures for tests of the engine and above: a gradient pattern image, saving it as
 * Targa or PNG, and a channel-by-channel comparison. The save helpers use gtest's ASSERT_TRUE,
 * which on failure returns only from the helper itself.
 */
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace rk::test {

// `bpp` must be 24 or 32. The max(1, size - 1) keeps a 1-pixel side from dividing by zero. With
// width 24, x = 12 gives red 3060 / 23 = 133, and x = 23 gives 255. The caller owns the bitmap.
FIBITMAP* MakePatternImage(unsigned width, unsigned height, unsigned bpp) {
  FIBITMAP* image =
      FreeImage_Allocate(static_cast<int>(width), static_cast<int>(height), static_cast<int>(bpp));
  const unsigned bytes = bpp / 8;
  for (unsigned y = 0; y < height; ++y) {
    BYTE* row = FreeImage_GetScanLine(image, static_cast<int>(y));
    for (unsigned x = 0; x < width; ++x) {
      BYTE* pixel = row + x * bytes;
      pixel[FI_RGBA_RED] = static_cast<BYTE>((x * 255) / std::max(1u, width - 1));
      pixel[FI_RGBA_GREEN] = static_cast<BYTE>((y * 255) / std::max(1u, height - 1));
      pixel[FI_RGBA_BLUE] = static_cast<BYTE>(((x + y) * 7) & 0xFF);
      if (bytes == 4) {
        pixel[FI_RGBA_ALPHA] = static_cast<BYTE>(255 - (x * 255) / std::max(1u, width - 1));
      }
    }
  }
  return image;
}

void SaveTarga(FIBITMAP* image, const std::string& path) {
  ASSERT_TRUE(FreeImage_Save(FIF_TARGA, image, path.c_str(), TARGA_DEFAULT)) << path;
}

void WritePatternPng(const std::string& path, unsigned width, unsigned height, unsigned bpp) {
  FIBITMAP* image = MakePatternImage(width, height, bpp);
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // The bitmap is unloaded before the assertion, so it is freed even when the save fails.
  const bool saved = FreeImage_Save(FIF_PNG, image, path.c_str(), PNG_DEFAULT);
  FreeImage_Unload(image);
  ASSERT_TRUE(saved) << path;
}

int MaxChannelDifference(FIBITMAP* a, FIBITMAP* b) {
  if (FreeImage_GetWidth(a) != FreeImage_GetWidth(b) ||
      FreeImage_GetHeight(a) != FreeImage_GetHeight(b)) {
    return -1;
  }
  // Both images are converted to 32 bits, so their rows line up byte for byte; these copies are
  // unloaded at the end.
  FIBITMAP* ca = FreeImage_ConvertTo32Bits(a);
  FIBITMAP* cb = FreeImage_ConvertTo32Bits(b);
  int worst = 0;
  const unsigned width = FreeImage_GetWidth(ca);
  for (unsigned y = 0; y < FreeImage_GetHeight(ca); ++y) {
    const BYTE* ra = FreeImage_GetScanLine(ca, static_cast<int>(y));
    const BYTE* rb = FreeImage_GetScanLine(cb, static_cast<int>(y));
    for (unsigned i = 0; i < width * 4; ++i) worst = std::max(worst, std::abs(ra[i] - rb[i]));
  }
  FreeImage_Unload(ca);
  FreeImage_Unload(cb);
  return worst;
}

}  // namespace rk::test
