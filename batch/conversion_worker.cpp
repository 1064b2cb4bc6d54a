#include "batch/conversion_worker.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <mutex>

#include "base/random_source.h"
#include "batch/file_queue.h"
#include "batch/interruption.h"
#include "batch/output_commit.h"
#include "batch/progress_state.h"
#include "engine/conversion_job.h"
#include "engine/output_naming.h"
#include "engine/pipeline.h"
#include "engine/targa/file_identification.h"
#include "settings/app_settings.h"

namespace rk {

std::function<bool()> gConvertFile = ConvertCurrentFile;
std::function<void()> gWhileProgressLocked;
std::function<void(int32_t number)> gBeforeConvertingFile;

namespace {

std::vector<FileOutcome> gLastOutcomes;

// The floor of a converted file's published duration, so that an estimate of the remaining
// time never drops below one second per file.
constexpr int64_t kMinimumDuration = 1000;

void Publish(int32_t taken, const std::string& path, int64_t lastDuration) {
  std::lock_guard<std::mutex> lock(gProgress.mutex);
  gProgress.currentNumber = taken;
  gProgress.currentText = path;
  gProgress.lastDuration = lastDuration;
  if (gWhileProgressLocked) gWhileProgressLocked();
}

// Runs the per-file steps that may fail; a failure of any kind, an exception included, fails
// only this file. The batch reserves the output's temporary file before the pipeline runs and
// renames it into place afterwards, so that a helper that dies or runs out of time never leaves
// it behind; an interruption abandons the file in flight.
bool ConvertOne(std::string& reason) {
  ClearFileResults(gJob);
  struct Release {
    ~Release() { ReleaseOutputFile(); }
  } release;
  try {
    if (gSettings.advanced.keepSubfolders) EnsureOutputSubfolder();
    std::string error;
    if (!ReserveOutputFile(error)) {
      reason = error;
    } else if (gConvertFile ? gConvertFile() : ConvertCurrentFile()) {
      if (InterruptingSignal() != 0) {
        reason = kRunInterrupted;
      } else if (CommitOutputFile(error)) {
        return true;
      } else {
        reason = "saving failed: " + error;
      }
    } else {
      reason = InterruptingSignal() != 0    ? kRunInterrupted
               : gJob.failureReason.empty() ? "the conversion failed without a reason"
                                            : gJob.failureReason;
    }
  } catch (const std::exception& error) {
    reason = error.what();
  } catch (...) {
    reason = "unexpected failure";
  }
  gJob.failureReason = reason;
  return false;
}

}  // namespace

const std::vector<FileOutcome>& LastOutcomes() { return gLastOutcomes; }

void ConversionWorker(const DebugLineSink& debug) {
  gLastOutcomes.clear();
  ForgetInputIdentities();
  int32_t taken = 0;
  int32_t converted = 0;
  int64_t lastDuration = 0;  // ms of the previous entry, 0 after a failure

  // The entries walked below stay where they are until the run ends: changes are refused.
  const FileQueue::Freeze frozen(gFileQueue);
  const std::vector<QueuedFile>& entries = gFileQueue.Entries();
  for (const QueuedFile& entry : entries) {
    // Pausing and stopping both act between files, outside the locked section.
    WaitWhilePaused();
    if (!gProgress.running || InterruptingSignal() != 0) break;

    ++taken;
    gJob.inputPath = entry.path;
    gJob.inputSubfolder = entry.subfolder;
    Publish(taken, entry.path, lastDuration);

    if (debug) {
      debug("Processing: " + entry.path);
      debug("File Format: " + IdentifyFileType(entry.path));
    }

    if (gBeforeConvertingFile) gBeforeConvertingFile(taken);
    const auto start = std::chrono::steady_clock::now();
    FileOutcome outcome;
    outcome.inputPath = entry.path;
    outcome.converted = ConvertOne(outcome.reason);
    outcome.outputPath = gJob.outputPath;
    outcome.sourceWidth = gJob.sourceWidth;
    outcome.sourceHeight = gJob.sourceHeight;
    outcome.sourceDepth = gJob.sourceDepth;
    if (outcome.converted) {
      outcome.outputWidth = gJob.outputWidth;
      outcome.outputHeight = gJob.outputHeight;
      outcome.outputDepth = gJob.outputDepth;
    }
    outcome.warnings = gJob.warnings;
    outcome.milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - start)
                               .count();
    gLastOutcomes.push_back(outcome);

    if (!outcome.converted) {
      if (debug) {
        debug("[ERROR] Unable to convert the file!");
        debug("Reason: " + gJob.failureReason);
        for (const std::string& warning : outcome.warnings) debug("Warning: " + warning);
      }
      lastDuration = 0;
      continue;
    }

    if (debug) {
      debug("[OK] Saving As: " + gJob.outputPath);
      for (const std::string& warning : outcome.warnings) debug("Warning: " + warning);
    }
    ++converted;
    lastDuration = std::max<int64_t>(outcome.milliseconds, kMinimumDuration);
    gJob.randomNumber = DrawRandomNumber();
    ++gJob.counter;
    try {
      ApplyTimestamp();
    } catch (const std::exception&) {
      // The file is written; a modification time that cannot be set does not undo that.
    }
  }

  // An interrupted run accounts for every file it did not get to.
  if (InterruptingSignal() != 0) {
    for (size_t i = gLastOutcomes.size(); i < entries.size(); ++i) {
      FileOutcome skipped;
      skipped.inputPath = entries[i].path;
      skipped.reason = kRunInterrupted;
      gLastOutcomes.push_back(std::move(skipped));
    }
  }

  std::lock_guard<std::mutex> lock(gProgress.mutex);
  gProgress.resultCount = converted;
}

}  // namespace rk
