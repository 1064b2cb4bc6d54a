#pragma once

#include <FreeImage.h>

#include <string>

namespace rk {

// Reads the file just written at `path` back (FreeImage; DevIL for the formats DevIL writes) and
// compares it with `saved`, the image that was given to the writer: width, height and depth
// always; the pixels exactly for lossless formats, to a peak signal-to-noise ratio of at least
// kLeastPsnr for lossy ones. The colour of fully transparent pixels is not compared. False with
// the mismatch in `problem` ("pixels differ at 3,7"). `extension` is the output format's.
bool VerifyWrittenImage(FIBITMAP* saved, const std::string& path, const std::string& extension,
                        std::string& problem);

// The least PSNR, in dB, that a lossy format's read-back must reach.
inline constexpr double kLeastPsnr = 30.0;

}  // namespace rk
