#include "batch/interruption.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "batch/progress_state.h"

namespace rk {
namespace {

std::atomic<int> gSignal{0};
int gWake[2] = {-1, -1};

// Only async-signal-safe work here: atomics and write().
void OnSignal(int signal) { Interrupt(signal); }

}  // namespace

void Interrupt(int signal) {
  int expected = 0;
  gSignal.compare_exchange_strong(expected, signal);
  gProgress.running.store(false);
  if (gWake[1] >= 0) {
    const char byte = 1;
    // A full pipe is already readable; nothing more to say.
    [[maybe_unused]] const ssize_t ignored = ::write(gWake[1], &byte, 1);
  }
}

void CatchInterruptions() {
  if (gWake[0] < 0 && ::pipe2(gWake, O_CLOEXEC | O_NONBLOCK) != 0) {
    gWake[0] = gWake[1] = -1;
  }
  gSignal.store(0);
  if (gWake[0] >= 0) {
    char drain[64];
    while (::read(gWake[0], drain, sizeof drain) > 0) {
    }
  }
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocking wait returns EINTR and looks again
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

int InterruptingSignal() { return gSignal.load(); }

int InterruptionDescriptor() { return gWake[0]; }

}  // namespace rk
