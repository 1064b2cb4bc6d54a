#include "app/console_run.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include "app/console_output.h"
#include "app/dry_run.h"
#include "app/option_table.h"
#include "app/process.h"
#include "app/profile_file.h"
#include "app/progress_line.h"
#include "app/run_report.h"
#include "app/version.h"
#include "app/watch_run.h"
#include "base/path_util.h"
#include "batch/batch_checks.h"
#include "batch/batch_run.h"
#include "batch/conversion_helper.h"
#include "batch/conversion_worker.h"
#include "batch/input_collection.h"
#include "batch/interruption.h"
#include "batch/run_scale.h"
#include "engine/conversion_job.h"
#include "engine/format_registry.h"
#include "i18n/string_table.h"
#include "settings/app_settings.h"
#include "settings/settings_keys.h"
#include "settings/vocabularies.h"

namespace rk {
namespace {

// Debug labels of output options that differ from "<key>: ".
struct OptionLabel {
  const char* key;
  const char* label;
};

// clang-format off
constexpr OptionLabel kOptionLabels[] = {
    {"JPG Chroma", "JPG Chroma Subsampling: "},
};
// clang-format on

std::string LabelOf(const SettingKey& key) {
  for (const OptionLabel& row : kOptionLabels) {
    if (std::string_view(key.key) == row.key) return row.label;
  }
  return std::string(key.key) + ": ";
}

// Thrown by a failed check; carries the whole "Error: " line.
struct RunError {
  std::string line;
};

class Report {
 public:
  explicit Report(bool debug) : debug_(debug) {}

  void Line(const std::string& label, const std::string& value) const {
    if (debug_) PrintLine(label + value);
  }
  void Number(const std::string& label, int64_t value) const { Line(label, std::to_string(value)); }
  void Word(const std::string& label, int vocabulary, int32_t value,
            std::string_view extension = {}) const {
    Line(label, ValueWord(vocabulary, value, extension));
  }

