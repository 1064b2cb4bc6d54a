#include "batch/conversion_helper.h"

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "base/machine_memory.h"
#include "base/path_util.h"
#include "batch/helper_pool.h"
#include "batch/helper_protocol.h"
#include "batch/interruption.h"
#include "batch/run_scale.h"
#include "engine/conversion_job.h"
#include "engine/pipeline.h"
#include "settings/app_settings.h"

namespace rk {

IsolationConfig gIsolation{};

namespace {

// Sanitizers reserve far more address space than the helper's limit allows.
bool SanitizerBuild() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

// RASTERKIT_TEST_FAULT_IN_SAVE makes the helper fail in the middle of a save, after the writer
// has put bytes into the temporary file and before it answers, the way a crash or a hang there
// would: "kill" ends the helper with SIGKILL, "hang" makes it wait until it is killed, "corrupt"
// inverts the last bytes of the file written, as a disk or a writer going wrong would, before
// the file is read back, "slow" makes each save last 200 ms longer, so that a test can catch a
// batch in the middle; "kill:NAME", "hang:NAME" and "corrupt:NAME" only while it saves the input
// file named NAME. Tests only.
std::string gFaultAction;
std::string gFaultFile;

void FailInsideSave() {
  if (!gFaultFile.empty() && FileNamePart(gJob.inputPath) != gFaultFile) return;
  if (gFaultAction == "kill") ::raise(SIGKILL);
  if (gFaultAction == "slow") std::this_thread::sleep_for(std::chrono::milliseconds(200));
  if (gFaultAction == "corrupt") {
    const int fd = ::open(gJob.temporaryPath.c_str(), O_RDWR | O_CLOEXEC);
    const off_t size = fd >= 0 ? ::lseek(fd, 0, SEEK_END) : -1;
    if (size > 8) {
      unsigned char tail[8];
      if (::pread(fd, tail, sizeof tail, size - 8) == 8) {
        for (unsigned char& byte : tail) byte = static_cast<unsigned char>(~byte);
        (void)!::pwrite(fd, tail, sizeof tail, size - 8);
      }
    }
    if (fd >= 0) ::close(fd);
  }
  if (gFaultAction == "hang") {
    for (;;) ::pause();
  }
}

void InstallSaveFaultForTests() {
  const char* fault = std::getenv("RASTERKIT_TEST_FAULT_IN_SAVE");
  if (!fault || !*fault) return;
  const std::string_view text = fault;
  const size_t colon = text.find(':');
  gFaultAction = std::string(text.substr(0, colon));
  gFaultFile = colon == std::string_view::npos ? "" : std::string(text.substr(colon + 1));
  gInsideSaveForTests = FailInsideSave;
}

}  // namespace

namespace {

// A helper converts one image after another of much the same size. By default the C library
// gives every large block back to the system when it is freed and maps fresh, zeroed pages for
// the next, which costs a page fault per 4 KiB of every image. Blocks below 64 MiB are kept in
// the heap for reuse instead, and up to 256 MiB of free heap is kept before any is returned.
void KeepImageMemoryForReuse() {
  ::mallopt(M_MMAP_THRESHOLD, 64 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 256 << 20);
}

// The whole-number value of an environment variable, or nothing.
std::optional<uint64_t> EnvironmentNumber(const char* name) {
  const char* text = std::getenv(name);
  if (!text || !*text) return std::nullopt;
  uint64_t value = 0;
  for (const char* c = text; *c; ++c) {
    if (*c < '0' || *c > '9' || value > (UINT64_MAX - 9) / 10) return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(*c - '0');
  }
  return value;
}

}  // namespace

void ApplyIsolationEnvironment(IsolationConfig& config) {
  if (auto seconds = EnvironmentNumber("RASTERKIT_FILE_TIMEOUT")) {
    config.fileTimeoutSeconds = static_cast<int>(std::min<uint64_t>(*seconds, 86400u * 365));
  }
  if (auto megabytes = EnvironmentNumber("RASTERKIT_MEMORY_LIMIT_MB")) {
    config.addressSpaceLimit = std::min<uint64_t>(*megabytes, uint64_t{1} << 40) << 20;
  }
  if (EnvironmentNumber("RASTERKIT_TEST_NO_FRONT_CHECK") == uint64_t{1}) config.frontCheck = false;
  if (EnvironmentNumber("RASTERKIT_IN_PROCESS") == uint64_t{1}) config.enabled = false;
}

uint64_t DefaultAddressSpaceLimit() {
  constexpr uint64_t kEightGiB = uint64_t{8} << 30;
  const uint64_t memory = UsableMemory();
  if (memory == 0) return kEightGiB;
  return memory < 2 * kEightGiB ? memory / 2 : kEightGiB;
}

namespace {

// The helpers of the current batch, made when the batch starts. The face's thread makes and
// ends the pool (PrepareHelper, StopHelper) while no worker runs; the worker only converts.
std::mutex gPoolMutex;
std::unique_ptr<HelperPool> gPool;

// The pool for the batch as it stands now: the batch message is taken here, once.
std::unique_ptr<HelperPool> MakePool() {
  HelperLaunch launch;
  launch.program = gIsolation.helperProgram;
  if (gIsolation.helpersAsCopies) launch.runHere = RunConversionHelper;
  launch.addressSpaceLimit =
      gIsolation.addressSpaceLimit ? gIsolation.addressSpaceLimit : DefaultAddressSpaceLimit();
  launch.fileTimeoutSeconds = gIsolation.fileTimeoutSeconds;
  BatchMessage message = CaptureBatch(gSettings, gJob, gIsolation.frontCheck);
  message.verify = gRunScale.verify;
  std::string why;
  const auto count = static_cast<size_t>(EffectiveJobs(true, why));
  // The cores the helpers leave idle speed up the encoding of each image instead.
  const auto cores = static_cast<size_t>(std::max(1u, std::thread::hardware_concurrency()));
  message.encoderThreads =
      static_cast<int32_t>(std::clamp<size_t>(cores / count, 1, kMostEncoderThreads));
  return std::make_unique<HelperPool>(launch, EncodeBatch(message), count);
}

}  // namespace

bool ConvertInHelper() {
  ClearFileResults(gJob);
  HelperPool* pool = nullptr;
  {
    std::lock_guard<std::mutex> lock(gPoolMutex);
    // Only when the batch did not prepare its helpers.
    if (!gPool) gPool = MakePool();
    pool = gPool.get();
  }
  HelperResult result;
  pool->Convert(RequestFor(gJob), result, InterruptionDescriptor());
  ApplyResult(result, gJob);
  return result.converted;
}

void ConvertRequestInHelper(const HelperRequest& request, HelperResult& result) {
  HelperPool* pool = nullptr;
  {
    std::lock_guard<std::mutex> lock(gPoolMutex);
    if (!gPool) gPool = MakePool();
    pool = gPool.get();
  }
  pool->Convert(request, result, InterruptionDescriptor());
}

void PrepareHelper() {
  if (!gIsolation.enabled) return;
  std::lock_guard<std::mutex> lock(gPoolMutex);
  if (!gPool) gPool = MakePool();
  gPool->StartAll();
}

void StopHelper() {
  std::unique_ptr<HelperPool> pool;
  {
    std::lock_guard<std::mutex> lock(gPoolMutex);
    pool = std::move(gPool);
  }
  if (pool) pool->StopAll();
}

int StartHelperProcess(int argc, char** argv, int& answers) {
  KeepImageMemoryForReuse();
  for (int i = 0; i < argc; ++i) {
    const std::string_view argument = argv[i];
    constexpr std::string_view kLimit = "--address-space-limit=";
    if (argument.substr(0, kLimit.size()) == kLimit && !SanitizerBuild()) {
      const std::string_view digits = argument.substr(kLimit.size());
      rlim_t limit = 0;
      const auto [stop, error] =
          std::from_chars(digits.data(), digits.data() + digits.size(), limit);
      if (error != std::errc() || stop != digits.data() + digits.size()) return 4;
      const rlimit bounds{limit, limit};
      ::setrlimit(RLIMIT_AS, &bounds);
    }
  }
  // The helper never outlives the process that started it, so it cannot go on writing into a
  // temporary file that nobody will rename or remove.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() == 1) return 6;
  InstallSaveFaultForTests();

  // The answers travel on the original standard output; nothing else may write there.
  answers = ::dup(STDOUT_FILENO);
  const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (answers < 0 || quiet < 0) return 3;
  ::dup2(quiet, STDOUT_FILENO);
  ::close(quiet);

  InitialiseImageLibraries();
  // A helper that is a copy of the program starts from the same defaults as a started one.
  gJob = ConversionJob{};
  gPipelineOptions = PipelineOptions{};
  SetDefaultSettings(gSettings, true);
  return 0;
}

int RunConversionHelper(int argc, char** argv) {
  int answers = -1;
  if (const int failed = StartHelperProcess(argc, argv, answers)) return failed;
  MessageReader in(STDIN_FILENO);
  BatchMessage batch;
  if (ReadBatch(in, batch) != ReadStatus::kOk) return 4;
  ApplyBatch(batch, gSettings, gJob);
  gPipelineOptions.frontCheck = batch.frontCheck;
  gPipelineOptions.verify = batch.verify;
  gPipelineOptions.encoderThreads = batch.encoderThreads;
  HelperRequest request;
  // The input ending between requests is the normal end; anything else is an error.
  for (;;) {
    const ReadStatus status = ReadRequest(in, request);
    if (status == ReadStatus::kEnded && in.Drained()) return 0;
    if (status != ReadStatus::kOk) return 4;
    ApplyRequest(request, gJob);
    const bool converted = ConvertCurrentFile();
    if (WriteMessage(answers, EncodeResult(ResultOf(converted, gJob))) != ReadStatus::kOk) return 5;
  }
}

}  // namespace rk
