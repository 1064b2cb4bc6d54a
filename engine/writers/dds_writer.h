#pragma once

#include <FreeImage.h>

#include <cstdint>
#include <string>

namespace rk {

// How the colour of each 4 x 4 block is fitted (libsquish's colour compressors).
enum class DxtFit : uint8_t {
  kRange,             // end points from the block's colour range: fastest
  kCluster,           // best split of the ordered colours
  kIterativeCluster,  // cluster fit, repeated with refined end points: slowest
  kPrincipalAxis,     // our own encoder (engine/writers/dxt_blocks.h), not libsquish's
};

// The block encoder's settings (the weighting applies to libsquish's fits). Colour errors are
// weighed equally per channel, or by their share of luminance (perceptual: green counts most, blue
// least).
struct DxtChoice {
  DxtFit fit = DxtFit::kRange;
  bool perceptual = false;
};

// The settings WriteDds uses (chosen by bench/dds_blocks.cpp: see bench/README.md).
inline constexpr DxtChoice kDdsChoice{DxtFit::kPrincipalAxis, false};

// WriteDds with other encoder settings, for measuring them.
bool WriteDdsWith(FIBITMAP* image, DxtChoice choice, const std::string& path, std::string& error);

}  // namespace rk
