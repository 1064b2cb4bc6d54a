#pragma once

#include <FreeImage.h>

#include <string>

namespace rk::test {

// Pixels decoded by a reader that is not FreeImage, as RGBA rows from the top.
struct DecodedImage {
  bool ok = false;
  std::string error;  // the reader's complaint when !ok
  unsigned width = 0;
  unsigned height = 0;
  std::string rgba;  // width * height * 4 bytes
};

// Decodes `path` with Pillow (Debian's /usr/bin/python3).
DecodedImage ReadWithPillow(const std::string& path);

// Decodes `path` with ImageMagick's convert.
DecodedImage ReadWithImageMagick(const std::string& path);

// `image` as RGBA rows from the top (alpha 255 for images without alpha).
std::string TopDownRgba(FIBITMAP* image);

// Largest difference of any byte between two equally long RGBA buffers; -1 when lengths differ.
int MaxByteDifference(const std::string& a, const std::string& b);

}  // namespace rk::test
