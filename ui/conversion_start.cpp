#include "ui/conversion_start.h"

#include <QComboBox>
#include <algorithm>
#include <unordered_map>

#include "base/path_util.h"
#include "batch/batch_checks.h"
#include "batch/batch_run.h"
#include "batch/conversion_worker.h"
#include "batch/file_queue.h"
#include "batch/run_scale.h"
#include "engine/conversion_job.h"
#include "engine/format_registry.h"
#include "i18n/string_table.h"
#include "settings/app_settings.h"
#include "ui/conversion_progress_window.h"
#include "ui/file_list.h"
#include "ui/file_list_model.h"
#include "ui/message_boxes.h"
#include "ui/output_history.h"

namespace rk {

namespace {

std::string TrimmedSpaces(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

QString Text(const char* group, const char* key) {
  return QString::fromStdString(LookupText(group, key));
}

// Ends the command before any conversion: "Conversion stopped", then the message.
void Refuse(FileList& files, const std::string& message) {
  files.SetStatus(Text("Msg", "Conversion is not complete"));
  ShowWarning(message);
}

// Why a skipped file was left alone, with the output it kept.
std::string SkipText(const FileOutcome& outcome) {
  const char* key = outcome.skipReason == kSkippedUpToDate ? "Skipped output up to date"
                                                           : "Skipped output exists";
  return FormatText(LookupText("Msg", key), outcome.outputPath);
}

// The most helpers a window batch uses: what the preferences window offers.
constexpr int32_t kMostWindowJobs = 64;

// True while a conversion runs; the window is modal then, this guards what slips past it.
bool gConverting = false;

}  // namespace

std::string ChosenExtension(const QComboBox& box) {
  const int index = box.currentIndex();
  if (index < 0) return {};
  bool isNumber = false;
  const int position = box.itemData(index).toInt(&isNumber);
  const std::vector<std::string>& formats = OutputFormats();
  if (!isNumber || position < 0 || position >= static_cast<int>(formats.size())) return {};
  return formats[static_cast<size_t>(position)];
}

void StartConversion(FileList& files, const QComboBox& formatBox,
                     const std::string& helperProgram) {
  if (gConverting) return;
  const std::string typed = TrimmedSpaces(files.folderBox().currentText().toStdString());
  const std::string extension = ChosenExtension(formatBox);
  files.SetStatus(Text("General", "Preparing"));

  // Held for the whole batch and released when this command ends, however it ends.
  WatermarkFontHold font;
  if (const auto failure = FirstFailingCheck(typed, font)) {
    Refuse(files, FormatText(LookupText("Msg", failure->row->messageKey), failure->subject));
    return;
  }
  if (extension.empty()) {
    Refuse(files, LookupText("Msg", "Invalid conversion type"));
    return;
  }

  // The batch spreads over the helpers the preferences ask for, as a console run does with
  // --jobs: the files are put in place in queue order, so names, "%n%", the outcomes and the
  // progress come out as with one helper. A stored number outside what the preferences window
  // offers is held to it; nothing from a command line the window face was started with carries
  // over.
  gRunScale = RunScale{};
  gRunScale.jobs = std::clamp(gSettings.advanced.conversionJobs, 0, kMostWindowJobs);

  const std::string outputFolder = WithTrailingSeparator(typed);
  BatchRun batch(extension, outputFolder, helperProgram);
  PushOutputFolder(outputFolder);
  RefreshOutputFolderBox(files.folderBox());
  // Fewer helpers used than asked: the status bar says why, as -d does on the console.
  const JobsChoice jobs = ChooseJobs(batch.UsesHelpers());
  if (jobs.jobs == 1 && gRunScale.jobs != 1 && !jobs.why.empty()) {
    files.SetStatus(QString::fromStdString(
        FormatText(LookupText("General", "Converting On One Helper"), jobs.why)));
  } else if (jobs.limit == JobsLimit::kMemory) {
    // Short enough for the status bar of the smallest window; the console's line has the figures.
    files.SetStatus(
        QString::fromStdString(FormatText(LookupText("General", "Converting On Helpers"),
                                          std::to_string(jobs.jobs), std::to_string(AskedJobs()))));
  } else {
    files.SetStatus(Text("General", "Converting"));
  }
  batch.StartHelperEarly();

  gConverting = true;
  const ConversionOutcome ended =
      ConversionProgressWindow(&files.window(), batch, static_cast<int32_t>(gFileQueue.Size()),
                               [&files](const QString& text) { files.SetStatus(text); });
  gConverting = false;

  std::unordered_map<std::string, RowMark> marks;
  for (const FileOutcome& outcome : LastOutcomes()) {
    if (outcome.skipped) {
      marks.emplace(outcome.inputPath, RowMark{RowMark::kSkipped, SkipText(outcome)});
    } else if (!outcome.converted) {
      marks.emplace(outcome.inputPath, RowMark{RowMark::kFailed, outcome.reason});
    }
  }
  // A complete batch's status text holds its counts; a stopped one's says only that it stopped.
  files.MarkOutcomes(std::move(marks), !ended.stopped);
}

}  // namespace rk
