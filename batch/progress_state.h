#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace rk {

// Shared between a worker and the thread that watches it. The mutex is held only for a few
// field copies. The worker checks `paused` outside its locked section, so pausing it can never
// block the watcher.
struct ProgressState {
  std::mutex mutex;
  int32_t currentNumber = 0;  // entries taken so far, the one in work included
  std::string currentText;    // path of the entry in work
  int64_t lastDuration = 0;   // ms of the previous entry: 0 failed, >= 1 converted
  int32_t resultCount = 0;    // files converted (or added, for the import workers)
  // Files the conversion worker has finished (converted, failed or left alone by the output
  // policy) and those of them that failed, for a watcher that counts without the mutex.
  std::atomic<int32_t> filesFinished{0};
  std::atomic<int32_t> filesFailed{0};
  std::atomic<bool> running{false};
  std::atomic<bool> paused{false};
};

extern ProgressState gProgress;

struct ProgressSnapshot {
  int32_t currentNumber = 0;
  std::string currentText;
  int64_t lastDuration = 0;
};

// Prepares gProgress for a new worker: numbers 0, text empty, result 0, running, not paused.
void ResetProgress();
ProgressSnapshot PollProgress();
// PollProgress without waiting: false, and `snapshot` untouched, while the mutex is held
// elsewhere. For a watcher that must never wait on its worker.
bool TryPollProgress(ProgressSnapshot& snapshot);
// Asks the worker to stop; it finishes the item in work first.
void RequestStop();
int32_t ResultCount();

// Pauses or resumes the worker (the watcher may also store `paused` directly). A paused worker
// waits at its next point between items, never inside its locked section.
void SetPaused(bool paused);

// Called by workers between items, without holding the mutex: returns once `paused` is clear
// or `running` is cleared.
void WaitWhilePaused();

}  // namespace rk
