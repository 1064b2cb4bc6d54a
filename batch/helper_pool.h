#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "batch/helper_protocol.h"

namespace rk {

// How a helper process is started and how long it may take.
struct HelperLaunch {
  std::string program;             // executable started with kHelperModeArgument
  uint64_t addressSpaceLimit = 0;  // bytes, 0 = none given to the helper
  int fileTimeoutSeconds = 0;      // wall-clock limit per file, 0 = none
  // How long a helper may take to end after its input was closed before it is killed.
  std::chrono::milliseconds stopGrace{2000};
  // The helper mode's entry (its arguments after the mode word). When set, `program` is this
  // very executable and this process has no other thread, the helper is a copy of this process
  // (fork without exec) that runs it: nothing to load, no libraries to map, which is most of a
  // helper's start. Otherwise, and for every restart from a converting thread, `program` is
  // started anew.
  int (*runHere)(int argc, char** argv) = nullptr;
};

// One helper process: this program in its helper mode, started with the batch message and then
// given one file at a time. Every wait is bounded. A helper that crashes, runs out of time or
// breaks the protocol is killed and started again, and only the file in flight fails. Used by
// one thread at a time. The helper asks the system to end it when the thread that started it
// ends (so it never outlives its batch): start and use helpers from threads that live as long
// as the batch needs them.
class HelperProcess {
 public:
  // `batch` is the encoded batch message, sent again unchanged on every restart.
  HelperProcess(HelperLaunch launch, std::string batch);
  ~HelperProcess();
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;

  // Spawns the helper (when none runs) and sends it the batch. False with the reason.
  bool Start(std::string& error);
  bool Running() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }

  // Converts one file: starts the helper when none runs, sends the request and waits for the
  // result until the file's time limit, or until `interruption` (when not -1) becomes readable.
  // On any failure `result` says why (result.converted false) and a helper that is out of
  // step is ended; after a crash, a time-out or a protocol error a fresh one is started at once.
  void Convert(const HelperRequest& request, HelperResult& result, int interruption = -1);

  // Kills the helper with SIGKILL and collects it. Says how it ended.
  std::string Kill();
  // Ends the helper gently: closes its input, waits up to the stop grace, then kills it.
  // Says how it ended.
  std::string Stop();

 private:
  // Collects the helper, killing it first unless `grace` lets it end by itself.
  std::string Reap(std::chrono::milliseconds grace);

  HelperLaunch launch_;
  std::string batch_;
  pid_t pid_ = -1;
  int toHelper_ = -1;
  int fromHelper_ = -1;
  std::unique_ptr<MessageReader> reader_;
};

// The descriptors that the helpers of this process hold open (two pipe ends each while a helper
// runs), so that a count of this process's open descriptors can leave them out.
int HelperDescriptorsOpen();

// N helper processes for one batch. The address-space limit is shared out among them, so the
// pool as a whole stays within it. A converting thread borrows a helper for one file. A helper
// that cannot be started (the system's process limit reached, say) while another of the pool
// can still convert is set aside for the rest of the batch, and its file goes to another: the
// pool shrinks instead of failing files. Only when no helper can work does a file fail, with
// the system's reason.
class HelperPool {
 public:
  HelperPool(const HelperLaunch& launch, const std::string& batch, size_t count);
  ~HelperPool();

  size_t Size() const { return helpers_.size(); }
  // Starts every helper that does not run yet; failures are left to the first conversion.
  void StartAll();
  // Stops every helper (see HelperProcess::Stop), once the conversions in flight have ended.
  void StopAll();

  // Converts one file in the first free helper, waiting while all are busy.
  void Convert(const HelperRequest& request, HelperResult& result, int interruption = -1);

 private:
  std::vector<std::unique_ptr<HelperProcess>> helpers_;
  std::vector<bool> busy_;
  std::vector<bool> setAside_;  // could not be started; never used again in this batch
  std::mutex mutex_;
  std::condition_variable freed_;
};

}  // namespace rk
