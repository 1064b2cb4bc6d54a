#include "batch/run_scale.h"

#include <algorithm>
#include <thread>
#include <vector>

#include "base/path_util.h"
#include "base/text_case.h"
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

}  // namespace

int32_t EffectiveJobs(bool helpersEnabled, std::string& why) {
  why.clear();
  int32_t jobs = gRunScale.jobs;
  if (jobs <= 0) jobs = static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency()));
  if (jobs == 1) return 1;
  if (!helpersEnabled) {
    why = "the files are converted in this process";
    return 1;
  }
  if (WatermarkDependsOnEarlierFiles()) {
    why = "the watermark text uses %n% or %rnd%";
    return 1;
  }
  return jobs;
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
  if (count > 1) {
    std::vector<std::string> others;
    for (const QueuedFile& entry : gFileQueue.Entries()) {
      if (ShareOf(entry, count) != index) others.push_back(entry.path);
    }
    gFileQueue.RemoveAll(others);
  }
  return gFileQueue.Size();
}

}  // namespace rk
