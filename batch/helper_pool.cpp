#include "batch/helper_pool.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio_ext.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include "batch/conversion_helper.h"
#include "batch/conversion_worker.h"

extern char** environ;

namespace rk {

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<int> gHelperDescriptors{0};

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// How a collected helper ended, in the words of a file's failure.
std::string HowItEnded(int status) {
  if (WIFSIGNALED(status))
    return "decoder crashed (signal " + std::to_string(WTERMSIG(status)) + ")";
  if (WIFEXITED(status)) {
    return "decoder helper ended unexpectedly (exit code " + std::to_string(WEXITSTATUS(status)) +
           ")";
  }
  return "decoder helper ended unexpectedly";
}

// True when `fd` has bytes (or its end) to read right now.
bool ReadableNow(int fd) {
  pollfd waiting{fd, POLLIN, 0};
  int ready = 0;
  do {
    ready = ::poll(&waiting, 1, 0);
  } while (ready < 0 && errno == EINTR);
  return ready > 0;
}

constexpr const char* kGarbledAnswer = "the decoder helper sent a garbled answer";

// True when this process runs no thread but the calling one: only then may a copy of it go on
// running code other than exec (no other thread can hold a lock the copy would need).
bool OnlyThread() {
  DIR* tasks = ::opendir("/proc/self/task");
  if (tasks == nullptr) return false;
  int count = 0;
  while (const dirent* entry = ::readdir(tasks)) {
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(tasks);
  return count == 1;
}

// True when `program` is this process's own executable.
bool IsThisProgram(const std::string& program) {
  char* self = ::realpath("/proc/self/exe", nullptr);
  char* other = ::realpath(program.c_str(), nullptr);
  const bool same = self != nullptr && other != nullptr && std::strcmp(self, other) == 0;
  std::free(self);
  std::free(other);
  return same;
}

// In the copy of this process made to be a helper: the pipes become its standard input and
// output, standard error goes to /dev/null as for a started helper, every other descriptor is
// closed (the other helpers' pipes above all: a helper ends when its input ends, which a copy
// holding its write end would prevent), the signals this program catches are back at their
// defaults, and output this program had buffered is dropped, not written twice. Then the helper
// mode runs, and the copy ends without running this program's exit handlers.
[[noreturn]] void BecomeHelper(int input, int output, int (*run)(int, char**), int argc,
                               char** argv) {
  __fpurge(stdout);
  __fpurge(stderr);
  if (::dup2(input, STDIN_FILENO) < 0 || ::dup2(output, STDOUT_FILENO) < 0) ::_exit(3);
  if (!std::getenv("RASTERKIT_HELPER_STDERR")) {
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, STDERR_FILENO);
  }
  ::close_range(3, ~0U, 0);
  for (const int caught : {SIGINT, SIGTERM, SIGHUP}) ::signal(caught, SIG_DFL);
  ::_exit(run(argc, argv));
}

}  // namespace

HelperProcess::HelperProcess(HelperLaunch launch, std::string batch)
    : launch_(std::move(launch)), batch_(std::move(batch)) {}

HelperProcess::~HelperProcess() { Stop(); }

