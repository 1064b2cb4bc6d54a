#include "batch/conversion_worker.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "base/path_util.h"
#include "base/random_source.h"
#include "batch/conversion_helper.h"
#include "batch/conversion_plan.h"
#include "batch/file_queue.h"
#include "batch/helper_protocol.h"
#include "batch/interruption.h"
#include "batch/output_commit.h"
#include "batch/output_record.h"
#include "batch/progress_state.h"
#include "batch/run_scale.h"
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
std::vector<std::string> gLastRunWarnings;

// The output subfolders this walk created, in the order it created them.
std::vector<std::string> gCreatedSubfolders;

using Clock = std::chrono::steady_clock;

long long MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The walk's running totals, shared by the sequential and the parallel walk.
struct Walk {
  const DebugLineSink& debug;
  int32_t taken = 0;
  int32_t converted = 0;
  int64_t lastDuration = 0;  // ms of the previous entry, 0 after a failure
};

// The least duration published for a converted file: one done within the millisecond still
// reads as converted, since 0 means failed.
constexpr int64_t kShortestConverted = 1;

void Publish(int32_t taken, const std::string& path, int64_t lastDuration) {
  std::lock_guard<std::mutex> lock(gProgress.mutex);
  gProgress.currentNumber = taken;
  gProgress.currentText = path;
  gProgress.lastDuration = lastDuration;
  if (gWhileProgressLocked) gWhileProgressLocked();
}

