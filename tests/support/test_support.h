#pragma once

#include <FreeImage.h>

#include "tests/support/test_files.h"

// The file helpers plus image fixtures, for suites on the engine layer and above.
namespace rk::test {

// A test image: width x height at 24 or 32 bits with a smooth colour pattern; at 32 bits the
// alpha falls from 255 at the left edge to 0 at the right edge.
FIBITMAP* MakePatternImage(unsigned width, unsigned height, unsigned bpp);

// Saves `image` as an uncompressed Targa file at `path`.
void SaveTarga(FIBITMAP* image, const std::string& path);

// Writes a png picture of MakePatternImage(width, height, bpp) at `path` (a watermark picture).
void WritePatternPng(const std::string& path, unsigned width = 24, unsigned height = 16,
                     unsigned bpp = 32);

// Largest difference of any channel between two images of the same size, both converted to
// 32-bit RGBA first; -1 when the sizes differ.
int MaxChannelDifference(FIBITMAP* a, FIBITMAP* b);

}  // namespace rk::test
