#pragma once

#include <FreeImage.h>

#include <string>

#include "engine/writers/safe_save.h"

namespace rk {

// Reads the file just written at `path` back (FreeImage; DevIL for the formats DevIL writes,
// jxrlib for JPEG-XR) and compares it with `saved`, the image that was given to the writer:
// width, height and depth always, then by the format's verify rule: the pixels exactly, the
// file's bytes against a second encoding made by `encodeAgain` (the same writer, given another
// path), or a peak signal-to-noise ratio of at least kLeastPsnr. The colour of fully transparent
// pixels is not compared. False with the mismatch in `problem` ("pixels differ at 3,7").
// `extension` is the output format's.
bool VerifyWrittenImage(FIBITMAP* saved, const std::string& path, const std::string& extension,
                        const FileWriter& encodeAgain, std::string& problem);

// Reads the file written at `path` back by the same reader as VerifyWrittenImage (an icon's
// AND mask as alpha) and returns it as a 32-bit bitmap, 16-bit and float samples rounded to 8
// bits. Null, with the reason in `problem`, when it cannot be read.
FIBITMAP* ReadBackAs32Bits(const std::string& path, const std::string& extension,
                           std::string& problem);

// The least PSNR, in dB, that a lossy format's read-back must reach.
inline constexpr double kLeastPsnr = 30.0;

}  // namespace rk
