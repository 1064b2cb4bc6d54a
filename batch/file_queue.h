#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

namespace rk {

struct QueuedFile {
  std::string path;       // full path, the key (compared exactly, letter case included)
  std::string subfolder;  // RelativeSubfolder when added, ending with the separator, or empty
};

// The input files of the current project, in insertion order; each path at most once.
class FileQueue {
 public:
  bool Contains(const std::string& path) const;
  // Adds an entry; false when the path is already queued.
  bool Add(const std::string& path, const std::string& subfolder);
  bool Remove(const std::string& path);
  void Clear();
  size_t Size() const;
  const std::vector<QueuedFile>& Entries() const;

 private:
  std::vector<QueuedFile> entries_;
  std::unordered_map<std::string, size_t> index_;  // path -> position in entries_
};

extern FileQueue gFileQueue;

}  // namespace rk