 private:
  bool debug_;
};

void Check(bool ok, const char* what) {
  if (!ok) throw RunError{std::string("Error: Invalid ") + what};
}

// Refuses the run when the setting lies outside its range, naming the command-line option that
// sets it: "Error: Invalid jpg-quality value".
void CheckRange(const SettingKey& key) {
  if (WithinRange(gSettings, key)) return;
  const AdvancedOption* option = CommandLineOptionFor(key);
  throw RunError{"Error: " + (option != nullptr ? InvalidValueText(*option)
                                                : "Invalid " + std::string(key.key) + " value")};
}

// Refuses the run when a check shared with the window face fails.
void Check(BatchCheck check, const std::string& outputFolder, WatermarkFontHold& font) {
  Check(BatchCheckPasses(check, outputFolder, font), BatchCheckRowOf(check).consoleWhat);
}

void CheckRange(std::string_view group, std::string_view key) {
  CheckRange(SettingNamed(group, key));
}

int32_t NumberOf(const SettingKey& key) {
  return key.kind == SettingKind::kInt8 ? Int8Setting(gSettings, key)
                                        : Int32Setting(gSettings, key);
}

// Relative folders are taken relative to the current directory, like relative files; ".." is
// an ordinary relative path, and "." and ".." are resolved so that messages show plain paths.
// The result ends with the separator.
std::string ResolveFolder(const std::string& folder) {
  return WithTrailingSeparator(AbsolutePath(folder.empty() ? "." : folder));
}

// An existing path is what it is; only a path that does not exist is taken for a file when its
// last component has an extension.
bool IsFileInput(const std::string& path) {
  switch (KindOf(path)) {
    case PathKind::kFile:
      return true;
    case PathKind::kFolder:
      return false;
    case PathKind::kMissing:
      break;
  }
  return !ExtensionOf(path).empty();
}

bool IsNonEmptyFile(const std::string& path) {
  if (KindOf(path) != PathKind::kFile) return false;
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  return !error && size > 0;
}

// The format's depth, then its own options in table order, then the checks of their ranges.
void ReportOutputFormat(const Report& report, const std::string& extension) {
  const SettingKey& depth = *DepthSettingOf(extension);
  report.Number(LabelOf(depth), Int32Setting(gSettings, depth));
  std::vector<const SettingKey*> options;
  for (const SettingKey& key : SettingKeys()) {
    if (std::string_view(key.group) == "Output" && key.owner == extension && &key != &depth) {
      options.push_back(&key);
    }
  }
  for (const SettingKey* key : options) {
    if (key->words != kVocabNone) {
      report.Word(LabelOf(*key), key->words, NumberOf(*key), extension);
    } else {
      report.Number(LabelOf(*key), NumberOf(*key));
    }
  }
  CheckRange(depth);
  for (const SettingKey* key : options) CheckRange(*key);
}

void ReportTransform(const Report& report) {
  const TransformSettings& t = gSettings.transform;
  if (t.doImageRotation == 1) {
    report.Word("Image Rotation Type: ", kVocabRotationType, t.imageRotationType);
    report.Number("Image Rotation: ", t.imageRotation);
    report.Line("Image Rotation Back Color: ", t.imageRotationBackColor);
  }
  if (t.doImageResize == 1) {
    report.Line("Width: ",
                std::to_string(t.imageWidth) + " " + ValueWord(kVocabSizeUnit, t.imageWidthUnit));
    CheckRange("Transform", "Image Width");
    report.Line("Height: ",
                std::to_string(t.imageHeight) + " " + ValueWord(kVocabSizeUnit, t.imageHeightUnit));
    CheckRange("Transform", "Image Height");
    report.Number("Keep Aspect Ratio: ", t.keepAspectRatio);
    report.Word("Image Resize Type: ", kVocabResizeType, t.imageResizeType);
    report.Word("Image Resize Algorithm: ", kVocabResizeAlgorithm, t.imageResizeAlgorithm);
  }
  report.Number("Flip Horizontal: ", t.doImageFlipHorizontal);
  report.Number("Flip Vertical: ", t.doImageFlipVertical);
}

void ReportAdjustment(const Report& report) {
  const AdjustmentSettings& a = gSettings.adjustment;
  if (a.doImageColorCorrection == 1) {
    report.Number("Brightness: ", a.imageBrightness);
    CheckRange("Adjustment", "Image Brightness");
    report.Number("Contrast: ", a.imageContrast);
    CheckRange("Adjustment", "Image Contrast");
    char gamma[64];
    std::snprintf(gamma, sizeof gamma, "%.2f", static_cast<double>(a.imageGamma));
    report.Line("Gamma: ", gamma);
    CheckRange("Adjustment", "Image Gamma");  // NaN fails too
    report.Number("Invert: ", a.imageInvert);
  }
  report.Number("Greyscale: ", a.doImageGreyscale);
  if (a.doImageThreshold == 1) {
    report.Number("Image Threshold: ", a.imageThreshold);
    CheckRange("Adjustment", "Image Threshold");
  }
  if (a.doImageDither == 1) {
    report.Word("Image Dithering Algorithm: ", kVocabDither, a.imageDitherAlgorithm);
  }
}

void ReportFrame(const Report& report) {
  const FrameSettings& f = gSettings.frame;
  report.Word("Frame: ", kVocabFrameType, f.doFrame);
  if (f.doFrame != 1) return;
  report.Number("Frame left: ", f.solidLeft);
  report.Number("Frame right: ", f.solidRight);
  report.Number("Frame top: ", f.solidTop);
  report.Number("Frame bottom: ", f.solidBottom);
  report.Line("Frame left color: ", f.solidLeftColor);
  report.Line("Frame right color: ", f.solidRightColor);
  report.Line("Frame top color: ", f.solidTopColor);
  report.Line("Frame bottom color: ", f.solidBottomColor);
  report.Number("Frame opacity: ", f.solidOpacity);
  CheckRange("Frame", "Solid Opacity");
}

// Loads the watermark font into `font` when the batch draws a text watermark.
void ReportWatermark(const Report& report, WatermarkFontHold& font) {
  const WatermarkSettings& w = gSettings.watermark;
  report.Word("Watermark: ", kVocabWatermarkType, w.doWatermark);
  if (w.doWatermark == 1) {
    report.Line("Watermark text: ", w.text);
    report.Line("Watermark font: ", w.font);
    report.Number("Watermark font size: ", w.fontSize);
    report.Number("Watermark font leading: ", w.fontLeading);
    report.Line("Watermark font color: ", w.fontColor);
    report.Word("Watermark font style: ", kVocabFontStyle, w.fontStyle);
    report.Word("Watermark font effect: ", kVocabFontEffect, w.fontEffect);
    report.Number("Watermark text antialiasing: ", w.textAntialiasing);
    report.Word("Watermark text alignment: ", kVocabTextAlignment, w.textAlignment);
    report.Number("Watermark text padding: ", w.textPadding);
    report.Number("Watermark text opacity: ", w.textOpacity);
    report.Line("Watermark background color: ", w.backColor);
    report.Number("Watermark background opacity: ", w.backOpacity);
    report.Word("Watermark boundary: ", kVocabBoundary, w.textBoundary);
    report.Word("Watermark position: ", kVocabPosition, w.textPosition);
    report.Line("Watermark offset (x/y): ",
                std::to_string(w.textXOffset) + "/" + std::to_string(w.textYOffset));
    report.Number("Watermark rotation: ", w.textRotation);
    report.Word("Watermark size/mode: ", kVocabSizeMode, w.textSize);
    CheckRange("Watermark", "Font Size");
    CheckRange("Watermark", "Text Opacity");
    CheckRange("Watermark", "Back Opacity");
    Check(BatchCheck::kWatermarkFont, gJob.outputFolder, font);
    return;
  }
  if (w.doWatermark == 2) {
    report.Line("Watermark image: ", w.image);
    report.Number("Watermark greyscale: ", w.imageGreyscale);
    report.Number("Watermark opacity: ", w.imageOpacity);
    report.Word("Watermark boundary: ", kVocabBoundary, w.imageBoundary);
    report.Word("Watermark position: ", kVocabPosition, w.imagePosition);
    report.Line("Watermark offset (x/y): ",
                std::to_string(w.imageXOffset) + "/" + std::to_string(w.imageYOffset));
    report.Number("Watermark rotation: ", w.imageRotation);
    report.Word("Watermark size/mode: ", kVocabSizeMode, w.imageSize);
    CheckRange("Watermark", "Image Opacity");
    Check(BatchCheck::kWatermarkImageGiven, gJob.outputFolder, font);
    Check(BatchCheck::kWatermarkImageUsable, gJob.outputFolder, font);
  }
}

void ReportNaming(const Report& report) {
  const AdvancedSettings& a = gSettings.advanced;
  report.Line("Filename Mask: ", a.filenameMask);
  report.Word("File Timestamp: ", kVocabFileTimestamp, a.fileTimestamp);
  if (a.fileTimestamp == 2) report.Number("Custom Timestamp: ", a.customTimestamp);
  report.Number("Keep Subfolders: ", a.keepSubfolders);
}

// The lines and checks of the options that spread a run; nothing is printed for a run that uses
// none of them. Names that depend on the files converted before cannot be worked out by a run
// that leaves files out, so resuming and sharing are refused with such a mask.
void ReportScale(const Report& report, bool helpers) {
  const RunScale& scale = gRunScale;
  if (scale.jobs != 1) {
    std::string why;
    const int32_t jobs = EffectiveJobs(helpers, why);
    report.Line("Jobs: ", std::to_string(jobs) + (why.empty() ? "" : " (" + why + ")"));
  }
  const int8_t policy = gSettings.advanced.outputPolicy;
  if (policy != kReplaceOutputs) {
    report.Word("Output Policy: ", kVocabOutputPolicy, policy);
  }
  if (scale.shardCount > 1) {
    report.Line("Shard: ",
                std::to_string(scale.shardIndex) + "/" + std::to_string(scale.shardCount));
  }
  if (scale.verify) report.Line("Verify: ", "1");
  const bool dependent = DependsOnEarlierFiles(gSettings.advanced.filenameMask);
  CheckRange("Advanced", "Output Policy");
  if (dependent && policy != kReplaceOutputs) {
    throw RunError{"Error: --" + ValueWord(kVocabOutputPolicy, policy) +
                   " cannot be used with a filename mask that uses %n% or %rnd%"};
  }
  if (dependent && scale.shardCount > 1) {
    throw RunError{"Error: --shard cannot be used with a filename mask that uses %n% or %rnd%"};
  }
}

// Says so when fewer helpers convert than asked because their memory would not fit: the limit
// is per file, so the operator may lower it to get more.
void WarnOfMemoryCap(bool helpers) {
  if (gRunScale.jobs == 1) return;
  const JobsChoice choice = ChooseJobs(helpers);
  if (choice.limit != JobsLimit::kMemory) return;
  PrintErrorLine("Warning: converting with " + std::to_string(choice.jobs) +
                 (choice.jobs == 1 ? " helper" : " helpers") + " instead of the " +
                 std::to_string(AskedJobs()) + " asked: " + choice.why +
                 " (RASTERKIT_MEMORY_LIMIT_MB sets the limit of each)");
}

// The run record of this run, for the first line of its report.
RunRecord gThisRun;

// Starts the run record: what is known before the options are checked.
void BeginRunRecord(const FrontEndFlags& flags) {
  gThisRun = RunRecord{};
  gThisRun.version = VersionText(kVersionNumber);
  gThisRun.arguments = flags.arguments;
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) == 0) gThisRun.host = host;
  gThisRun.pid = ::getpid();
  gThisRun.started = static_cast<int64_t>(std::time(nullptr));
}