// Creates the input's subfolder below the output folder when subfolders are kept, each new
// level flushed in its parent before any file is put in it. False, with the reason, when a new
// level could not be flushed (it is removed again, so that the next file tries anew).
bool EnsureDurableSubfolder(std::string& reason) {
  if (!gSettings.advanced.keepSubfolders) return true;
  const size_t before = gCreatedSubfolders.size();
  EnsureOutputSubfolder(&gCreatedSubfolders);
  const std::vector<std::string> created(gCreatedSubfolders.begin() + static_cast<long>(before),
                                         gCreatedSubfolders.end());
  if (FlushCreatedFolders(created, reason)) return true;
  gCreatedSubfolders.resize(before);
  return false;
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
    std::string error;
    if (!EnsureDurableSubfolder(error) || !ReserveOutputFile(error)) {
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

// What the output policy does with `entry`: nothing (it is converted), or the output it keeps
// and why.
struct PolicySkip {
  std::string output;
  const char* reason = nullptr;
};

PolicySkip SkipByPolicy(const QueuedFile& entry) {
  const int8_t policy = gSettings.advanced.outputPolicy;
  if (policy == kReplaceOutputs) return {};
  // A file the front check refuses is converted, so that it fails with its reason.
  const std::string output = PlannedOutputPath(entry);
  if (output.empty()) return {};
  if (policy == kKeepExistingOutputs) {
    if (KindOf(output) == PathKind::kMissing) return {};
    return {output, kSkippedExists};
  }
  if (!IsUpToDate(JudgeOutput(entry, output))) return {};
  return {output, kSkippedUpToDate};
}

// Takes the next entry into work: publishes it and prints its first debug lines.
void BeginFile(Walk& walk, const QueuedFile& entry) {
  ++walk.taken;
  gJob.inputPath = entry.path;
  gJob.inputSubfolder = entry.subfolder;
  Publish(walk.taken, entry.path, walk.lastDuration);
  if (walk.debug) {
    walk.debug("Processing: " + entry.path);
    walk.debug("File Format: " + IdentifyFileType(entry.path));
  }
}

// Records a file left alone by the output policy.
void SkipFile(Walk& walk, const QueuedFile& entry, const PolicySkip& skip) {
  FileOutcome outcome;
  outcome.inputPath = entry.path;
  outcome.outputPath = skip.output;
  outcome.skipped = true;
  outcome.skipReason = skip.reason;
  gLastOutcomes.push_back(std::move(outcome));
  ++gProgress.filesFinished;
  if (walk.debug) walk.debug("[OK] Skipped (" + std::string(skip.reason) + "): " + skip.output);
}

// Records the outcome of the file in gJob and, after a success, moves the counter and the random
// number on and applies the timestamp.
void FinishFile(Walk& walk, const QueuedFile& entry, bool converted, const std::string& reason,
                long long milliseconds) {
  FileOutcome outcome;
  outcome.inputPath = entry.path;
  outcome.converted = converted;
  outcome.reason = reason;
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
  outcome.milliseconds = milliseconds;
  gLastOutcomes.push_back(outcome);
  ++gProgress.filesFinished;

  if (!outcome.converted) {
    if (reason != kRunInterrupted) ++gProgress.filesFailed;
    if (walk.debug) {
      walk.debug("[ERROR] Unable to convert the file!");
      walk.debug("Reason: " + gJob.failureReason);
      for (const std::string& warning : outcome.warnings) walk.debug("Warning: " + warning);
    }
    walk.lastDuration = 0;
    return;
  }

  if (walk.debug) {
    walk.debug("[OK] Saving As: " + gJob.outputPath);
    for (const std::string& warning : outcome.warnings) walk.debug("Warning: " + warning);
  }
  ++walk.converted;
  walk.lastDuration = std::max<int64_t>(outcome.milliseconds, kShortestConverted);
  gJob.randomNumber = DrawRandomNumber();
  ++gJob.counter;
  try {
    ApplyTimestamp();
  } catch (const std::exception&) {
    // The file is written; a modification time that cannot be set does not undo that.
  }
  // The output is in place with its final time: record what made it.
  std::string error;
  if (!RecordOutput(entry, gJob.outputPath, error)) {
    gLastOutcomes.back().warnings.push_back("the output record " + std::string(kOutputRecordName) +
                                            " could not be updated: " + error);
  }
}

// Fails the converted files whose renames a folder flush could not put on the disk: their
// outputs are in place but may not survive a power cut, as a failed save of theirs would be.
// Files flushed before, in that folder or elsewhere, are left as they are.
void FailUnflushedFiles(Walk& walk, const FailedFolderFlush& failure) {
  const std::string reason = "saving failed: the folder " + failure.folder +
                             " could not be flushed to the disk: " + failure.error;
  std::vector<std::string> outputs = failure.outputs;
  // The latest outcome of each output: an output written twice is the later file's.
  for (auto outcome = gLastOutcomes.rbegin(); outcome != gLastOutcomes.rend(); ++outcome) {
    if (!outcome->converted) continue;
    const auto found = std::find(outputs.begin(), outputs.end(), outcome->outputPath);
    if (found == outputs.end()) continue;
    outputs.erase(found);
    outcome->converted = false;
    outcome->reason = reason;
    --walk.converted;
    if (walk.debug) {
      walk.debug("[ERROR] Not safe on the disk: " + outcome->outputPath);
      walk.debug("Reason: " + reason);
    }
  }
}

// Takes the results of the background folder flushes (and at the end of the walk flushes what
// still waits) and fails the files of every flush that failed.
void FlushFolders(Walk& walk, bool atEnd) {
  for (const FailedFolderFlush& failure :
       atEnd ? FlushOutputFoldersNow() : TakeFailedFolderFlushes()) {
    FailUnflushedFiles(walk, failure);
  }
}

// Flushes the output record at the end of the walk. The outputs are safe either way, but the
// record's lines may not survive a power cut (a later run then judges those outputs by their
// time): said once for the run, and on every file this walk recorded.
void FlushOutputRecord() {
  std::string error;
  if (CloseOutputRecord(error)) return;
  const std::string warning = "the output record " + std::string(kOutputRecordName) +
                              " could not be flushed to the disk: " + error;
  gLastRunWarnings.push_back(warning);
  for (FileOutcome& outcome : gLastOutcomes) {
    if (outcome.converted) outcome.warnings.push_back(warning);
  }
}

// Removes the subfolders this walk created that hold nothing at its end: those of files that
// failed, or that a stop kept from being converted. Deepest first; a folder with anything in it
// stays (rmdir removes only empty folders).
void RemoveEmptyCreatedSubfolders() {
  for (auto folder = gCreatedSubfolders.rbegin(); folder != gCreatedSubfolders.rend(); ++folder) {
    (void)::rmdir(folder->c_str());
  }
  gCreatedSubfolders.clear();
}

bool MayTakeMore() {
  // Pausing and stopping both act between files, outside the locked section.
  WaitWhilePaused();
  return gProgress.running && InterruptingSignal() == 0;
}

void WalkInTurn(Walk& walk, const std::vector<QueuedFile>& entries) {
  for (const QueuedFile& entry : entries) {
    if (!MayTakeMore()) break;
    BeginFile(walk, entry);
    if (const PolicySkip skip = SkipByPolicy(entry); skip.reason != nullptr) {
      SkipFile(walk, entry, skip);
      continue;
    }
    // The policy's look at the output changed gJob's per-file fields.
    gJob.inputPath = entry.path;
    gJob.inputSubfolder = entry.subfolder;
    if (gBeforeConvertingFile) gBeforeConvertingFile(walk.taken);
    const auto start = Clock::now();
    std::string reason;
    const bool converted = ConvertOne(reason);
    FinishFile(walk, entry, converted, reason, MillisecondsSince(start));
    FlushFolders(walk, false);
  }
}

// One file of the parallel walk: converted by a helper while the files before it are committed.
struct InFlight {
  size_t index = 0;
  OutputReservation reservation;
  PolicySkip skip;      // left alone by the output policy: not converted
  std::string failure;  // failed before it reached a helper
  HelperRequest request;
  HelperResult result;
  bool started = false;
  bool done = false;
  long long milliseconds = 0;

  InFlight() = default;
  InFlight(const InFlight&) = delete;
  InFlight& operator=(const InFlight&) = delete;
  ~InFlight() { ReleaseOutputFile(reservation); }
};

// The files handed to the converting threads, in queue order, and the threads' answers.
class Handout {
 public:
  void Give(InFlight* file) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      waiting_.push_back(file);
    }
    changed_.notify_all();
  }
  // The next file to convert, or null when the walk ends. A pause (a face asking whether to
  // stop) holds the files not yet begun, as it holds a walk in turn between files; a stop or an
  // interruption keeps them from starting: they are answered as not started.
  InFlight* Take() {
    for (;;) {
      InFlight* file = nullptr;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return closed_ || !waiting_.empty(); });
        if (waiting_.empty()) return nullptr;
        file = waiting_.front();
        waiting_.pop_front();
      }
      WaitWhilePaused();
      std::lock_guard<std::mutex> lock(mutex_);
      if (gProgress.running && InterruptingSignal() == 0) {
        file->started = true;
        return file;
      }
      file->done = true;
      changed_.notify_all();
    }
  }
  void Done(InFlight* file) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      file->done = true;
    }
    changed_.notify_all();
  }
  void WaitFor(const InFlight* file) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [file] { return file->done; });
  }
  // Waits until a file of `files` is done; returns the first done one.
  template <typename Files>
  typename Files::iterator WaitForAny(Files& files) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto found = files.end();
    changed_.wait(lock, [&] {
      found = std::find_if(files.begin(), files.end(), [](const auto& file) { return file->done; });
      return found != files.end();
    });
    return found;
  }
  void Close() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<InFlight*> waiting_;
  bool closed_ = false;
};

