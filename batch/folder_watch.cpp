#include "batch/folder_watch.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "base/path_util.h"
#include "engine/output_naming.h"

namespace rk {
namespace {

constexpr uint32_t kFolderEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE |
                                   IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// Events that come within this long of each other are taken together, up to the longest wait,
// so that a burst of writes is one batch rather than a batch per file.
constexpr int kQuietMilliseconds = 50;
constexpr int kLongestGatherMilliseconds = 1000;

// How often a folder that disappeared is looked for, and the interval at which folders past
// the watch limit are polled when no interval was given.
constexpr int kLookAgainMilliseconds = 1000;
constexpr int kFallbackPollSeconds = 2;

// Ends of names under which other programs write before they rename.
constexpr const char* kTemporaryEndings[] = {"~", ".part", ".tmp"};

int64_t NowMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool EndsWith(const std::string& text, const std::string& ending) {
  return text.size() >= ending.size() &&
         text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

bool IsFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The entries of `folder` without "." and "..", folders ending with the separator.
std::vector<std::string> EntriesOf(const std::string& folder) {
  std::vector<std::string> entries;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return entries;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = folder + name;
    const bool isFolder = entry->d_type == DT_DIR ||
                          (entry->d_type == DT_UNKNOWN && IsFolder(path)) ||
                          (entry->d_type == DT_LNK && IsFolder(path));
    entries.push_back(isFolder ? WithTrailingSeparator(path) : path);
  }
  ::closedir(dir);
  return entries;
}

}  // namespace

bool IsTemporaryFileName(const std::string& name) {
  if (name.empty() || name.front() == '.') return true;
  for (const char* ending : kTemporaryEndings) {
    if (EndsWith(name, ending)) return true;
  }
  return IsTemporaryName(name);
}

bool IsBeingWritten(const std::string& path) {
  // A lease broken by a writer that opens the file in the instant it is held signals SIGIO,
  // which would end the process; the lease is given back at once anyway.
  static const bool ignoring = [] { return ::signal(SIGIO, SIG_IGN) != SIG_ERR; }();
  (void)ignoring;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  bool writing = false;
  if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
    ::fcntl(fd, F_SETLEASE, F_UNLCK);
  } else {
    writing = errno == EAGAIN;
  }
  ::close(fd);
  return writing;
}

FolderWatch::FolderWatch(const std::string& folder, const std::string& excluded,
                         int32_t pollSeconds)
    : folder_(WithTrailingSeparator(folder)),
      excluded_(excluded.empty() ? std::string() : ResolvedFolder(excluded)),
      pollSeconds_(pollSeconds) {}

FolderWatch::~FolderWatch() {
  if (fd_ >= 0) ::close(fd_);
}

bool FolderWatch::Start(std::string& error) {
  if (!IsFolder(folder_)) {
    error = std::strerror(ENOTDIR);
    return false;
  }
  if (pollSeconds_ > 0) {
    pollRoots_.push_back(folder_);
    Poll(true);
    return true;
  }
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) {
    error = std::strerror(errno);
    return false;
  }
  WatchTree(folder_, false);
  if (folders_.empty() && pollRoots_.empty()) {
    error = "the folder cannot be watched";
    return false;
  }
  return true;
}

bool FolderWatch::Excluded(const std::string& folder) const {
  if (excluded_.empty()) return false;
  const std::string resolved = ResolvedFolder(folder);
  return !resolved.empty() && resolved.compare(0, excluded_.size(), excluded_) == 0;
}

void FolderWatch::Offer(const std::string& path) {
  const size_t slash = path.rfind(kPathSeparator);
  if (IsTemporaryFileName(slash == std::string::npos ? path : path.substr(slash + 1))) return;
  if (readySet_.insert(path).second) ready_.push_back(path);
}

// Watches `top` and every folder below it. With `scanFiles` (a folder that just appeared) the
// files already in it are offered too, since their events came before the watch: those still
// open for writing are left to the close_write that is yet to come.
void FolderWatch::WatchTree(const std::string& top, bool scanFiles) {
  std::vector<std::string> pending{top};
  while (!pending.empty()) {
    const std::string folder = pending.back();
    pending.pop_back();
    if (Excluded(folder)) continue;
    const int wd = ::inotify_add_watch(fd_, folder.c_str(), kFolderEvents);
    if (wd < 0) {
      if (errno != ENOSPC) continue;  // gone again, or not ours to read
      if (!limitTold_) {
        limitTold_ = true;
        warnings_.push_back(
            "the limit of watched folders was reached (fs.inotify.max_user_watches); the "
            "folders past it are polled every " +
            std::to_string(kFallbackPollSeconds) + " seconds");
      }
      if (std::find(pollRoots_.begin(), pollRoots_.end(), folder) == pollRoots_.end()) {
        pollRoots_.push_back(folder);
      }
      // Its files are known now; a change from here on is seen by polling. A new folder's files
      // are complete or are being written: polling takes both once they hold still.
      if (!scanFiles) Poll(true);
      continue;
    }
    // A folder reached again through a link is watched once, under its first path.
    if (const auto known = folders_.find(wd); known != folders_.end() && known->second != folder) {
      continue;
    }
    folders_[wd] = folder;
    for (const std::string& entry : EntriesOf(folder)) {
      if (entry.back() == kPathSeparator) {
        pending.push_back(entry);
      } else if (scanFiles && !IsBeingWritten(entry)) {
        Offer(entry);
      }
    }
  }
}