// Completes the run record with what the checked options say.
void DescribeRun(const std::string& input, const std::string& output,
                 const std::string& extension) {
  gThisRun.input = input;
  gThisRun.output = output;
  gThisRun.format = extension;
  gThisRun.options = OptionsInForce(gSettings);
  gThisRun.share = gRunScale.shardCount > 1 ? gRunScale.shardIndex : 1;
  gThisRun.shares = gRunScale.shardCount > 1 ? gRunScale.shardCount : 1;
}

// Writes the report's run record without an end before anything is converted, so that a run
// killed in a way it cannot catch still leaves a report that says it began and never ended.
// A report that goes to a pipe or a device gets only the final report.
bool WriteStartedReport(const FrontEndFlags& flags) {
  if (flags.reportPath.empty() || !ReportIsAFile(flags.reportPath)) return true;
  std::string error;
  if (WriteReport(flags.reportPath, gThisRun, UnreadableInputs(), {}, error)) return true;
  PrintErrorLine("Error: Cannot write the report " + flags.reportPath + ": " + error);
  return false;
}

// Writes the per-file report when one was asked for and passes `code` on, made 1 when an input
// could not be read; a report that cannot be written is an error of the run. `signal` is the
// signal that interrupted the run, or 0.
int FinishWithReport(const FrontEndFlags& flags, int code, const std::vector<FileOutcome>& outcomes,
                     int signal = 0) {
  if (code == kExitSuccess && !UnreadableInputs().empty()) code = kExitIncomplete;
  if (flags.reportPath.empty()) return code;
  gThisRun.ended = std::max(gThisRun.started, static_cast<int64_t>(std::time(nullptr)));
  gThisRun.exitCode = code;
  gThisRun.signal = signal;
  std::string error;
  if (WriteReport(flags.reportPath, gThisRun, UnreadableInputs(), outcomes, error)) return code;
  PrintErrorLine("Error: Cannot write the report " + flags.reportPath + ": " + error);
  return kExitError;
}

