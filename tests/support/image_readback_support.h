#pragma once

#include <FreeImage.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/fi_image.h"

namespace rk::test {

// Pixels as 8-bit RGBA, rows top first. Float and 16-bit channels are scaled to 0..255.
struct Rgba8 {
  unsigned width = 0;
  unsigned height = 0;
  std::vector<uint8_t> pixels;  // width * height * 4
};

// Any FreeImage bitmap (palette, 16..32-bit, 48/64-bit, float RGB/RGBA) as 8-bit RGBA.
Rgba8 ToRgba8(FIBITMAP* image);

// Largest difference of any channel; -1 when the sizes differ. The colour of pixels that are
// fully transparent in both images is not compared.
int MaxDifference(const Rgba8& a, const Rgba8& b);
// Mean difference over the channels MaxDifference compares; -1 when the sizes differ.
double MeanDifference(const Rgba8& a, const Rgba8& b);

// An 8-bit colour-mapped image of 12 saturated palette entries in diagonal bands.
FIBITMAP* MakeColourMappedImage(unsigned width, unsigned height);

// An output file read back by an independent reader.
struct ReadBack {
  FiImage image;        // null when nothing could read it
  unsigned depth = 0;   // bits per pixel as stored in the file; 0 for dds (block-compressed)
  std::string problem;  // why reading failed
};

// Reads `path` written as `extension`: jxr through JxrDecApp, non-square icons through Pillow,
// dds and pfm through ImageMagick, everything else through FreeImage. `scratch` is a folder for
// intermediate files.
ReadBack ReadOutput(const std::string& path, const std::string& extension,
                    const std::string& scratch);

}  // namespace rk::test