bool HelperProcess::Start(std::string& error) {
  if (Running()) return true;
  // A helper that dies while we write to it must not end this process.
  ::signal(SIGPIPE, SIG_IGN);
  int toHelper[2];
  int fromHelper[2];
  if (::pipe2(toHelper, O_CLOEXEC) != 0) {
    error = std::string("cannot start the decoder helper: ") + std::strerror(errno);
    return false;
  }
  if (::pipe2(fromHelper, O_CLOEXEC) != 0) {
    error = std::string("cannot start the decoder helper: ") + std::strerror(errno);
    ::close(toHelper[0]);
    ::close(toHelper[1]);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toHelper[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fromHelper[1], STDOUT_FILENO);
  if (!std::getenv("RASTERKIT_HELPER_STDERR")) {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }

  std::string program = launch_.program;
  std::string mode = kHelperModeArgument;
  std::string limit = "--address-space-limit=" + std::to_string(launch_.addressSpaceLimit);
  char* argv[] = {program.data(), mode.data(), launch_.addressSpaceLimit ? limit.data() : nullptr,
                  nullptr};
  pid_t pid = -1;
  int spawned = 0;
  if (launch_.runHere != nullptr && OnlyThread() && IsThisProgram(program)) {
    pid = ::fork();
    if (pid == 0) {
      const int helperArguments = launch_.addressSpaceLimit ? 1 : 0;
      BecomeHelper(toHelper[0], fromHelper[1], launch_.runHere, helperArguments, argv + 2);
    }
    if (pid < 0) spawned = errno;
  } else {
    spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(toHelper[0]);
  ::close(fromHelper[1]);
  if (spawned != 0) {
    ::close(toHelper[1]);
    ::close(fromHelper[0]);
    error = "cannot start the decoder helper: " + std::string(std::strerror(spawned));
    return false;
  }
  pid_ = pid;
  toHelper_ = toHelper[1];
  fromHelper_ = fromHelper[0];
  gHelperDescriptors += 2;
  reader_ = std::make_unique<MessageReader>(fromHelper_);

  // The batch is small and the helper reads it first; the bound only guards against a helper
  // that never reads at all.
  WaitLimit limitOfSend;
  limitOfSend.deadline = Clock::now() + std::chrono::seconds(10);
  if (WriteMessage(toHelper_, batch_, limitOfSend) != ReadStatus::kOk) {
    error = Reap(launch_.stopGrace);
    return false;
  }
  return true;
}

void HelperProcess::Convert(const HelperRequest& request, HelperResult& result, int interruption) {
  result = HelperResult{};
  // A helper with something to say before it was asked (or one that has ended) is out of step:
  // start a fresh one for this file.
  if (Running() && ReadableNow(fromHelper_)) Kill();
  if (!Running()) {
    std::string error;
    if (!Start(error)) {
      result.failureReason = error;
      return;
    }
  }

  const int seconds = launch_.fileTimeoutSeconds;
  WaitLimit limit;
  if (seconds > 0) limit.deadline = Clock::now() + std::chrono::seconds(seconds);
  limit.interruption = interruption;

  ReadStatus status = WriteMessage(toHelper_, EncodeRequest(request), limit);
  if (status == ReadStatus::kOk) {
    reader_->SetLimit(limit);
    status = ReadResult(*reader_, result);
    // Bytes beyond the answer mean the helper is out of step, even if the answer parsed.
    if (status == ReadStatus::kOk && !reader_->Drained()) status = ReadStatus::kGarbled;
    if (status == ReadStatus::kOk) return;
  }

  result = HelperResult{};
  switch (status) {
    case ReadStatus::kOk:
      return;
    case ReadStatus::kInterrupted:
      // The file in flight is abandoned; the batch removes its temporary file.
      Kill();
      result.failureReason = kRunInterrupted;
      return;
    case ReadStatus::kTimedOut:
      Kill();
      result.failureReason = "timed out after " + std::to_string(seconds) + " s";
      break;
    case ReadStatus::kEnded:
      result.failureReason = Reap(launch_.stopGrace);
      break;
    case ReadStatus::kGarbled:
      Kill();
      result.failureReason = kGarbledAnswer;
      break;
  }
  // The next file should not wait for the start-up; a start that fails now is tried again,
  // and reported, by the next conversion.
  std::string ignored;
  Start(ignored);
}

std::string HelperProcess::Kill() { return Reap(std::chrono::milliseconds(0)); }

std::string HelperProcess::Stop() { return Reap(launch_.stopGrace); }

std::string HelperProcess::Reap(std::chrono::milliseconds grace) {
  std::string how = "decoder helper ended unexpectedly";
  if (pid_ > 0) {
    CloseFd(toHelper_);  // a helper ends when its input ends
    int status = 0;
    pid_t got = 0;
    const auto deadline = Clock::now() + grace;
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
      got = ::waitpid(pid_, &status, WNOHANG);
      if (got < 0 && errno == EINTR) continue;
      if (got != 0 || Clock::now() >= deadline) break;
      std::this_thread::sleep_for(std::min(pause, grace));
      pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
    if (got == 0) {
      // Still running after the grace: SIGKILL always ends a process, so this wait is bounded.
      ::kill(pid_, SIGKILL);
      do {
        got = ::waitpid(pid_, &status, 0);
      } while (got < 0 && errno == EINTR);
    }
    if (got == pid_) how = HowItEnded(status);
  }
  if (pid_ > 0) gHelperDescriptors -= 2;
  CloseFd(toHelper_);
  CloseFd(fromHelper_);
  reader_.reset();
  pid_ = -1;
  return how;
}

int HelperDescriptorsOpen() { return gHelperDescriptors.load(); }

HelperPool::HelperPool(const HelperLaunch& launch, const std::string& batch, size_t count) {
  count = std::max<size_t>(count, 1);
  // Every helper gets the whole limit: it is a limit per file, so that a file's result does not
  // depend on how many helpers convert beside it (the run caps their number instead).
  for (size_t i = 0; i < count; ++i)
    helpers_.push_back(std::make_unique<HelperProcess>(launch, batch));
  busy_.assign(count, false);
  setAside_.assign(count, false);
}

HelperPool::~HelperPool() { StopAll(); }

void HelperPool::StartAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (size_t i = 0; i < helpers_.size(); ++i) {
    std::string ignored;
    if (!busy_[i] && !setAside_[i]) helpers_[i]->Start(ignored);
  }
}

void HelperPool::StopAll() {
  std::unique_lock<std::mutex> lock(mutex_);
  // A helper in use is stopped once its file is done.
  freed_.wait(
      lock, [this] { return std::none_of(busy_.begin(), busy_.end(), [](bool b) { return b; }); });
  for (auto& helper : helpers_) helper->Stop();
}

void HelperPool::Convert(const HelperRequest& request, HelperResult& result, int interruption) {
  for (;;) {
    size_t chosen = 0;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      freed_.wait(lock, [this, &chosen] {
        for (size_t i = 0; i < busy_.size(); ++i) {
          if (!busy_[i] && !setAside_[i]) {
            chosen = i;
            return true;
          }
        }
        return false;
      });
      busy_[chosen] = true;
    }
    struct Give {
      HelperPool* pool;
      size_t index;
      ~Give() {
        {
          std::lock_guard<std::mutex> lock(pool->mutex_);
          pool->busy_[index] = false;
        }
        pool->freed_.notify_all();
      }
    } give{this, chosen};
    HelperProcess& helper = *helpers_[chosen];
    std::string error;
    if (helper.Running() || helper.Start(error)) {
      helper.Convert(request, result, interruption);
      return;
    }
    // This helper cannot start. While another one is left, it is set aside and the file waits
    // for that one; the last one left fails the file with the reason.
    {
      std::lock_guard<std::mutex> lock(mutex_);
      const auto usable = std::count(setAside_.begin(), setAside_.end(), false);
      if (usable <= 1) {
        result = HelperResult{};
        result.failureReason = error;
        return;
      }
      setAside_[chosen] = true;
    }
  }
}

}  // namespace rk
