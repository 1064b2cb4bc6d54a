#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace rk {

// Watches an input folder and all its subfolders for files that are complete: written and
// closed (inotify's close_write), moved in (moved_to), or, where events do not reach, of the
// same size and time for one interval. New subfolders are watched as they appear, a folder that
// disappears and comes back is watched again, and the output folder below the input is never
// watched. Names that other programs give their files while they write them (a leading ".", a
// trailing "~", ".part" or ".tmp") and this program's own temporary files are never reported.
// Each file that becomes complete is reported once, however many events it caused.
//
// Memory stays the same however many events pass: with events, the watch keeps one entry per
// folder and the files not yet taken; only polling keeps one entry per file, as it must.

// The size and time of a file, as polling compares them.
struct PolledFacts {
  int64_t size = -1;
  int64_t nanoseconds = 0;  // modification time
  bool operator==(const PolledFacts&) const = default;
};

// True for the names other programs write under before they rename, and for this program's own
// temporary files.
bool IsTemporaryFileName(const std::string& name);

// Whether another process has `path` open for writing: a read lease cannot be taken then.
// Unknown (a file system without leases, a file of another user) counts as not being written.
bool IsBeingWritten(const std::string& path);

class FolderWatch {
 public:
  // `folder` and `excluded` (the output folder, or empty) end with the separator; a
  // `pollSeconds` above 0 polls the whole tree at that interval instead of using events.
  FolderWatch(const std::string& folder, const std::string& excluded, int32_t pollSeconds);
  ~FolderWatch();
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  // Starts watching; false with the system's reason when the folder cannot be watched at all.
  bool Start(std::string& error);

  // Waits until files are complete, `wakeFd` becomes readable, or `timeoutMs` pass; returns the
  // complete files, each once, in the order they were complete. Events that come close together
  // are gathered first, so that a burst is taken as one.
  std::vector<std::string> Wait(int timeoutMs, int wakeFd);

  // True when the watch lost events or found its folder again: everything must be looked at.
  bool TakeRescan();

  // Lines to tell once (the watch limit was reached), without "Warning: ".
  std::vector<std::string> TakeWarnings();

  // The number of folders watched through events (for tests and the benchmark).
  size_t WatchedFolders() const { return folders_.size(); }

 private:
  void WatchTree(const std::string& folder, bool scanFiles);
  void ForgetTree(const std::string& folder);
  void ReadEvents();
  void Poll(bool first);
  void Offer(const std::string& path);
  bool Excluded(const std::string& folder) const;

  std::string folder_;
  std::string excluded_;
  int32_t pollSeconds_;
  int fd_ = -1;
  std::unordered_map<int, std::string> folders_;  // watch descriptor -> folder
  // Folders polled because events do not reach them (the whole tree in poll mode, or the
  // folders past the watch limit); each with its files' facts at the last look.
  std::vector<std::string> pollRoots_;
  std::map<std::string, PolledFacts> polled_;
  std::map<std::string, PolledFacts> changing_;  // seen changed at the last look
  std::vector<std::string> ready_;
  std::unordered_set<std::string> readySet_;
  std::vector<std::string> warnings_;
  bool limitTold_ = false;
  bool rootGone_ = false;
  bool rescan_ = false;
  int64_t nextPoll_ = 0;  // steady milliseconds
};

}  // namespace rk
