#pragma once

#include <FreeImage.h>

#include <string>

#include "engine/targa/targa_check.h"

namespace rk {

// Process-wide options of the pipeline.
struct PipelineOptions {
  bool frontCheck = true;      // run the Targa front check before decoding (off only in tests)
  TargaLimits limits;          // limits of the front check
  bool verify = false;         // read every output back and compare it before it counts as saved
  int32_t encoderThreads = 1;  // threads an encoder may use for one image (the dds blocks)
};

// The most threads an encoder uses for one image.
inline constexpr int32_t kMostEncoderThreads = 8;

extern PipelineOptions gPipelineOptions;

// Called right after the writer has written the temporary file of a save, before the save is
// reported; lets tests make the process fail exactly there. Null normally.
extern void (*gInsideSaveForTests)();

// Called between the Targa check of an input and its load, with the input's path; lets tests
// put another file in its place exactly there. Null normally.
extern void (*gBetweenCheckAndLoadForTests)(const std::string& path);

// Prepares the image libraries (FreeImage, DevIL and ILU). Safe to call more than once.
void InitialiseImageLibraries();

// Decodes the Targa file at `path` as a conversion does: the front check first (when on), then
// the loader that suits the file. Null, with the reason in `problem`, when it cannot be decoded.
FIBITMAP* LoadInputImage(const std::string& path, std::string& problem);

// Converts gJob.inputPath into one output file. Returns true when the output was written.
// On return gJob.outputPath holds the name used (also after a failure when the pipeline got
// that far) and gJob.failureReason says why a failed file failed.
bool ConvertCurrentFile();

}  // namespace rk