void FolderWatch::ForgetTree(const std::string& top) {
  for (auto it = folders_.begin(); it != folders_.end();) {
    if (it->second.compare(0, top.size(), top) == 0) {
      ::inotify_rm_watch(fd_, it->first);
      it = folders_.erase(it);
    } else {
      ++it;
    }
  }
}

void FolderWatch::ReadEvents() {
  alignas(inotify_event) char buffer[64 * 1024];
  for (;;) {
    const ssize_t length = ::read(fd_, buffer, sizeof buffer);
    if (length <= 0) return;
    for (ssize_t at = 0; at < length;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if ((event->mask & IN_Q_OVERFLOW) != 0) {
        rescan_ = true;
        continue;
      }
      const auto found = folders_.find(event->wd);
      if (found == folders_.end()) continue;
      const std::string folder = found->second;
      if ((event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) != 0) {
        if (folder == folder_) {
          // The watched folder itself went: every watch below it is stale. It is looked for
          // until it is back, and then looked at whole.
          ForgetTree(folder_);
          rootGone_ = true;
          nextPoll_ = NowMilliseconds() + kLookAgainMilliseconds;
        } else if ((event->mask & IN_IGNORED) != 0) {
          folders_.erase(event->wd);
        }
        continue;
      }
      if (event->len == 0) continue;
      const std::string path = folder + event->name;
      if ((event->mask & IN_ISDIR) != 0) {
        if ((event->mask & IN_MOVED_FROM) != 0) ForgetTree(WithTrailingSeparator(path));
        if ((event->mask & (IN_CREATE | IN_MOVED_TO)) != 0) {
          WatchTree(WithTrailingSeparator(path), true);
        }
      } else if ((event->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) != 0) {
        Offer(path);
      }
    }
  }
}

// Looks at the files below the polled folders: a file new or changed since the last look is
// taken when it is the same at the next one (its size and time stayed for one interval).
void FolderWatch::Poll(bool first) {
  std::map<std::string, PolledFacts> now;
  std::vector<std::string> pending(pollRoots_.begin(), pollRoots_.end());
  while (!pending.empty()) {
    const std::string folder = pending.back();
    pending.pop_back();
    if (Excluded(folder)) continue;
    for (const std::string& entry : EntriesOf(folder)) {
      if (entry.back() == kPathSeparator) {
        pending.push_back(entry);
        continue;
      }
      struct stat info {};
      if (::stat(entry.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
      now[entry] = PolledFacts{
          static_cast<int64_t>(info.st_size),
          static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
    }
  }
  if (!first) {
    for (const auto& [path, facts] : now) {
      const auto before = polled_.find(path);
      if (before == polled_.end() || before->second != facts) {
        changing_[path] = facts;
      } else if (const auto seen = changing_.find(path); seen != changing_.end()) {
        changing_.erase(seen);
        Offer(path);
      }
    }
    for (auto it = changing_.begin(); it != changing_.end();) {
      it = now.count(it->first) != 0 ? std::next(it) : changing_.erase(it);
    }
  }
  if (first && !polled_.empty()) now.merge(polled_);
  polled_.swap(now);
}

std::vector<std::string> FolderWatch::Wait(int timeoutMs, int wakeFd) {
  const int64_t start = NowMilliseconds();
  const int interval = (pollSeconds_ > 0 ? pollSeconds_ : kFallbackPollSeconds) * 1000;
  if (nextPoll_ == 0) nextPoll_ = start + interval;
  int64_t lastEvent = -1;
  for (;;) {
    const int64_t now = NowMilliseconds();
    const bool gathering = !ready_.empty() || rescan_;
    if (gathering && lastEvent < 0) lastEvent = now;
    if (gathering &&
        (now - lastEvent >= kQuietMilliseconds || now - start >= kLongestGatherMilliseconds)) {
      break;
    }
    if (!gathering && now - start >= timeoutMs) break;
    int64_t until = gathering ? lastEvent + kQuietMilliseconds : start + timeoutMs;
    if (!pollRoots_.empty() || rootGone_) until = std::min(until, nextPoll_);
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    const int ready = ::poll(fds, 2, static_cast<int>(std::max<int64_t>(0, until - now)));
    if (ready > 0 && (fds[1].revents & POLLIN) != 0) break;
    if (ready > 0 && (fds[0].revents & POLLIN) != 0) {
      const size_t before = ready_.size();
      ReadEvents();
      if (ready_.size() != before) lastEvent = NowMilliseconds();
    }
    if ((!pollRoots_.empty() || rootGone_) && NowMilliseconds() >= nextPoll_) {
      if (rootGone_ && IsFolder(folder_)) {
        rootGone_ = false;
        rescan_ = true;
        WatchTree(folder_, false);
      }
      if (!pollRoots_.empty()) {
        const size_t before = ready_.size();
        Poll(false);
        if (ready_.size() != before) lastEvent = NowMilliseconds();
      }
      nextPoll_ = NowMilliseconds() + (rootGone_ ? kLookAgainMilliseconds : interval);
    }
  }
  std::vector<std::string> taken;
  taken.swap(ready_);
  readySet_.clear();
  return taken;
}

bool FolderWatch::TakeRescan() {
  const bool rescan = rescan_;
  rescan_ = false;
  return rescan;
}

std::vector<std::string> FolderWatch::TakeWarnings() {
  std::vector<std::string> warnings;
  warnings.swap(warnings_);
  return warnings;
}

}  // namespace rk
