#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "batch/conversion_worker.h"

namespace rk {

// The one way a face starts a batch, after it has checked the settings: the batch fields, the
// helper processes that decode out of harm's way, the watermark font's lifetime, the import of
// the inputs and the conversion worker. The console face runs every step in turn; the window
// face fills the queue itself and runs the worker from its progress window. Faces print or show;
// nothing here does.

// Where the inputs of a batch come from.
enum class InputKind {
  kFile,    // one Targa file
  kList,    // a text file listing files and folders
  kFolder,  // a folder with all its subfolders
};

// The input kind of an existing file path: a list for ".txt" and ".lst", a Targa file otherwise.
InputKind FileInputKind(const std::string& path);

// Loads the watermark font when the batch draws a text watermark and releases it when the batch
// ends, whichever way it ends.
class WatermarkFontHold {
 public:
  WatermarkFontHold() = default;
  ~WatermarkFontHold();
  WatermarkFontHold(const WatermarkFontHold&) = delete;
  WatermarkFontHold& operator=(const WatermarkFontHold&) = delete;

  // Loads the font of the watermark settings; false when it cannot be loaded.
  bool Load();

 private:
  bool loaded_ = false;
};

class BatchRun {
 public:
  // Fills the batch fields of gJob for `extension` and the resolved `outputFolder` (ending with
  // the separator). With a `helperProgram` (this program's executable), every file is converted
  // in a helper process started from it, unless the environment says otherwise (see
  // ApplyIsolationEnvironment); without one, in this process.
  BatchRun(const std::string& extension, const std::string& outputFolder,
           const std::string& helperProgram);
  // Ends the helper process.
  ~BatchRun();
  BatchRun(const BatchRun&) = delete;
  BatchRun& operator=(const BatchRun&) = delete;

  // True when the files are converted in helper processes (and so may be converted several at
  // once).
  bool UsesHelpers() const;

  // Starts the helper now, so that its start-up overlaps the import.
  void StartHelperEarly();

  // From here on SIGINT, SIGTERM and SIGHUP end the batch cleanly (see batch/interruption.h).
  void CatchInterruptions();

  // Adds the inputs to the queue on a worker thread; returns the number of files added. What
  // could not be read is in UnreadableInputs().
  int32_t Import(InputKind kind, const std::string& path);

  // The temporary files that earlier, killed runs left in the destination folders.
  std::vector<std::string> Leftovers() const;
  // Removes the leftovers whose run has ended (see RemoveLeftoversOfEndedRuns); returns them,
  // the others in `kept`.
  std::vector<std::string> RemoveLeftovers(std::vector<std::string>& kept) const;

  // Why `reportPath` may not take the report: it names an input or an output of this batch.
  std::optional<std::string> ReportPathConflict(const std::string& reportPath) const;

  // Converts the queue on a worker thread and waits for it; returns the number converted. The
  // helper ends afterwards. LastOutcomes() has a line per file, an interruption included.
  int32_t Convert(const DebugLineSink& debug);
  // The same, calling `tick` on this thread every `tickMs` milliseconds while the worker
  // converts (not at all when the system gives no thread and the queue is converted here).
  int32_t Convert(const DebugLineSink& debug, const std::function<void()>& tick, int64_t tickMs);

  // Converts the queue on a worker thread and returns at once, for a face that watches the
  // progress itself. ConvertingEnded() tells when the worker has ended; FinishConverting() then
  // takes the thread back, ends the helper and returns the number converted. A batch still
  // converting when it is destroyed is stopped and waited for. When the system gives no thread,
  // the queue is converted before this returns, and the batch has ended.
  void StartConverting();
  bool ConvertingEnded() const { return ended_; }
  int32_t FinishConverting();

  // The signal that interrupted the batch, 0 when none did.
  int Interruption() const;

  // One outcome per queued file, all with `reason`: for a batch interrupted before it began.
  static std::vector<FileOutcome> NotStarted(const std::string& reason);

 private:
  std::thread worker_;
  std::atomic<bool> ended_{false};
};

}  // namespace rk
