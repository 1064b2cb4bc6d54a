#include "base/machine_memory.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>

namespace rk {
namespace {

// The number at the start of `path`, or 0 when it has none ("max", no file).
uint64_t NumberInFile(const std::string& path) {
  std::ifstream in(path);
  std::string text;
  if (!(in >> text) || text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
    return 0;
  }
  try {
    return std::stoull(text);
  } catch (const std::exception&) {
    return 0;
  }
}

// The smallest memory limit of this process's control group and those above it, 0 when none
// is set. Version 2 ("0::/path") keeps the limit in memory.max of each folder on the way;
// version 1 in memory.limit_in_bytes of the memory controller's folder.
uint64_t ControlGroupLimit() {
  std::ifstream groups("/proc/self/cgroup");
  uint64_t limit = 0;
  const auto take = [&limit](uint64_t value) {
    // Version 1 writes "no limit" as a huge number near the top of the 64-bit range.
    if (value > 0 && value < (uint64_t{1} << 60)) limit = limit ? std::min(limit, value) : value;
  };
  std::string line;
  while (std::getline(groups, line)) {
    const size_t colon = line.find(':');
    const size_t second = colon == std::string::npos ? colon : line.find(':', colon + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(colon + 1, second - colon - 1);
    std::string path = line.substr(second + 1);
    if (controllers.empty()) {
      for (;;) {
        take(NumberInFile("/sys/fs/cgroup" + path + "/memory.max"));
        if (path.empty() || path == "/") break;
        path.erase(path.rfind('/'));
      }
    } else if (("," + controllers + ",").find(",memory,") != std::string::npos) {
      take(NumberInFile("/sys/fs/cgroup/memory" + path + "/memory.limit_in_bytes"));
    }
  }
  return limit;
}

}  // namespace

uint64_t UsableMemory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGE_SIZE);
  const uint64_t physical = pages > 0 && pageSize > 0
                                ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize)
                                : 0;
  const uint64_t group = ControlGroupLimit();
  if (physical == 0) return group;
  return group ? std::min(physical, group) : physical;
}

}  // namespace rk
