#include "batch/progress_state.h"

#include <chrono>
#include <condition_variable>

namespace rk {

ProgressState gProgress;

namespace {

// Wakes a paused worker early; separate from the progress mutex so that waiting never holds
// the lock the watcher polls with.
std::mutex gPauseMutex;
std::condition_variable gPauseChanged;

}  // namespace

void ResetProgress() {
  std::lock_guard<std::mutex> lock(gProgress.mutex);
  gProgress.currentNumber = 0;
  gProgress.currentText.clear();
  gProgress.lastDuration = 0;
  gProgress.resultCount = 0;
  gProgress.filesFinished = 0;
  gProgress.filesFailed = 0;
  gProgress.paused = false;
  gProgress.running = true;
}

ProgressSnapshot PollProgress() {
  std::lock_guard<std::mutex> lock(gProgress.mutex);
  return {gProgress.currentNumber, gProgress.currentText, gProgress.lastDuration};
}

bool TryPollProgress(ProgressSnapshot& snapshot) {
  std::unique_lock<std::mutex> lock(gProgress.mutex, std::try_to_lock);
  if (!lock.owns_lock()) return false;
  snapshot = {gProgress.currentNumber, gProgress.currentText, gProgress.lastDuration};
  return true;
}

void RequestStop() {
  {
    std::lock_guard<std::mutex> lock(gProgress.mutex);
    gProgress.running = false;
  }
  std::lock_guard<std::mutex> lock(gPauseMutex);
  gPauseChanged.notify_all();
}

int32_t ResultCount() {
  std::lock_guard<std::mutex> lock(gProgress.mutex);
  return gProgress.resultCount;
}

void SetPaused(bool paused) {
  std::lock_guard<std::mutex> lock(gPauseMutex);
  gProgress.paused = paused;
  gPauseChanged.notify_all();
}

void WaitWhilePaused() {
  std::unique_lock<std::mutex> lock(gPauseMutex);
  // The timeout covers a watcher that stores the flags directly without notifying.
  while (gProgress.paused && gProgress.running) {
    gPauseChanged.wait_for(lock, std::chrono::milliseconds(10));
  }
}

}  // namespace rk
