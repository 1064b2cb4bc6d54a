#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rk {

// The conversion state shared by the code that starts a batch, the worker and the pipeline.
struct ConversionJob {
  // Per file, set by the worker.
  std::string inputPath;       // full path of the Targa file being converted
  std::string inputSubfolder;  // relative subfolder ending with the separator, or empty

  // Batch fields, set when a batch starts.
  std::string outputFolder;     // always ends with the separator
  std::string outputExtension;  // one of OutputFormats
  int32_t saveType = 0;         // FreeImage format number or DevIL type
  int32_t targetDepth = 0;      // bits per pixel; set per file when automaticDepth
  int32_t saveFlags = 0;        // FreeImage save flags
  bool automaticDepth = false;  // the format's BPP setting is 0

  // Advanced by the worker after each converted file.
  int32_t randomNumber = 1;  // %rnd%, 1..99999
  int32_t counter = 1;       // %n%

  // Per file, set by the pipeline.
  std::string outputPath;  // final output path
  // The temporary file the batch reserved for this file's output, which the pipeline writes and
  // the batch renames into place; empty when the pipeline saves on its own.
  std::string temporaryPath;
  int32_t sourceDepth = 0;          // bits per pixel as loaded
  bool sourceColourMapped = false;  // loaded with a colour map that is not a grey ramp
  int32_t sourceWidth = 0;          // size as loaded
  int32_t sourceHeight = 0;
  int32_t outputWidth = 0;   // for %width%
  int32_t outputHeight = 0;  // for %height%
  int32_t outputDepth = 0;   // bits per pixel actually saved; 0 until the image is finished

  // Why the last file failed, in a few words; empty after a success.
  std::string failureReason;
  // What the last file lost on the way (alpha flattened, depth reduced), one short text each.
  std::vector<std::string> warnings;
};

extern ConversionJob gJob;

// Fills the batch fields for `extension` from gSettings: extension, save type, target depth,
// save flags, automatic depth, in that order.
void StartBatch(ConversionJob& job, const std::string& extension, const std::string& outputFolder);

// Clears the per-file results (output names, sizes, depths, reason, warnings) before a file.
void ClearFileResults(ConversionJob& job);

}  // namespace rk
