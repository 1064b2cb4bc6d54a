#pragma once

#include <cstdint>
#include <string>

#include "batch/helper_protocol.h"

namespace rk {

// The preview of one file, as the window shows it beside the file table. A helper process (this
// program in its hidden preview mode) converts the file with the batch's settings, exactly as a
// batch would, into a private folder of the request, then reads the written file back the way
// any reader would (so a lossy format shows what its encoding kept) and leaves the original and
// the result there as plain pixels. A file that crashes or exhausts a decoder fails in the helper.

// The command-line word that starts this program in preview mode.
inline constexpr const char* kPreviewModeArgument = "--preview-helper";

// What the preview of a file asks for, after the batch message and the file's request.
struct PreviewRequest {
  std::string folder;       // the request's own folder: the output and both pictures go there
  int32_t largestSide = 0;  // pictures with a longer side are scaled down to it; 0: full size
};

// A picture the helper left in the request's folder: width × height pixels of 4 bytes, red,
// green, blue, alpha (straight, not premultiplied), top row first, no header. Width 0: none.
struct PreviewPicture {
  std::string path;
  int32_t width = 0;
  int32_t height = 0;
  int32_t fullWidth = 0;  // the image's size before any scaling down for the pane
  int32_t fullHeight = 0;
};

struct PreviewAnswer {
  HelperResult result;           // what a batch would have been told of the file
  int64_t encodedSize = 0;       // bytes of the file written, 0 when none was
  PreviewPicture original;       // the input as decoded
  std::string originalProblem;   // why the input cannot be shown
  PreviewPicture converted;      // the written file as read back
  std::string convertedProblem;  // why the result cannot be shown (the conversion's reason)
};

// The name of the pictures and of the output in a request's folder.
inline constexpr const char* kPreviewOriginalName = "original.rgba";
inline constexpr const char* kPreviewResultName = "result.rgba";
inline constexpr const char* kPreviewOutputName = "output";

std::string EncodePreviewRequest(const PreviewRequest& request);
std::string EncodePreviewAnswer(const PreviewAnswer& answer);
ReadStatus ReadPreviewRequest(MessageReader& in, PreviewRequest& out);
ReadStatus ReadPreviewAnswer(MessageReader& in, PreviewAnswer& out);

// The helper side: reads the batch message, the file's request and the preview request from
// standard input, makes the preview and writes the answer on standard output. `argc`/`argv` are
// the arguments after the preview-mode word. Returns the process exit code.
int RunPreviewHelper(int argc, char** argv);

}  // namespace rk