// The exit code of a run ended by `signal`, as a shell reports a process killed by it.
int InterruptedExitCode(int signal) { return 128 + signal; }

// Ends an interrupted run: says so, writes the report for what was done (the rest "run
// interrupted") and exits as the signal would.
int FinishInterrupted(const FrontEndFlags& flags, int32_t converted,
                      const std::vector<FileOutcome>& outcomes) {
  PrintErrorLine(LookupText("Msg", "Conversion is not complete"));
  PrintErrorLine("Interrupted by signal " + std::to_string(InterruptingSignal()) + " (" +
                 sigabbrev_np(InterruptingSignal()) + "): " + std::to_string(converted) + " of " +
                 std::to_string(outcomes.size()) + " files converted, the rest not converted");
  const int code = InterruptedExitCode(InterruptingSignal());
  return FinishWithReport(flags, code, outcomes, InterruptingSignal()) == kExitError ? kExitError
                                                                                     : code;
}

// Printed in every mode, quiet included: an input that was left out is never left out silently.
void PrintUnreadableInputs() {
  for (const UnreadableInput& input : UnreadableInputs()) {
    PrintErrorLine("Warning: cannot read " + input.path + ": " + input.reason);
  }
}

// Names every file that was not converted, with its reason, in every mode. Files that an
// interruption kept from converting are counted by the interruption's own line instead.
void PrintFailedFiles(const std::vector<FileOutcome>& outcomes) {
  for (const FileOutcome& outcome : outcomes) {
    if (outcome.converted || outcome.skipped || outcome.reason == kRunInterrupted) continue;
    PrintErrorLine("Failed: " + outcome.inputPath + ": " + outcome.reason);
  }
}

