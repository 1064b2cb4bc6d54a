#pragma once

#include <cstdint>
#include <string>

#include "engine/targa/targa_check.h"

namespace rk {

// What ConvertCurrentFile will record in gJob for a file, known before it is decoded.
struct OutputPrediction {
  int32_t sourceDepth = 0;   // bits per pixel as loaded
  int32_t targetDepth = 0;   // bits per pixel of the depth conversion, for %bpp%
  int32_t outputWidth = 0;   // after rotation, resizing and the format's size limit, for %width%
  int32_t outputHeight = 0;  // for %height%
};

// Predicts those values for the file at `path`, which the Targa front check accepted with
// `facts`, from gSettings and gJob's batch fields. Only the header and the colour map are read:
// the loader that would decode the file describes the bitmap it would make, and the sizes come
// from the functions the geometry stages use. When even the header cannot be described (the
// conversion would then fail to load the file), the header's own size and depth stand in.
OutputPrediction PredictOutput(const std::string& path, const TargaFacts& facts);

}  // namespace rk
