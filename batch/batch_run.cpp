/*
 * Wires a batch to the engine's globals. The constructor fills gJob's batch fields and picks the
 * per-file converter: in this process, or in helper processes when a helper program is given and
 * the environment does not turn isolation off. Import and both Convert forms run their body on a
 * fresh worker thread after ResetProgress, falling back to the calling thread when no thread can
 * be made, and read the result from ResultCount. Each conversion path, and the destructor, ends
 * with StopHelper, so the helper pool lives no longer than one conversion.
 */
#include "batch/batch_run.h"

#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>

#include "base/path_util.h"
#include "batch/conversion_helper.h"
#include "batch/conversion_plan.h"
#include "batch/file_queue.h"
#include "batch/input_collection.h"
#include "batch/interruption.h"
#include "batch/output_commit.h"
#include "batch/progress_state.h"
#include "batch/run_scale.h"
#include "engine/conversion_job.h"
#include "engine/pipeline.h"
#include "engine/stages/watermark_font.h"

namespace rk {
namespace {

// Runs `body` on a worker thread with a fresh progress state and waits for it to end. Returns
// the result count it leaves. When the system gives no thread (its limit of processes and
// threads reached), the body runs on the calling thread instead: the same work, only without
// a thread of its own.
template <typename Body>
int32_t RunWorker(Body body) {
  // Reset before the body starts, so the count returned below is this body's alone.
  ResetProgress();
  try {
    std::thread worker(body);
    worker.join();
  } catch (const std::system_error&) {
    body();
  }
  return ResultCount();
}

std::string AbsoluteNormal(const std::string& path) {
  std::error_code ignored;
  // Errors are ignored; lexically_normal drops "." and ".." parts, so "out/./a.png" and
  // "out/a.png" compare equal.
  return std::filesystem::absolute(path, ignored).lexically_normal().string();
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ignored;
  // The text comparison covers paths that do not exist yet; equivalent() also catches links to one
  // existing file and gives false on any error.
  return AbsoluteNormal(a) == AbsoluteNormal(b) || std::filesystem::equivalent(a, b, ignored);
}

}  // namespace

InputKind FileInputKind(const std::string& path) {
  const std::string extension = ToLower(ExtensionOf(path));
  // The extension is compared in lower case, so "LIST.TXT" is a list; no extension means a Targa
  // file.
  return extension == "txt" || extension == "lst" ? InputKind::kList : InputKind::kFile;
}

WatermarkFontHold::~WatermarkFontHold() {
  if (loaded_) ReleaseWatermarkFont();
}

bool WatermarkFontHold::Load() {
  // A second Load releases the first, so loads and releases stay paired one to one.
  if (loaded_) ReleaseWatermarkFont();
  loaded_ = LoadWatermarkFont();
  return loaded_;
}

BatchRun::BatchRun(const std::string& extension, const std::string& outputFolder,
                   const std::string& helperProgram) {
  StartBatch(gJob, extension, outputFolder);
  gConvertFile = ConvertCurrentFile;
  gPipelineOptions.verify = gRunScale.verify;
  gIsolation.enabled = !helperProgram.empty();
  gIsolation.helperProgram = helperProgram;
  if (gIsolation.enabled) {
    ApplyIsolationEnvironment(gIsolation);
    // Checked again because ApplyIsolationEnvironment may have switched isolation off
    // (RASTERKIT_IN_PROCESS=1).
    if (gIsolation.enabled) gConvertFile = ConvertInHelper;
    gPipelineOptions.frontCheck = gIsolation.frontCheck;
  }
}

BatchRun::~BatchRun() {
  if (worker_.joinable()) {
    RequestStop();
    // Unpause so that a paused worker can see the stop request and end; otherwise the join could
    // wait forever.
    SetPaused(false);
    worker_.join();
  }
  StopHelper();
}

bool BatchRun::UsesHelpers() const { return gIsolation.enabled; }

void BatchRun::StartHelperEarly() { PrepareHelper(); }

void BatchRun::CatchInterruptions() { rk::CatchInterruptions(); }

int32_t BatchRun::Import(InputKind kind, const std::string& path) {
  switch (kind) {
    case InputKind::kFile:
      return AddInputFile(path) ? 1 : 0;
    case InputKind::kList:
      return RunWorker([path] { ListImportWorker(path); });
    case InputKind::kFolder:
      return RunWorker([] { FolderImportWorker(); });
  }
  // Reached only for a value outside the enum; nothing is added.
  return 0;
}

std::vector<std::string> BatchRun::Leftovers() const { return FindLeftoverTemporaryFiles(); }

std::vector<std::string> BatchRun::RemoveLeftovers(std::vector<std::string>& kept) const {
  return RemoveLeftoversOfEndedRuns(kept);
}

std::optional<std::string> BatchRun::ReportPathConflict(const std::string& reportPath) const {
  if (reportPath.empty()) return std::nullopt;
  if (IsAnInputFile(reportPath)) return "is an input of the run";
  // Refused files still have their input compared; only their empty output is skipped.
  for (const PlannedFile& file : PlanBatch().files) {
    if (SameFile(reportPath, file.input)) return "is an input of the run";
    if (!file.output.empty() && SameFile(reportPath, file.output)) {
      return "is an output of the run";
    }
  }
  return std::nullopt;
}

int32_t BatchRun::Convert(const DebugLineSink& debug) {
  const int32_t converted = RunWorker([&debug] { ConversionWorker(debug); });
  StopHelper();
  return converted;
}

int32_t BatchRun::Convert(const DebugLineSink& debug, const std::function<void()>& tick,
                          int64_t tickMs) {
  // Without a tick or with a non-positive interval, this is plain Convert.
  if (!tick || tickMs <= 0) return Convert(debug);
  ResetProgress();
  std::atomic<bool> ended{false};
  auto body = [&debug, &ended] {
    ConversionWorker(debug);
    ended = true;
  };
  std::thread worker;
  try {
    worker = std::thread(body);
  } catch (const std::system_error&) {
    // Here the body has ended when this returns, so the loop below sees `ended` and never ticks.
    body();
  }
  // Short naps, so that the run ends soon after its worker whatever the interval.
  constexpr auto kNap = std::chrono::milliseconds(50);
  // Deadlines advance by tickMs from the previous one rather than from now, so a tick slower than
  // the interval is followed by catch-up ticks on the next naps.
  auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(tickMs);
  while (!ended) {
    std::this_thread::sleep_for(kNap);
    if (!ended && std::chrono::steady_clock::now() >= next) {
      tick();
      next += std::chrono::milliseconds(tickMs);
    }
  }
  // Not joinable when the body ran on this thread.
  if (worker.joinable()) worker.join();
  StopHelper();
  return ResultCount();
}

void BatchRun::StartConverting() {
  // Only one worker at a time; a second call while it runs does nothing.
  if (worker_.joinable()) return;
  ended_ = false;
  ResetProgress();
  auto body = [this] {
    ConversionWorker(nullptr);
    ended_ = true;
  };
  try {
    worker_ = std::thread(body);
  } catch (const std::system_error&) {
    // No thread to be had: convert here, and the face finds the batch ended when this returns.
    body();
  }
}

int32_t BatchRun::FinishConverting() {
  // Blocks until the worker ends when called before ConvertingEnded() is true.
  if (worker_.joinable()) worker_.join();
  StopHelper();
  return ResultCount();
}

int BatchRun::Interruption() const { return InterruptingSignal(); }

std::vector<FileOutcome> BatchRun::NotStarted(const std::string& reason) {
  std::vector<FileOutcome> outcomes;
  for (const QueuedFile& entry : gFileQueue.Entries()) {
    FileOutcome outcome;
    // Only the path and reason are set; every other field keeps its default.
    outcome.inputPath = entry.path;
    outcome.reason = reason;
    outcomes.push_back(std::move(outcome));
  }
  return outcomes;
}

}  // namespace rk