int Run(const FrontEndFlags& flags) {
  const bool quiet = flags.quiet;
  const bool debug = gRunMode == "DEBUG";
  const Report report(debug);
  BeginRunRecord(flags);
  if (!quiet) PrintLine(LookupText("General", "Preparing"));

  const std::string input = gInputBaseFolder;
  report.Line("Input: ", input);
  const bool fileMode = IsFileInput(input);
  if (fileMode) {
    gJob.inputPath = AbsolutePath(input);
    gInputBaseFolder.clear();
    Check(IsNonEmptyFile(input), "input file");
  } else {
    gInputBaseFolder = ResolveFolder(input);
    Check(KindOf(gInputBaseFolder) == PathKind::kFolder, "input folder");
  }
  if (const std::string refusal = WatchRefusal(flags, fileMode); !refusal.empty()) {
    throw RunError{refusal};
  }

  std::string output = gJob.outputFolder;
  if (output.empty()) output = fileMode ? FolderPart(gJob.inputPath) : gInputBaseFolder;
  report.Line("Output: ", output);
  output = ResolveFolder(output);
  WatermarkFontHold font;
  Check(BatchCheck::kOutputFolderExists, output, font);

  std::string extension = gJob.outputExtension;
  if (extension.empty()) extension = OutputFormats().front();
  report.Line("Conversion: ", extension);
  Check(IsOutputFormat(extension), "conversion type");

  ReportOutputFormat(report, extension);
  ReportTransform(report);
  ReportAdjustment(report);
  ReportFrame(report);
  ReportWatermark(report, font);
  ReportNaming(report);
  // Checked with the settings, so that a report that could not be written stops the run
  // before anything is converted.
  Check(flags.reportPath.empty() || ReportPathUsable(flags.reportPath), "report file");

  // Each file is decoded and converted in a helper process (this program in its helper mode),
  // so a hostile file that crashes or exhausts the decoder fails alone.
  // This program starts its helpers from its only thread: they can be copies of it.
  gIsolation.helpersAsCopies = true;
  BatchRun batch(extension, output, ExecutablePath());
  ReportScale(report, batch.UsesHelpers());
  WarnOfMemoryCap(batch.UsesHelpers());
  DescribeRun(fileMode ? gJob.inputPath : gInputBaseFolder, output, extension);
  // The helper process starts while the inputs are collected; it ends with the run.
  if (!flags.dryRun) batch.StartHelperEarly();

  // From here on a signal ends the run cleanly: no temporary file stays behind, the report
  // says what was done.
  batch.CatchInterruptions();
  if (!quiet) PrintLine(LookupText("General", "Importing"));
  int32_t queued =
      batch.Import(fileMode ? FileInputKind(gJob.inputPath) : InputKind::kFolder, gJob.inputPath);
  const int32_t found = queued;
  if (gRunScale.shardCount > 1) {
    queued = static_cast<int32_t>(KeepShare(gRunScale.shardIndex, gRunScale.shardCount));
  }
  // A watch takes the files still being written once they are closed.
  if (flags.watch) queued -= LeaveOutFilesBeingWritten();
  // A watch has no queue order to keep: files converted at once are put in place as they finish.
  gRunScale.placeAsFinished = flags.watch;
  if (!quiet) PrintLine(FormatText(LookupText("Msg", "Import complete"), std::to_string(queued)));
  PrintUnreadableInputs();
  if (queued == 0 && found > 0) {
    // Every file found belongs to another share (more shares than files, say): this share is
    // done, and a job array must not count it as failed.
    if (!quiet) {
      PrintLine("Nothing to convert in share " + std::to_string(gRunScale.shardIndex) + "/" +
                std::to_string(gRunScale.shardCount) + " (the files found belong to other shares)");
    }
    return flags.dryRun ? kExitSuccess : FinishWithReport(flags, kExitSuccess, {});
  }
  if (queued == 0 && !flags.watch) {
    PrintErrorLine(LookupText("Msg", "Conversion is not complete"));
    PrintErrorLine(LookupText("Msg", "Empty input files"));
    return flags.dryRun ? kExitIncomplete : FinishWithReport(flags, kExitIncomplete, {});
  }
  // A watch ends every way it is stopped as a watch: with 0 when no file failed.
  if (batch.Interruption() != 0 && !flags.watch) {
    return FinishInterrupted(flags, 0, BatchRun::NotStarted(kRunInterrupted));
  }
  if (flags.dryRun) {
    const int code = PlanConversion(quiet);
    return code == kExitSuccess && !UnreadableInputs().empty() ? kExitIncomplete : code;
  }
  if (const auto conflict = batch.ReportPathConflict(flags.reportPath)) {
    throw RunError{"Error: Invalid report file: " + flags.reportPath + " " + *conflict};
  }
  // Temporary files of runs that have ended go; those too young to judge, or held by a run
  // that is still alive, are named and kept.
  std::vector<std::string> kept;
  for (const std::string& removed : batch.RemoveLeftovers(kept)) {
    PrintErrorLine("Removed leftover: " + removed);
  }
  for (const std::string& leftover : kept) {
    PrintErrorLine("Warning: temporary file left behind by an interrupted run: " + leftover);
  }
  if (!WriteStartedReport(flags)) return kExitError;

  if (!quiet) PrintLine(LookupText("General", "Converting"));
  const DebugLineSink sink = debug ? DebugLineSink(PrintLine) : DebugLineSink();
  const auto since = [start = std::chrono::steady_clock::now()] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
  };
  const ProgressShow show =
      ChooseProgressShow(quiet, debug, flags.progressSeconds > 0, ::isatty(STDERR_FILENO) == 1);
  ProgressLine progress(show, queued, int64_t{flags.progressSeconds} * 1000);
  const auto update = [&progress, &since] { progress.Update(since()); };
  const int32_t converted = show == ProgressShow::kNone
                                ? batch.Convert(sink)
                                : batch.Convert(sink, update, ProgressLine::kMeasureMs);
  progress.End(since());
  PrintFailedFiles(LastOutcomes());
  for (const std::string& warning : LastRunWarnings()) PrintErrorLine("Warning: " + warning);
  PrintJudgedByTime();
  if (flags.watch) return WatchFolder(flags, gThisRun, sink);
  if (batch.Interruption() != 0) return FinishInterrupted(flags, converted, LastOutcomes());
  // Files that the output policy left alone count as done.
  const int8_t policy = gSettings.advanced.outputPolicy;
  const auto skipped = static_cast<int32_t>(
      std::count_if(LastOutcomes().begin(), LastOutcomes().end(),
                    [](const FileOutcome& outcome) { return outcome.skipped; }));
  if (converted == 0 && skipped == 0) {
    PrintErrorLine(LookupText("Msg", "Conversion is not complete"));
    return FinishWithReport(flags, kExitIncomplete, LastOutcomes());
  }
  if (!quiet) {
    PrintLine(LookupText("Msg", "Conversion complete"));
    PrintLine(FormatText(LookupText("Msg", "Files converted"), std::to_string(converted),
                         std::to_string(queued)));
    if (skipped > 0) {
      PrintLine("Files skipped: " + std::to_string(skipped) + " (" +
                (policy == kKeepExistingOutputs ? "output exists" : "up to date") + ")");
    }
  }
  return FinishWithReport(flags, converted + skipped == queued ? kExitSuccess : kExitIncomplete,
                          LastOutcomes());
}

}  // namespace

int ConsoleRun(const FrontEndFlags& flags) {
  try {
    return Run(flags);
  } catch (const RunError& error) {
    PrintErrorLine(error.line);
    return kExitError;
  }
}

}  // namespace rk
