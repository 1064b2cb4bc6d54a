/*
 * Pre-run checks of a batch, kept as a table whose order is the order they are tried.
 * FirstFailingCheck walks the rows, asks BatchCheckPasses about each one against gSettings and
 * gFileQueue, and stops at the first that fails, returning its row with the text it concerns. A
 * check that builds on an earlier one, such as a folder existing after it is given, sits after it,
 * so only the first problem is reported.
 */
#include "batch/batch_checks.h"

#include <sys/stat.h>

#include "base/path_util.h"
#include "batch/file_queue.h"
#include "engine/stages/drawing_library.h"
#include "engine/stages/watermark_picture.h"
#include "settings/app_settings.h"
#include "settings/settings_keys.h"

namespace rk {
namespace {

// clang-format off
constexpr BatchCheckRow kChecks[] = {
    // check                              message key                 console word
    {BatchCheck::kInputFiles,            "Empty input files",        "input file"},
    {BatchCheck::kOutputFolderGiven,     "Empty output folder",      "output folder"},
    {BatchCheck::kOutputFolderExists,    "Invalid output folder",    "output folder"},
    {BatchCheck::kWidth,                 "Invalid width",            "width value"},
    {BatchCheck::kHeight,                "Invalid height",           "height value"},
    {BatchCheck::kWatermarkFont,         "Invalid watermark font",   "watermark font"},
    {BatchCheck::kWatermarkImageGiven,   "Empty watermark image",    "watermark image"},
    {BatchCheck::kWatermarkImageUsable,  "Invalid watermark image",  "watermark image"},
};
// clang-format on

bool IsNonEmptyFile(const std::string& path) {
  struct stat info {};
  // stat follows links; a directory, a device or a zero-length file fails.
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
}

bool Resizing() { return gSettings.transform.doImageResize == 1; }

// The folder comes with its trailing separator, the same text the existence check looked at;
// checks without a subject get an empty one.
std::string SubjectOf(BatchCheck check, const std::string& outputFolder) {
  switch (check) {
    case BatchCheck::kOutputFolderExists:
      return WithTrailingSeparator(outputFolder);
    case BatchCheck::kWatermarkFont:
      return gSettings.watermark.font;
    case BatchCheck::kWatermarkImageUsable:
      return gSettings.watermark.image;
    default:
      return "";
  }
}

}  // namespace

std::span<const BatchCheckRow> BatchChecks() { return kChecks; }

const BatchCheckRow& BatchCheckRowOf(BatchCheck check) {
  for (const BatchCheckRow& row : kChecks) {
    if (row.check == check) return row;
  }
  // An unknown check falls back to the first row rather than failing.
  return kChecks[0];
}

bool BatchCheckPasses(BatchCheck check, const std::string& outputFolder, WatermarkFontHold& font) {
  const WatermarkSettings& w = gSettings.watermark;
  switch (check) {
    case BatchCheck::kInputFiles:
      return gFileQueue.Size() > 0;
    case BatchCheck::kOutputFolderGiven:
      return !outputFolder.empty();
    case BatchCheck::kOutputFolderExists:
      return KindOf(WithTrailingSeparator(outputFolder)) == PathKind::kFolder;
    case BatchCheck::kWidth:
      return !Resizing() || WithinRange(gSettings, SettingNamed("Transform", "Image Width"));
    case BatchCheck::kHeight:
      return !Resizing() || WithinRange(gSettings, SettingNamed("Transform", "Image Height"));
    case BatchCheck::kWatermarkFont: {
      // Without the drawing libraries no font can be judged: the check leaves it to each file,
      // which then fails naming the library to install.
      std::string drawingProblem;
      // The font is loaded through the caller's holder, and only when watermark mode is 1 and the
      // drawing libraries are available.
      return w.doWatermark != 1 || !DrawingAvailable(drawingProblem) || font.Load();
    }
    case BatchCheck::kWatermarkImageGiven:
      return w.doWatermark != 2 || !w.image.empty();
    case BatchCheck::kWatermarkImageUsable:
      // A file of another kind (a Targa, say) would leave every output without its watermark.
      return w.doWatermark != 2 || (IsNonEmptyFile(w.image) && IsWatermarkPictureFile(w.image));
  }
  // Reached only for a value outside the enum, which fails.
  return false;
}

std::optional<BatchCheckFailure> FirstFailingCheck(const std::string& outputFolder,
                                                   WatermarkFontHold& font) {
  for (const BatchCheckRow& row : kChecks) {
    if (!BatchCheckPasses(row.check, outputFolder, font)) {
      // The row pointer refers to the static table, so it stays valid after the return.
      return BatchCheckFailure{&row, SubjectOf(row.check, outputFolder)};
    }
  }
  return std::nullopt;
}

}  // namespace rk
