/*
 * Encodes and decodes the messages of a preview and runs the helper side of it. RunPreviewHelper
 * reads three messages from standard input in a fixed order: the batch, the file's request, then
 * the preview request. It applies them to gSettings and gJob, then decodes the input and saves it
 * as a picture. Next it converts the file into the request's folder, reads the written file back,
 * saves that as a second picture, and writes one answer. Each Encode function writes its fields in
 * the same order that its Read function reads them, so a field added to one must be added to the
 * other at the same place.
 */
#include "batch/preview_helper.h"

#include <FreeImage.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "base/file_io.h"
#include "base/path_util.h"
#include "batch/conversion_helper.h"
#include "engine/conversion_job.h"
#include "engine/fi_image.h"
#include "engine/pipeline.h"
#include "engine/writers/verify_output.h"
#include "settings/app_settings.h"

namespace rk {

namespace {

// Pictures and their sizes travel as numbers; no side of a Targa image exceeds this.
constexpr int64_t kLongestSide = 1 << 20;

// The field order here is the order ReadPicture reads: path, width, height, full width, full
// height.
void WritePicture(MessageWriter& out, const PreviewPicture& picture) {
  out.Text(picture.path);
  out.Number(picture.width);
  out.Number(picture.height);
  out.Number(picture.fullWidth);
  out.Number(picture.fullHeight);
}

// The numbers are read into 64-bit locals bounded to 0 through kLongestSide, so the casts to
// int32_t below cannot overflow. The read status stays in `fields` for the caller to check.
void ReadPicture(FieldReader& fields, PreviewPicture& picture) {
  int64_t width = 0;
  int64_t height = 0;
  int64_t fullWidth = 0;
  int64_t fullHeight = 0;
  fields.Text(picture.path)
      .Number(width, 0, kLongestSide)
      .Number(height, 0, kLongestSide)
      .Number(fullWidth, 0, kLongestSide)
      .Number(fullHeight, 0, kLongestSide);
  picture.width = static_cast<int32_t>(width);
  picture.height = static_cast<int32_t>(height);
  picture.fullWidth = static_cast<int32_t>(fullWidth);
  picture.fullHeight = static_cast<int32_t>(fullHeight);
}

// Writes `image` (any bitmap FreeImage can make 32 bits of) to `path` as a picture of the
// preview, scaled down first so that no side exceeds `largestSide` (0: as it is). A true-colour
// image is scaled with a box filter, which keeps fine detail visible without ringing.
bool SavePicture(FIBITMAP* image, const std::string& path, int32_t largestSide,
                 PreviewPicture& picture, std::string& problem) {
  // The conversion makes a new bitmap owned by `bits`, so the caller's image is left as it is and
  // every step below can count on 4 bytes per pixel.
  FiImage bits(FreeImage_ConvertTo32Bits(image));
  if (!bits) {
    problem = "no memory for the picture";
    return false;
  }
  const unsigned width = FreeImage_GetWidth(bits.get());
  const unsigned height = FreeImage_GetHeight(bits.get());
  picture.fullWidth = static_cast<int32_t>(width);
  picture.fullHeight = static_cast<int32_t>(height);
  const unsigned longer = std::max(width, height);
  // For example, 4000 × 3000 with largestSide 1000 gives a scale of 0.25 and 1000 × 750. A 5000 ×
  // 1 strip scaled to 100 would round its short side to 0, so `side` keeps it at 1.
  if (largestSide > 0 && longer > static_cast<unsigned>(largestSide)) {
    const double scale = static_cast<double>(largestSide) / longer;
    const auto side = [scale](unsigned length) {
      return std::max(1, static_cast<int>(std::lround(length * scale)));
    };
    bits.reset(FreeImage_Rescale(bits.get(), side(width), side(height), FILTER_BOX));
    if (!bits) {
      problem = "no memory for the scaled picture";
      return false;
    }
  }
  picture.width = static_cast<int32_t>(FreeImage_GetWidth(bits.get()));
  picture.height = static_cast<int32_t>(FreeImage_GetHeight(bits.get()));
  // The file is exactly width × height × 4 bytes with no row padding, which is the layout
  // PreviewPicture describes.
  const size_t rowBytes = size_t{4} * static_cast<size_t>(picture.width);
  std::string pixels(rowBytes * static_cast<size_t>(picture.height), '\0');
  // FreeImage keeps the bottom row first; the picture starts with the top row.
  for (int32_t y = 0; y < picture.height; ++y) {
    const BYTE* row = FreeImage_GetScanLine(bits.get(), picture.height - 1 - y);
    auto* out = reinterpret_cast<uint8_t*>(pixels.data()) + rowBytes * static_cast<size_t>(y);
    for (int32_t x = 0; x < picture.width; ++x, row += 4, out += 4) {
      // The FI_RGBA_ offsets give each channel's place in FreeImage's pixel for the platform's
      // byte order, so the file is always red, green, blue, alpha.
      out[0] = row[FI_RGBA_RED];
      out[1] = row[FI_RGBA_GREEN];
      out[2] = row[FI_RGBA_BLUE];
      out[3] = row[FI_RGBA_ALPHA];
    }
  }
  // The bitmap is freed before the write, so only the packed copy of the pixels is held while the
  // file is written.
  bits.reset();
  // O_EXCL makes the open fail when a file already exists at `path` instead of writing over it.
  // Mode 0600 leaves the picture readable by its owner only.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  const bool written = fd >= 0 && WriteAll(fd, pixels);
  // errno is saved here because the close below may change it.
  const int error = errno;
  if ((fd >= 0 && ::close(fd) != 0) || !written) {
    problem = std::string("the picture cannot be written: ") + std::strerror(error);
    // The picture is cleared on failure, so its width of 0 tells the reader there is no picture.
    picture = PreviewPicture{};
    return false;
  }
  picture.path = path;
  return true;
}

}  // namespace

std::string EncodePreviewRequest(const PreviewRequest& request) {
  MessageWriter out;
  out.Text(request.folder);
  out.Number(request.largestSide);
  return out.Bytes();
}

ReadStatus ReadPreviewRequest(MessageReader& in, PreviewRequest& out) {
  PreviewRequest request;
  int64_t side = 0;
  FieldReader fields(in);
  // The side is bounded to 0 through kLongestSide; 0 means full size.
  fields.Text(request.folder).Number(side, 0, kLongestSide);
  request.largestSide = static_cast<int32_t>(side);
  // `out` is replaced only on success, so a failed read leaves the caller's request as it was.
  if (fields.Status() == ReadStatus::kOk) out = std::move(request);
  return fields.Status();
}

std::string EncodePreviewAnswer(const PreviewAnswer& answer) {
  MessageWriter out;
  // The result comes first, in EncodeResult's own form, which is why ReadPreviewAnswer reads it
  // with ReadResult before the other fields.
  std::string bytes = EncodeResult(answer.result);
  out.Number(answer.encodedSize);
  WritePicture(out, answer.original);
  out.Text(answer.originalProblem);
  WritePicture(out, answer.converted);
  out.Text(answer.convertedProblem);
  bytes += out.Bytes();
  return bytes;
}

ReadStatus ReadPreviewAnswer(MessageReader& in, PreviewAnswer& out) {
  PreviewAnswer answer;
  const ReadStatus status = ReadResult(in, answer.result);
  if (status != ReadStatus::kOk) return status;
  FieldReader fields(in);
  fields.Number(answer.encodedSize, 0, INT64_MAX);
  ReadPicture(fields, answer.original);
  fields.Text(answer.originalProblem);
  ReadPicture(fields, answer.converted);
  fields.Text(answer.convertedProblem);
  if (fields.Status() == ReadStatus::kOk) out = std::move(answer);
  return fields.Status();
}

int RunPreviewHelper(int argc, char** argv) {
  int answers = -1;
  // A nonzero return from StartHelperProcess becomes the exit code. Otherwise `answers` holds the
  // descriptor the answer is written to.
  if (const int failed = StartHelperProcess(argc, argv, answers)) return failed;
  MessageReader in(STDIN_FILENO);
  BatchMessage batch;
  HelperRequest request;
  PreviewRequest preview;
  // A failure in any of the three reads ends the helper with exit code 4, before anything is
  // applied.
  if (ReadBatch(in, batch) != ReadStatus::kOk || ReadRequest(in, request) != ReadStatus::kOk ||
      ReadPreviewRequest(in, preview) != ReadStatus::kOk) {
    return 4;
  }
  ApplyBatch(batch, gSettings, gJob);
  gPipelineOptions.frontCheck = batch.frontCheck;
  gPipelineOptions.verify = false;
  const std::string folder = WithTrailingSeparator(preview.folder);
  // The output path points into the request's own folder and is set before ApplyRequest, so the
  // conversion writes there.
  request.temporaryPath = folder + kPreviewOutputName;
  ApplyRequest(request, gJob);

  PreviewAnswer answer;
  {
    // The original as the conversion decodes it, let go before the conversion decodes it again.
    std::string problem;
    // A failed decode only records why in originalProblem; the conversion below still runs.
    FiImage original(LoadInputImage(gJob.inputPath, problem));
    if (!original) {
      answer.originalProblem = problem;
    } else if (!SavePicture(original.get(), folder + kPreviewOriginalName, preview.largestSide,
                            answer.original, problem)) {
      answer.originalProblem = problem;
    }
  }

  const bool converted = ConvertCurrentFile();
  // The answer's result is what a batch would have been told of this file, whether or not it
  // converted.
  answer.result = ResultOf(converted, gJob);
  if (!converted) {
    answer.convertedProblem = gJob.failureReason;
  } else {
    struct stat info {};
    // When stat fails, encodedSize stays 0.
    if (::stat(request.temporaryPath.c_str(), &info) == 0) answer.encodedSize = info.st_size;
    std::string problem;
    // The file is read back by the output extension, as a reader of that format would read it.
    FiImage written(ReadBackAs32Bits(request.temporaryPath, gJob.outputExtension, problem));
    if (!written || !SavePicture(written.get(), folder + kPreviewResultName, preview.largestSide,
                                 answer.converted, problem)) {
      answer.convertedProblem = problem;
    }
  }
  // The written file has served its purpose; only the pictures stay for the window.
  ::unlink(request.temporaryPath.c_str());
  // Exit code 0 when the answer was written, 5 otherwise.
  return WriteMessage(answers, EncodePreviewAnswer(answer)) == ReadStatus::kOk ? 0 : 5;
}

}  // namespace rk
