#include "batch/run_scale.h"

#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "base/machine_memory.h"
#include "base/path_util.h"
#include "base/text_case.h"
#include "batch/conversion_helper.h"
#include "batch/helper_pool.h"
#include "batch/output_commit.h"
#include "settings/app_settings.h"

namespace rk {

RunScale gRunScale{};

bool DependsOnEarlierFiles(std::string_view text) {
  const std::string lower = ToLower(std::string(text));
  return lower.find("%n%") != std::string::npos || lower.find("%rnd%") != std::string::npos;
}

namespace {

bool WatermarkDependsOnEarlierFiles() {
  const WatermarkSettings& w = gSettings.watermark;
  return w.doWatermark == 1 && DependsOnEarlierFiles(w.text);
}

// What each helper costs this process in descriptors: the two ends of its pipes, and the
// reserved output of each file handed out ahead to it (four per helper), open until committed.
constexpr int64_t kDescriptorsPerHelper = 2 + 4;
// What the rest of the run needs besides: the folder walk, starting a helper, the interruption
// pipe, the output record, committing and flushing a file, the report.
constexpr int64_t kDescriptorsForTheRun = 16;

// This process's open descriptors, those of its running helpers left out (they are counted per
// helper); -1 when they cannot be counted.
int64_t OpenDescriptors() {
  DIR* listing = ::opendir("/proc/self/fd");
  if (listing == nullptr) return -1;
  int64_t count = 0;
  while (const dirent* entry = ::readdir(listing)) {
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(listing);
  return count - 1 - HelperDescriptorsOpen();  // the listing's own descriptor
}

// How many helpers the open-file limit leaves room for, at least 1; `limit` gets that limit.
// Nothing when there is no limit or it cannot be read.
std::optional<int32_t> HelpersTheDescriptorsAllow(int64_t& limit) {
  rlimit bounds{};
  if (::getrlimit(RLIMIT_NOFILE, &bounds) != 0 || bounds.rlim_cur == RLIM_INFINITY) return {};
  const int64_t open = OpenDescriptors();
  if (open < 0) return {};
  limit = static_cast<int64_t>(bounds.rlim_cur);
  const int64_t room = (limit - open - kDescriptorsForTheRun) / kDescriptorsPerHelper;
  return static_cast<int32_t>(std::clamp<int64_t>(room, 1, INT32_MAX));
}

}  // namespace

int32_t HelpersThatFit(uint64_t memory, uint64_t each, int32_t asked) {
  if (memory == 0 || each == 0) return asked;
  return static_cast<int32_t>(std::clamp<uint64_t>(memory / each, 1, INT32_MAX));
}

int32_t AskedJobs() {
  if (gRunScale.jobs > 0) return gRunScale.jobs;
  return static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency()));
}

JobsChoice ChooseJobs(bool helpersEnabled) {
  JobsChoice choice;
  const int32_t jobs = AskedJobs();
  choice.jobs = jobs;
  if (jobs == 1) return choice;
  if (!helpersEnabled || WatermarkDependsOnEarlierFiles()) {
    choice = {1, JobsLimit::kOneNeeded,
              helpersEnabled ? "the watermark text uses %n% or %rnd%"
                             : "the files are converted in this process"};
    return choice;
  }
  int64_t limit = 0;
  const std::optional<int32_t> room = HelpersTheDescriptorsAllow(limit);
  if (room && *room < choice.jobs) {
    choice = {*room, JobsLimit::kDescriptors,
              "the open-file limit of " + std::to_string(limit) + " leaves room for " +
                  std::to_string(*room)};
  }
  const uint64_t each =
      gIsolation.addressSpaceLimit ? gIsolation.addressSpaceLimit : DefaultAddressSpaceLimit();
  const uint64_t memory = UsableMemory();
  const int32_t fit = HelpersThatFit(memory, each, choice.jobs);
  if (fit < choice.jobs) {
    choice = {fit, JobsLimit::kMemory,
              "each may use up to " + std::to_string(each >> 20) + " MiB of the " +
                  std::to_string(memory >> 20) + " MiB of memory"};
  }
  return choice;
}

int32_t EffectiveJobs(bool helpersEnabled, std::string& why) {
  JobsChoice choice = ChooseJobs(helpersEnabled);
  why = std::move(choice.why);
  return choice.jobs;
}

bool MayConvertAhead(bool helpersEnabled) {
  return helpersEnabled && gRunScale.convertAhead && !WatermarkDependsOnEarlierFiles();
}

uint64_t StableHash(std::string_view text) {
  uint64_t hash = 14695981039346656037ull;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

int32_t ShareOf(const QueuedFile& entry, int32_t count) {
  if (count <= 1) return 1;
  const std::string& path = entry.path;
  const std::string& root = entry.root;
  const std::string relative =
      !root.empty() && path.size() > root.size() && path.compare(0, root.size(), root) == 0
          ? path.substr(root.size())
          : FileNamePart(path);
  return static_cast<int32_t>(StableHash(relative) % static_cast<uint64_t>(count)) + 1;
}

size_t KeepShare(int32_t index, int32_t count) {
  std::vector<std::string> others;
  if (count > 1) {
    for (const QueuedFile& entry : gFileQueue.Entries()) {
      if (ShareOf(entry, count) != index) others.push_back(entry.path);
    }
    gFileQueue.RemoveAll(others);
  }
  // The other shares' inputs stay inputs of the batch: no output of this share replaces them.
  SetInputsOfOtherRuns(std::move(others));
  return gFileQueue.Size();
}

}  // namespace rk
