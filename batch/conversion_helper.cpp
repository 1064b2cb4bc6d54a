#include "batch/conversion_helper.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "batch/conversion_worker.h"
#include "batch/fd_io.h"
#include "batch/interruption.h"
#include "engine/conversion_job.h"
#include "engine/path_util.h"
#include "engine/pipeline.h"
#include "settings/app_settings.h"
#include "settings/settings_keys.h"

extern char** environ;

namespace rk {

IsolationConfig gIsolation{};

namespace {

// ---- Framing: every field is a 4-byte little-endian length followed by its bytes. ----

class MessageWriter {
 public:
  void Text(std::string_view text) {
    const auto size = static_cast<uint32_t>(text.size());
    for (int shift = 0; shift < 32; shift += 8) bytes_.push_back(static_cast<char>(size >> shift));
    bytes_.append(text);
  }
  void Number(int64_t value) { Text(std::to_string(value)); }
  const std::string& Bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

enum class ReadStatus { kOk, kEnded, kTimedOut, kInterrupted };

// Reads the fields of messages from a descriptor. Bytes are read in large blocks, so a message
// costs a system call or two rather than two per field; each side sends one message and waits
// for the answer, so nothing read ahead belongs to a later message of another reader.
class MessageReader {
 public:
  // `interruption`, when not -1, ends the wait as soon as it becomes readable.
  MessageReader(int fd, bool limited, std::chrono::steady_clock::time_point deadline,
                int interruption = -1)
      : fd_(fd), limited_(limited), deadline_(deadline), interruption_(interruption) {}

  ReadStatus Text(std::string& out) {
    unsigned char size[4];
    ReadStatus status = ReadExactly(reinterpret_cast<char*>(size), sizeof size);
    if (status != ReadStatus::kOk) return status;
    const uint32_t length = uint32_t{size[0]} | (uint32_t{size[1]} << 8) |
                            (uint32_t{size[2]} << 16) | (uint32_t{size[3]} << 24);
    out.resize(length);
    return ReadExactly(out.data(), length);
  }
  ReadStatus Number(int64_t& out) {
    std::string text;
    const ReadStatus status = Text(text);
    out = status == ReadStatus::kOk ? std::stoll(text.empty() ? "0" : text) : 0;
    return status;
  }

 private:
  // Copies `size` bytes out of the buffer, reading more while it holds too few, waiting at most
  // until the deadline (none when not limited).
  ReadStatus ReadExactly(char* out, size_t size) {
    while (buffer_.size() - at_ < size) {
      const ReadStatus status = Fill();
      if (status != ReadStatus::kOk) return status;
    }
    std::memcpy(out, buffer_.data() + at_, size);
    at_ += size;
    return ReadStatus::kOk;
  }

  ReadStatus Fill() {
    if (at_ > 0) {
      buffer_.erase(0, at_);
      at_ = 0;
    }
    for (;;) {
      if (limited_ || interruption_ >= 0) {
        int wait = -1;
        if (limited_) {
          const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
              deadline_ - std::chrono::steady_clock::now());
          if (left.count() <= 0) return ReadStatus::kTimedOut;
          wait = static_cast<int>(left.count());
        }
        pollfd waiting[2] = {{fd_, POLLIN, 0}, {interruption_, POLLIN, 0}};
        const int ready = ::poll(waiting, interruption_ >= 0 ? 2 : 1, wait);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return ReadStatus::kEnded;
        if (interruption_ >= 0 && (waiting[1].revents & POLLIN)) return ReadStatus::kInterrupted;
        if (ready == 0) return ReadStatus::kTimedOut;
      }
      char block[1 << 16];
      const ssize_t n = ::read(fd_, block, sizeof block);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return ReadStatus::kEnded;
      buffer_.append(block, static_cast<size_t>(n));
      return ReadStatus::kOk;
    }
  }

