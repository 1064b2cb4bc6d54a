#include "app/watch_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <unordered_map>
#include <vector>

#include "app/console_output.h"
#include "app/process.h"
#include "base/file_io.h"
#include "base/path_util.h"
#include "batch/conversion_helper.h"
#include "batch/file_queue.h"
#include "batch/folder_watch.h"
#include "batch/input_collection.h"
#include "batch/interruption.h"
#include "batch/output_record.h"
#include "batch/progress_state.h"
#include "batch/run_scale.h"
#include "engine/conversion_job.h"
#include "i18n/string_table.h"
#include "settings/app_settings.h"

namespace rk {
namespace {

// The most files converted as one batch: small enough that the events of the folder are read
// again soon (the system's queue of them is finite) and that files come out as they are done.
constexpr size_t kBatchFiles = 64;

// Outputs this watch put inside the watched folder, remembered so that their own events do not
// bring them back as inputs, and inputs that failed; bounded, as what they guard against comes
// soon after.
constexpr size_t kStampsKept = 4096;

// How long one wait for events lasts before the watch looks at its signals again.
constexpr int kWaitMilliseconds = 1000;

// Which file a path held when it was looked at: written over or replaced, it is another.
struct FileStamp {
  ino_t inode = 0;
  int64_t nanoseconds = 0;
  bool operator==(const FileStamp&) const = default;
};

std::optional<FileStamp> StampOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileStamp{info.st_ino,
                   static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

struct WatchState {
  const FrontEndFlags& flags;
  RunRecord& record;
  const DebugLineSink& debug;
  int8_t policy = kReplaceOutputs;  // the policy of a look at the whole folder
  int64_t converted = 0;
  int64_t failed = 0;
  bool reportFailed = false;
  std::unordered_map<std::string, FileStamp> ownOutputs;
  // Inputs that failed, so that a look at the whole folder does not try them again unchanged.
  std::unordered_map<std::string, FileStamp> failedInputs;
  // Inputs converted, as they were when their conversion began: an event that comes after a
  // look at the whole folder took the file (or polling that saw it before) is not a change.
  std::unordered_map<std::string, FileStamp> convertedInputs;
};

// Appends one line to the report in one write, so that a program following the file reads
// whole lines only. A report that cannot be written is said once.
void AppendReportLine(WatchState& state, const std::string& line) {
  if (state.flags.reportPath.empty() || state.reportFailed) return;
  const int fd =
      ::open(state.flags.reportPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  const bool written = fd >= 0 && WriteAll(fd, line + "\n");
  const int reason = errno;
  if (fd >= 0) ::close(fd);
  if (written) return;
  state.reportFailed = true;
  PrintErrorLine("Error: Cannot write the report " + state.flags.reportPath + ": " +
                 std::strerror(reason));
}

void Remember(std::unordered_map<std::string, FileStamp>& stamps, const std::string& path,
              std::optional<FileStamp> stamp = std::nullopt) {
  if (!stamp) stamp = StampOf(path);
  if (!stamp) return;
  if (stamps.size() >= kStampsKept) stamps.clear();
  stamps[path] = *stamp;
}

// The stamps of the queued files before they are converted.
std::unordered_map<std::string, FileStamp> QueuedStamps() {
  std::unordered_map<std::string, FileStamp> stamps;
  for (const QueuedFile& entry : gFileQueue.Entries()) {
    if (const auto stamp = StampOf(entry.path)) stamps[entry.path] = *stamp;
  }
  return stamps;
}

// Tells the outcomes of the last batch: a line per file, the report's lines, the counts. Files
// left alone by the output policy are in the report only with `skippedToo`: a look at the whole
// folder leaves alone what the first look already reported.
void TellOutcomes(WatchState& state, bool telling, bool skippedToo,
                  const std::unordered_map<std::string, FileStamp>& before) {
  for (const FileOutcome& outcome : LastOutcomes()) {
    if (outcome.skipped && !skippedToo) continue;
    if (outcome.converted) {
      ++state.converted;
      if (telling && !state.flags.quiet) {
        PrintLine("Converted: " + outcome.inputPath + " -> " + outcome.outputPath);
      }
      Remember(state.ownOutputs, outcome.outputPath);
      if (const auto stamp = before.find(outcome.inputPath); stamp != before.end()) {
        Remember(state.convertedInputs, outcome.inputPath, stamp->second);
      }
    } else if (!outcome.skipped && outcome.reason != kRunInterrupted) {
      ++state.failed;
      Remember(state.failedInputs, outcome.inputPath);
      if (telling) PrintErrorLine("Failed: " + outcome.inputPath + ": " + outcome.reason);
    }
    if (outcome.reason != kRunInterrupted) AppendReportLine(state, OutcomeJson(outcome));
  }
  for (const std::string& warning : LastRunWarnings()) PrintErrorLine("Warning: " + warning);
}

// True when `stamps` holds `path` as it is now.
bool Unchanged(const std::unordered_map<std::string, FileStamp>& stamps, const std::string& path) {
  const auto found = stamps.find(path);
  return found != stamps.end() && StampOf(path) == found->second;
}

// Converts the queue with `policy`, then tells what became of each file.
void ConvertQueue(WatchState& state, int8_t policy, bool skippedToo) {
  if (gFileQueue.Size() == 0) return;
  const int8_t configured = gSettings.advanced.outputPolicy;
  gSettings.advanced.outputPolicy = policy;
  // The depth of an automatic-depth format is decided per file; each batch starts from the
  // format's own, as the record's fingerprint of the settings does.
  StartBatch(gJob, gJob.outputExtension, gJob.outputFolder);
  ResetProgress();
  // The helpers are started here, on this thread, and ended with the batch: a helper ends when
  // the thread that started it does (its parent-death signal), so one started by a converting
  // thread of the batch would be gone when the next batch hands it a file.
  const auto before = QueuedStamps();
  PrepareHelper();
  ConversionWorker(state.debug);
  StopHelper();
  gSettings.advanced.outputPolicy = configured;
  TellOutcomes(state, true, skippedToo, before);
}

// Converts the files that became complete, a batch at a time. A file that changed is
// converted whatever its earlier output was, unless the policy keeps every existing output.
void ConvertFiles(WatchState& state, const std::vector<std::string>& files) {
  const int8_t policy =
      state.policy == kKeepExistingOutputs ? kKeepExistingOutputs : kReplaceOutputs;
  // Nothing is judged by the record, so it is appended to without being read.
  KeepOutputRecordUnread(true);
  size_t at = 0;
  while (at < files.size() && InterruptingSignal() == 0) {
    gFileQueue.Clear();
    for (; at < files.size() && gFileQueue.Size() < kBatchFiles; ++at) {
      if (Unchanged(state.ownOutputs, files[at]) || Unchanged(state.convertedInputs, files[at])) {
        continue;
      }
      AddInputFile(files[at]);
    }
    ConvertQueue(state, policy, true);
  }
}

// Looks at the whole folder, as the first run did: what is not up to date is converted. For
// the files that landed while the watch began, and after events were lost.
void ConvertWholeFolder(WatchState& state) {
  KeepOutputRecordUnread(false);
  gFileQueue.Clear();
  ResetProgress();
  FolderImportWorker();
  for (const UnreadableInput& input : UnreadableInputs()) {
    PrintErrorLine("Warning: cannot read " + input.path + ": " + input.reason);
    AppendReportLine(state, UnreadableJson(input));
  }
  LeaveOutFilesBeingWritten();
  // Outputs put beside their inputs are found by the look too: they are not inputs. Files that
  // failed and have not changed since would only fail again.
  std::vector<std::string> leftOut;
  for (const QueuedFile& entry : gFileQueue.Entries()) {
    if (Unchanged(state.ownOutputs, entry.path) || Unchanged(state.failedInputs, entry.path)) {
      leftOut.push_back(entry.path);
    }
  }
  gFileQueue.RemoveAll(leftOut);
  ConvertQueue(state, state.policy, false);
}

// Ends the watch: the last line of the report is its run record with the end.
int FinishWatch(WatchState& state) {
  const int signal = InterruptingSignal();
  const int code = state.reportFailed ? kExitError
                   : state.failed > 0 ? kExitIncomplete
                                      : kExitSuccess;
  if (!state.flags.quiet) {
    PrintLine("Watch ended" +
              (signal != 0 ? " by signal " + std::to_string(signal) + " (" +
                                 std::string(sigabbrev_np(signal)) + ")"
                           : std::string()) +
              ": " + std::to_string(state.converted) + " files converted, " +
              std::to_string(state.failed) + " failed");
  }
  state.record.ended = std::max(state.record.started, static_cast<int64_t>(std::time(nullptr)));
  state.record.exitCode = code;
  state.record.signal = signal;
  AppendReportLine(state, RunRecordJson(state.record));
  KeepOutputRecordUnread(false);
  return state.reportFailed ? kExitError : code;
}

}  // namespace

std::string WatchRefusal(const FrontEndFlags& flags, bool fileInput) {
  if (!flags.watch) return {};
  if (fileInput) return "Error: --watch needs a folder as input, not a file or a list";
  if (gRunScale.shardCount > 1) return "Error: --watch cannot be used with --shard";
  return {};
}

int32_t LeaveOutFilesBeingWritten() {
  std::vector<std::string> writing;
  for (const QueuedFile& entry : gFileQueue.Entries()) {
    if (IsBeingWritten(entry.path)) writing.push_back(entry.path);
  }
  return static_cast<int32_t>(gFileQueue.RemoveAll(writing));
}

int WatchFolder(const FrontEndFlags& flags, RunRecord& record, const DebugLineSink& debug) {
  WatchState state{flags, record, debug, gSettings.advanced.outputPolicy, 0, 0, false, {}, {}, {}};
  // A report that goes to a pipe got no run record when the run began.
  if (!flags.reportPath.empty() && !ReportIsAFile(flags.reportPath)) {
    AppendReportLine(state, RunRecordJson(record));
  }
  for (const UnreadableInput& input : UnreadableInputs()) {
    ++state.failed;
    if (!ReportIsAFile(flags.reportPath)) AppendReportLine(state, UnreadableJson(input));
  }
  TellOutcomes(state, false, true, {});
  if (!flags.quiet && !LastOutcomes().empty()) {
    PrintLine(FormatText(LookupText("Msg", "Files converted"), std::to_string(state.converted),
                         std::to_string(LastOutcomes().size())));
  }
  if (InterruptingSignal() != 0) return FinishWatch(state);

  const std::string folder = gInputBaseFolder;
  FolderWatch watch(folder, ExcludedFolderFor(folder), flags.watchPollSeconds);
  std::string error;
  if (!watch.Start(error)) {
    PrintErrorLine("Error: Cannot watch " + folder + ": " + error);
    FinishWatch(state);
    return kExitError;
  }
  if (!flags.quiet) {
    PrintLine("Watching " + folder +
              (flags.watchPollSeconds > 0
                   ? " (polled every " + std::to_string(flags.watchPollSeconds) + " s)"
                   : std::string()));
  }
  // What landed between the first look and the start of the watch.
  ConvertWholeFolder(state);
  // With --progress, the totals so far at its interval.
  const auto steady = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
  const int64_t intervalMs = int64_t{flags.progressSeconds} * 1000;
  int64_t nextTotals = steady() + intervalMs;
  while (InterruptingSignal() == 0) {
    if (intervalMs > 0 && steady() >= nextTotals) {
      PrintErrorLine("Progress: " + std::to_string(state.converted) + " files converted, " +
                     std::to_string(state.failed) + " failed, watching " + folder);
      nextTotals = steady() + intervalMs;
    }
    const std::vector<std::string> files = watch.Wait(kWaitMilliseconds, InterruptionDescriptor());
    for (const std::string& warning : watch.TakeWarnings()) PrintErrorLine("Warning: " + warning);
    if (InterruptingSignal() != 0) break;
    if (watch.TakeRescan()) ConvertWholeFolder(state);
    ConvertFiles(state, files);
  }
  return FinishWatch(state);
}

}  // namespace rk