// Gets the file of `entry` ready for a helper: its subfolder, its reserved temporary file, its
// request. The counter and the random number in the request are provisional: the final name is
// decided when the file is committed, in queue order.
void Prepare(InFlight& file, const QueuedFile& entry) {
  file.skip = SkipByPolicy(entry);
  if (file.skip.reason != nullptr) {
    file.done = true;
    return;
  }
  gJob.inputPath = entry.path;
  gJob.inputSubfolder = entry.subfolder;
  try {
    if (!EnsureDurableSubfolder(file.failure) ||
        !ReserveOutputFile(file.reservation, file.failure)) {
      file.done = true;
      return;
    }
  } catch (const std::exception& error) {
    file.failure = error.what();
    file.done = true;
    return;
  }
  file.request.inputPath = entry.path;
  file.request.temporaryPath = file.reservation.path;
  file.request.inputSubfolder = entry.subfolder;
  file.request.randomNumber = gJob.randomNumber;
  file.request.counter = gJob.counter;
}

// Renames the finished file of `file` into place under the name it gets at its place in the
// queue. Returns whether it counts as converted; `reason` says why not.
bool Commit(InFlight& file, std::string& reason) {
  ClearFileResults(gJob);
  AdoptOutputFile(file.reservation);
  struct Release {
    ~Release() { ReleaseOutputFile(); }
  } release;
  if (!file.failure.empty()) {
    reason = file.failure;
  } else if (!file.started) {
    reason = kRunInterrupted;
  } else {
    ApplyResult(file.result, gJob);
    // The helper named the file with the counter and random number of the moment it was handed
    // out; the name it gets is the one of its place in the queue.
    if (!gJob.outputPath.empty()) gJob.outputPath = FormOutputPath();
    if (!file.result.converted) {
      reason = InterruptingSignal() != 0           ? kRunInterrupted
               : file.result.failureReason.empty() ? "the conversion failed without a reason"
                                                   : file.result.failureReason;
    } else if (InterruptingSignal() != 0) {
      reason = kRunInterrupted;
    } else {
      try {
        std::string error;
        if (!OutputStaysInsideFolder(gJob.outputPath, error)) {
          reason = error;
        } else if (CommitOutputFile(error)) {
          return true;
        } else {
          reason = "saving failed: " + error;
        }
      } catch (const std::exception& error) {
        reason = error.what();
      }
    }
  }
  gJob.failureReason = reason;
  return false;
}

