#include "batch/conversion_worker.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <mutex>

#include "batch/file_queue.h"
#include "batch/progress_state.h"
#include "batch/random_number.h"
#include "engine/conversion_job.h"
#include "engine/file_identification.h"
#include "engine/output_naming.h"
#include "engine/pipeline.h"
#include "settings/app_settings.h"

namespace rk {

std::function<bool()> gConvertFile = ConvertCurrentFile;
std::function<void()> gWhileProgressLocked;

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
// only this file.
bool ConvertOne(std::string& reason) {
  ClearFileResults(gJob);
  try {
    if (gSettings.advanced.keepSubfolders) EnsureOutputSubfolder();
    if (gConvertFile ? gConvertFile() : ConvertCurrentFile()) return true;
    reason =
        gJob.failureReason.empty() ? "the conversion failed without a reason" : gJob.failureReason;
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
  int32_t taken = 0;
  int32_t converted = 0;
  int64_t lastDuration = 0;  // ms of the previous entry, 0 after a failure

  for (const QueuedFile& entry : gFileQueue.Entries()) {
    // Pausing and stopping both act between files, outside the locked section.
    WaitWhilePaused();
    if (!gProgress.running) break;

    ++taken;
    gJob.inputPath = entry.path;
    gJob.inputSubfolder = entry.subfolder;
    Publish(taken, entry.path, lastDuration);

    if (debug) {
      debug("Processing: " + entry.path);
      debug("File Format: " + IdentifyFileType(entry.path));
    }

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

  std::lock_guard<std::mutex> lock(gProgress.mutex);
  gProgress.resultCount = converted;
}

}  // namespace rk
