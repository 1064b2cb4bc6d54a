#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace rk {

struct QueuedFile {
  std::string path;       // full path, the key (compared exactly, letter case included)
  std::string subfolder;  // RelativeSubfolder when added, ending with the separator, or empty
  // The folder the file was found under (the input folder, or a folder named in a list), ending
  // with the separator; empty for a file given by itself.
  std::string root;
};

// The input files of the current project, in insertion order; each path at most once.
//
// Who may touch it: one thread owns the queue at a time. Between runs that is the face's
// thread; while an import worker fills it, that worker does (the face waits for it or leaves the
// queue alone). While a conversion runs the queue is frozen: the conversion worker walks it and
// any thread may read it, and every change (Add, Remove, Clear) is refused until the conversion
// ends, so the entries the worker walks never move under it.
class FileQueue {
 public:
  bool Contains(const std::string& path) const;
  // Adds an entry; false when the path is already queued or the queue is frozen.
  bool Add(const std::string& path, const std::string& subfolder, const std::string& root = {});
  // False when the path is not queued or the queue is frozen.
  bool Remove(const std::string& path);
  // Removes every listed path that is queued, keeping the order of the rest, in one pass (the
  // user may delete a hundred thousand rows at once). Returns how many were removed; 0 and
  // nothing removed when the queue is frozen.
  size_t RemoveAll(const std::vector<std::string>& paths);
  // Empties the queue; false (and nothing removed) when it is frozen.
  bool Clear();
  size_t Size() const;
  const std::vector<QueuedFile>& Entries() const;
  bool Frozen() const;

  // Keeps the queue frozen for its lifetime; holds may overlap.
  class Freeze {
   public:
    explicit Freeze(FileQueue& queue);
    ~Freeze();
    Freeze(const Freeze&) = delete;
    Freeze& operator=(const Freeze&) = delete;

   private:
    FileQueue& queue_;
  };

 private:
  std::vector<QueuedFile> entries_;
  std::unordered_map<std::string, size_t> index_;  // path -> position in entries_
  // Taken by every change and by freezing, so that a change either ends before a freeze or is
  // refused by it.
  mutable std::mutex mutex_;
  int freezes_ = 0;
};

extern FileQueue gFileQueue;

}  // namespace rk