// Converts up to `jobs` files at once in the helpers of the batch and commits them strictly in
// queue order, so that names, "%n%", random numbers, timestamps and the report come out as in a
// walk in turn. A stop or an interruption lets the files in flight finish and starts no more.
void WalkInParallel(Walk& walk, const std::vector<QueuedFile>& entries, int32_t jobs) {
  Handout handout;
  std::vector<std::thread> threads;
  for (int32_t i = 0; i < jobs; ++i) {
    try {
      threads.emplace_back([&handout] {
        while (InFlight* file = handout.Take()) {
          if (gBeforeConvertingFile) gBeforeConvertingFile(static_cast<int32_t>(file->index) + 1);
          const auto start = Clock::now();
          try {
            ConvertRequestInHelper(file->request, file->result);
          } catch (const std::exception& error) {
            file->result = HelperResult{};
            file->result.failureReason = error.what();
          }
          file->milliseconds = MillisecondsSince(start);
          handout.Done(file);
        }
      });
    } catch (const std::system_error&) {
      break;  // the system's limit of threads: convert with those that started
    }
  }
  if (threads.empty()) {
    WalkInTurn(walk, entries);
    return;
  }

  // Files handed out ahead of the one being committed; a few per helper keep every helper busy
  // while a slow file holds up the commits.
  const size_t ahead = static_cast<size_t>(jobs) * 4;
  // A converted file publishes the time since the file before it was put in place, not its own
  // time in a helper: the pace at which files come out with every helper at work.
  Clock::time_point lastPlaced = Clock::now();
  std::deque<std::unique_ptr<InFlight>> window;
  size_t next = 0;
  bool stopped = false;
  for (;;) {
    while (!stopped && window.size() < ahead && next < entries.size()) {
      if (!MayTakeMore()) {
        stopped = true;
        break;
      }
      auto file = std::make_unique<InFlight>();
      file->index = next++;
      Prepare(*file, entries[file->index]);
      if (!file->done) handout.Give(file.get());
      window.push_back(std::move(file));
    }
    if (window.empty()) break;
    auto at = window.begin();
    if (gRunScale.placeAsFinished) {
      at = handout.WaitForAny(window);
    } else {
      handout.WaitFor(at->get());
    }
    InFlight& file = **at;
    const QueuedFile& entry = entries[file.index];
    // A file that a stop kept from starting ends the walk, and so do the ones after it.
    if (!file.started && file.failure.empty() && file.skip.reason == nullptr) {
      stopped = true;
      if (InterruptingSignal() == 0) {
        for (auto& later : window) handout.WaitFor(later.get());
        window.clear();
        break;
      }
    }
    BeginFile(walk, entry);
    if (file.skip.reason != nullptr) {
      SkipFile(walk, entry, file.skip);
    } else {
      std::string reason;
      const bool converted = Commit(file, reason);
      FinishFile(walk, entry, converted, reason, file.milliseconds);
      if (walk.lastDuration != 0) {
        walk.lastDuration = std::max<int64_t>(MillisecondsSince(lastPlaced), kShortestConverted);
      }
      FlushFolders(walk, false);
    }
    lastPlaced = Clock::now();
    window.erase(at);
    if (InterruptingSignal() != 0) stopped = true;
    if (stopped && InterruptingSignal() != 0) {
      // The files after the interrupted one are accounted for by the caller.
      for (auto& later : window) handout.WaitFor(later.get());
      window.clear();
    }
  }
  handout.Close();
  for (std::thread& thread : threads) thread.join();
}

}  // namespace

const std::vector<FileOutcome>& LastOutcomes() { return gLastOutcomes; }

const std::vector<std::string>& LastRunWarnings() { return gLastRunWarnings; }

void ConversionWorker(const DebugLineSink& debug) {
  gLastOutcomes.clear();
  gLastRunWarnings.clear();
  gCreatedSubfolders.clear();
  ForgetInputIdentities();
  OpenOutputRecord();
  Walk walk{debug};
  // Whatever ends the walk, the background flush of its folders ends with it.
  struct StopFlushing {
    ~StopFlushing() { (void)FlushOutputFoldersNow(); }
  } stopFlushing;

  // The entries walked below stay where they are until the run ends: changes are refused.
  const FileQueue::Freeze frozen(gFileQueue);
  const std::vector<QueuedFile>& entries = gFileQueue.Entries();
  std::string why;
  const auto* convert = gConvertFile.target<bool (*)()>();
  const bool inHelpers = convert != nullptr && *convert == &ConvertInHelper;
  const int32_t jobs = EffectiveJobs(inHelpers, why);
  if (jobs > 1 || MayConvertAhead(inHelpers)) {
    WalkInParallel(walk, entries, jobs);
  } else {
    WalkInTurn(walk, entries);
  }

  FlushFolders(walk, true);
  FlushOutputRecord();
  RemoveEmptyCreatedSubfolders();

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
  gProgress.resultCount = walk.converted;
}

}  // namespace rk
