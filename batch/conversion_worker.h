#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace rk {

// Debug lines of the console run ("Processing: …"); null prints nothing.
using DebugLineSink = std::function<void(const std::string& line)>;

// The conversion worker body: walks gFileQueue in order, runs the pipeline on each file and
// publishes progress in gProgress. Writes the result count at the end. Runs on a worker thread
// (or directly, in tests); the queue is frozen while it runs. `debug` receives the per-file
// debug lines when set.
void ConversionWorker(const DebugLineSink& debug = nullptr);

// Per-file outcome recorded by the worker, for reports.
struct FileOutcome {
  std::string inputPath;
  std::string outputPath;  // empty when the pipeline did not get as far as naming it
  bool converted = false;
  // Not converted because the output policy keeps its existing output; counts as done.
  // outputPath names that output, skipReason says why (kSkippedExists or kSkippedUpToDate).
  bool skipped = false;
  std::string skipReason;
  std::string reason;  // why it failed; empty when converted
  long long milliseconds = 0;
  // The image as loaded; zeros when it could not be loaded.
  int32_t sourceWidth = 0;
  int32_t sourceHeight = 0;
  int32_t sourceDepth = 0;
  // The image as saved; zeros when nothing was saved.
  int32_t outputWidth = 0;
  int32_t outputHeight = 0;
  int32_t outputDepth = 0;
  std::vector<std::string> warnings;  // data lost on the way, also for a file that failed
};

// Why a file was skipped: the policy keeps every existing output, or its output is up to date.
inline constexpr const char* kSkippedExists = "exists";
inline constexpr const char* kSkippedUpToDate = "up to date";

// The reason of the file in flight and of every file not started when the run was interrupted.
inline constexpr const char* kRunInterrupted = "run interrupted";

// Outcomes of the last conversion worker run, in queue order.
const std::vector<FileOutcome>& LastOutcomes();

// Warnings of the last conversion worker run that concern the run rather than one file (the
// output record that could not be flushed), for the face to show once.
const std::vector<std::string>& LastRunWarnings();

// Converts gJob.inputPath for the worker: ConvertCurrentFile unless replaced, e.g. by a run
// in a helper process. Same contract as ConvertCurrentFile.
extern std::function<bool()> gConvertFile;

// Called by the worker while it holds gProgress.mutex, right after it published a file; lets
// a test act exactly inside the locked section. Must not lock gProgress.mutex. Null normally.
extern std::function<void()> gWhileProgressLocked;

// Called by the worker with the file's number (1 for the first) after it published the file
// and before it starts the file's clock, outside the locked section (in a walk over several
// helpers, by the thread that took the file, before it hands it to a helper); lets a test hold
// a file in work. Null normally.
extern std::function<void(int32_t number)> gBeforeConvertingFile;

}  // namespace rk
