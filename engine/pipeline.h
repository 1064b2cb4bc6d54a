#pragma once

namespace rk {

// Prepares the image libraries (FreeImage, DevIL and ILU). Safe to call more than once.
void InitialiseImageLibraries();

// Converts gJob.inputPath into one output file. Returns true when the output was written.
// On return gJob.outputPath holds the name used (also after a failure when the pipeline got
// that far) and gJob.failureReason says why a failed file failed.
bool ConvertCurrentFile();

}  // namespace rk