  int fd_;
  bool limited_;
  std::chrono::steady_clock::time_point deadline_;
  int interruption_;
  std::string buffer_;
  size_t at_ = 0;
};

// ---- What travels: the batch once, then one request and one answer per file. ----

void WriteBatch(MessageWriter& out) {
  const auto keys = SettingKeys();
  out.Number(static_cast<int64_t>(keys.size()));
  for (const SettingKey& key : keys) {
    out.Text(key.group);
    out.Text(key.key);
    out.Text(SettingValueText(gSettings, key));
  }
  out.Text(gJob.outputFolder);
  out.Text(gJob.outputExtension);
  out.Number(gJob.saveType);
  out.Number(gJob.targetDepth);
  out.Number(gJob.saveFlags);
  out.Number(gJob.automaticDepth ? 1 : 0);
  out.Number(gIsolation.frontCheck ? 1 : 0);
}

bool ReadBatch(MessageReader& in) {
  int64_t count = 0;
  if (in.Number(count) != ReadStatus::kOk) return false;
  for (int64_t i = 0; i < count; ++i) {
    std::string group, key, value;
    if (in.Text(group) != ReadStatus::kOk || in.Text(key) != ReadStatus::kOk ||
        in.Text(value) != ReadStatus::kOk) {
      return false;
    }
    if (const SettingKey* setting = FindSettingKey(group, key)) {
      SetSettingFromText(gSettings, *setting, value);
    }
  }
  int64_t saveType = 0, targetDepth = 0, saveFlags = 0, automatic = 0, frontCheck = 1;
  const bool ok =
      in.Text(gJob.outputFolder) == ReadStatus::kOk &&
      in.Text(gJob.outputExtension) == ReadStatus::kOk && in.Number(saveType) == ReadStatus::kOk &&
      in.Number(targetDepth) == ReadStatus::kOk && in.Number(saveFlags) == ReadStatus::kOk &&
      in.Number(automatic) == ReadStatus::kOk && in.Number(frontCheck) == ReadStatus::kOk;
  gJob.saveType = static_cast<int32_t>(saveType);
  gJob.targetDepth = static_cast<int32_t>(targetDepth);
  gJob.saveFlags = static_cast<int32_t>(saveFlags);
  gJob.automaticDepth = automatic != 0;
  gPipelineOptions.frontCheck = frontCheck != 0;
  return ok;
}

void WriteRequest(MessageWriter& out) {
  out.Text(gJob.inputPath);
  out.Text(gJob.temporaryPath);
  out.Text(gJob.inputSubfolder);
  out.Number(gJob.randomNumber);
  out.Number(gJob.counter);
}

bool ReadRequest(MessageReader& in) {
  int64_t random = 0, counter = 0;
  const bool ok = in.Text(gJob.inputPath) == ReadStatus::kOk &&
                  in.Text(gJob.temporaryPath) == ReadStatus::kOk &&
                  in.Text(gJob.inputSubfolder) == ReadStatus::kOk &&
                  in.Number(random) == ReadStatus::kOk && in.Number(counter) == ReadStatus::kOk;
  gJob.randomNumber = static_cast<int32_t>(random);
  gJob.counter = static_cast<int32_t>(counter);
  return ok;
}

void WriteAnswer(MessageWriter& out, bool converted) {
  out.Number(converted ? 1 : 0);
  out.Text(gJob.outputPath);
  out.Text(gJob.failureReason);
  out.Number(gJob.sourceDepth);
  out.Number(gJob.targetDepth);
  out.Number(gJob.outputWidth);
  out.Number(gJob.outputHeight);
  out.Number(gJob.sourceWidth);
  out.Number(gJob.sourceHeight);
  out.Number(gJob.outputDepth);
  out.Number(static_cast<int64_t>(gJob.warnings.size()));
  for (const std::string& warning : gJob.warnings) out.Text(warning);
}

// More warnings than any file can have: a count above it means the answer is garbage.
constexpr int64_t kMostWarnings = 64;

ReadStatus ReadAnswer(MessageReader& in, bool& converted) {
  int64_t ok = 0, sourceDepth = 0, targetDepth = 0, width = 0, height = 0;
  for (ReadStatus status :
       {in.Number(ok), in.Text(gJob.outputPath), in.Text(gJob.failureReason),
        in.Number(sourceDepth), in.Number(targetDepth), in.Number(width), in.Number(height)}) {
    if (status != ReadStatus::kOk) return status;
  }
  int64_t sourceWidth = 0, sourceHeight = 0, outputDepth = 0, warnings = 0;
  for (ReadStatus status : {in.Number(sourceWidth), in.Number(sourceHeight), in.Number(outputDepth),
                            in.Number(warnings)}) {
    if (status != ReadStatus::kOk) return status;
  }
  if (warnings < 0 || warnings > kMostWarnings) return ReadStatus::kEnded;
  std::vector<std::string> texts(static_cast<size_t>(warnings));
  for (std::string& text : texts) {
    if (const ReadStatus status = in.Text(text); status != ReadStatus::kOk) return status;
  }
  gJob.warnings = std::move(texts);
  converted = ok != 0;
  gJob.sourceDepth = static_cast<int32_t>(sourceDepth);
  gJob.targetDepth = static_cast<int32_t>(targetDepth);
  gJob.outputWidth = static_cast<int32_t>(width);
  gJob.outputHeight = static_cast<int32_t>(height);
  gJob.sourceWidth = static_cast<int32_t>(sourceWidth);
  gJob.sourceHeight = static_cast<int32_t>(sourceHeight);
  gJob.outputDepth = static_cast<int32_t>(outputDepth);
  return ReadStatus::kOk;
}

// ---- The running helper process, seen from the batch. ----

struct HelperProcess {
  pid_t pid = -1;
  int toHelper = -1;
  int fromHelper = -1;
};

HelperProcess gHelper;

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Waits for the helper to end and says how it ended.
std::string ReapHelper(bool kill) {
  std::string how = "decoder helper ended unexpectedly";
  if (gHelper.pid > 0) {
    if (kill) ::kill(gHelper.pid, SIGKILL);
    int status = 0;
    if (::waitpid(gHelper.pid, &status, 0) == gHelper.pid) {
      if (WIFSIGNALED(status)) {
        how = "decoder crashed (signal " + std::to_string(WTERMSIG(status)) + ")";
      } else if (WIFEXITED(status)) {
        how = "decoder helper ended unexpectedly (exit code " +
              std::to_string(WEXITSTATUS(status)) + ")";
      }
    }
  }
  CloseFd(gHelper.toHelper);
  CloseFd(gHelper.fromHelper);
  gHelper.pid = -1;
  return how;
}

bool StartHelper(std::string& error) {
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

  const uint64_t limit =
      gIsolation.addressSpaceLimit ? gIsolation.addressSpaceLimit : DefaultAddressSpaceLimit();
  std::string program = gIsolation.helperProgram;
  std::string mode = kHelperModeArgument;
  std::string limitArgument = "--address-space-limit=" + std::to_string(limit);
  char* argv[] = {program.data(), mode.data(), limitArgument.data(), nullptr};
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(toHelper[0]);
  ::close(fromHelper[1]);
  if (spawned != 0) {
    ::close(toHelper[1]);
    ::close(fromHelper[0]);
    error = "cannot start the decoder helper: " + std::string(std::strerror(spawned));
    return false;
  }
  gHelper = {pid, toHelper[1], fromHelper[0]};

  MessageWriter batch;
  WriteBatch(batch);
  if (!WriteAll(gHelper.toHelper, batch.Bytes())) {
    error = ReapHelper(true);
    return false;
  }
  return true;
}

bool SanitizerBuild() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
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
// would: "kill" ends the helper with SIGKILL, "hang" makes it wait until it is killed;
// "kill:NAME" and "hang:NAME" only while it saves the input file named NAME. Tests only.
std::string gFaultAction;
std::string gFaultFile;

void FailInsideSave() {
  if (!gFaultFile.empty() && FileNamePart(gJob.inputPath) != gFaultFile) return;
  if (gFaultAction == "kill") ::raise(SIGKILL);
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
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || pageSize <= 0) return kEightGiB;
  const uint64_t physical = static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
  return physical < 2 * kEightGiB ? physical / 2 : kEightGiB;
}

bool ConvertInHelper() {
  ClearFileResults(gJob);
  if (gHelper.pid <= 0) {
    std::string error;
    if (!StartHelper(error)) {
      gJob.failureReason = error;
      return false;
    }
  }
  MessageWriter request;
  WriteRequest(request);
  if (!WriteAll(gHelper.toHelper, request.Bytes())) {
    gJob.failureReason = ReapHelper(true);
    return false;
  }
  const int seconds = gIsolation.fileTimeoutSeconds;
  MessageReader in(gHelper.fromHelper, seconds > 0,
                   std::chrono::steady_clock::now() + std::chrono::seconds(seconds),
                   InterruptionDescriptor());
  bool converted = false;
  switch (ReadAnswer(in, converted)) {
    case ReadStatus::kOk:
      return converted;
    case ReadStatus::kTimedOut:
      ReapHelper(true);
      gJob.failureReason = "timed out after " + std::to_string(seconds) + " s";
      return false;
    case ReadStatus::kEnded:
      gJob.failureReason = ReapHelper(false);
      return false;
    case ReadStatus::kInterrupted:
      // The file in flight is abandoned; the batch removes its temporary file.
      ReapHelper(true);
      gJob.failureReason = kRunInterrupted;
      return false;
  }
  return false;
}

void PrepareHelper() {
  if (!gIsolation.enabled || gHelper.pid > 0) return;
  std::string ignored;
  StartHelper(ignored);
}

void StopHelper() {
  if (gHelper.pid <= 0) return;
  CloseFd(gHelper.toHelper);  // the helper ends when its input ends
  ReapHelper(false);
}

int RunConversionHelper(int argc, char** argv) {
  for (int i = 0; i < argc; ++i) {
    const std::string_view argument = argv[i];
    constexpr std::string_view kLimit = "--address-space-limit=";
    if (argument.substr(0, kLimit.size()) == kLimit && !SanitizerBuild()) {
      const rlim_t limit = std::stoull(std::string(argument.substr(kLimit.size())));
      const rlimit bounds{limit, limit};
      ::setrlimit(RLIMIT_AS, &bounds);
    }
  }
  // The helper never outlives the batch that started it, so it cannot go on writing into a
  // temporary file that nobody will rename or remove.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() == 1) return 6;
  InstallSaveFaultForTests();

  // The answers travel on the original standard output; nothing else may write there.
  const int answers = ::dup(STDOUT_FILENO);
  const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (answers < 0 || quiet < 0) return 3;
  ::dup2(quiet, STDOUT_FILENO);
  ::close(quiet);

  InitialiseImageLibraries();
  SetDefaultSettings(gSettings, true);
  MessageReader in(STDIN_FILENO, false, {});
  if (!ReadBatch(in)) return 4;
  while (ReadRequest(in)) {
    const bool converted = ConvertCurrentFile();
    MessageWriter answer;
    WriteAnswer(answer, converted);
    if (!WriteAll(answers, answer.Bytes())) return 5;
  }
  return 0;
}

}  // namespace rk
