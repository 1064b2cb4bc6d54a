/*
 * Gives each output a temporary file, renames it into place and removes leftovers.
 * ReserveOutputFile creates the temporary name and holds an exclusive flock on it until
 * ReleaseOutputFile or CommitOutputFile closes the descriptor. CommitOutputFile checks the final
 * path, creates and flushes the mask's folders, renames, and queues the changed folders in gFlush.
 * A lazily started thread flushes them; TakeFailedFolderFlushes and FlushOutputFoldersNow hand
 * back the failures. The input identity cache and the leftover scan use the same lock to tell a
 * live run's file from a dead run's.
 */
#include "batch/output_commit.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "base/durable_file.h"
#include "base/path_util.h"
#include "batch/file_queue.h"
#include "engine/conversion_job.h"
#include "engine/output_naming.h"
#include "engine/writers/safe_save.h"
#include "settings/app_settings.h"

namespace rk {
namespace {

using Identity = std::pair<dev_t, ino_t>;

using Clock = std::chrono::steady_clock;

// Descriptor holding the exclusive flock on gJob.temporaryPath, or -1; closing it drops the lock.
int gReservationLock = -1;
// Device and inode pairs of the queued inputs and of other runs' inputs, rebuilt on first use
// after gKnowInputs is cleared.
bool gKnowInputs = false;
std::set<Identity> gInputIdentities;
std::vector<std::string> gInputsOfOtherRuns;

// The background flush of the folders that outputs were renamed into. Commits add to `waiting`;
// the thread takes all of it about a second after the first addition and flushes it unlocked, so
// that a rename made while a flush runs waits for the next one.
struct FolderFlush {
  std::mutex mutex;
  std::condition_variable wake;
  std::map<std::string, std::vector<std::string>> waiting;  // folder -> outputs renamed
  Clock::time_point firstWaiting;
  std::vector<FailedFolderFlush> failed;
  bool stopping = false;
  std::thread thread;
};

FolderFlush gFlush;

constexpr auto kFlushDelay = std::chrono::seconds(1);

// Each folder is synced on its own, so every error from SyncFolders is reported with the outputs
// of that folder only.
std::vector<FailedFolderFlush> FlushEach(std::map<std::string, std::vector<std::string>> folders) {
  std::vector<FailedFolderFlush> failed;
  for (auto& [folder, outputs] : folders) {
    std::set<std::string> one{folder};
    for (auto& [_, error] : SyncFolders(one)) failed.push_back({folder, error, std::move(outputs)});
  }
  return failed;
}

// Sleeps while nothing waits, then until firstWaiting plus kFlushDelay. For example, renames at 0
// s and 0.7 s are both flushed at about 1 s. When stopping, it exits and leaves `waiting` to
// FlushOutputFoldersNow.
void FlushInBackground() {
  std::unique_lock<std::mutex> lock(gFlush.mutex);
  while (!gFlush.stopping) {
    if (gFlush.waiting.empty()) {
      gFlush.wake.wait(lock);
      continue;
    }
    const Clock::time_point due = gFlush.firstWaiting + kFlushDelay;
    if (Clock::now() < due) {
      gFlush.wake.wait_until(lock, due);
      continue;
    }
    // The clear makes the moved-from map surely empty, so the next FlushLater restarts the delay.
    auto folders = std::move(gFlush.waiting);
    gFlush.waiting.clear();
    lock.unlock();
    auto failed = FlushEach(std::move(folders));
    lock.lock();
    for (FailedFolderFlush& failure : failed) gFlush.failed.push_back(std::move(failure));
  }
}

// Hands the folders that the rename of `output` changed to the background flush.
void FlushLater(const std::set<std::string>& folders, const std::string& output) {
  {
    std::lock_guard<std::mutex> lock(gFlush.mutex);
    // Set only when the map turns non-empty, so the delay counts from the oldest waiting rename.
    if (gFlush.waiting.empty()) gFlush.firstWaiting = Clock::now();
    for (const std::string& folder : folders) gFlush.waiting[folder].push_back(output);
    // Started on demand. After FlushOutputFoldersNow joins it, the next commit starts a new
    // thread.
    if (!gFlush.thread.joinable()) {
      gFlush.stopping = false;
      try {
        gFlush.thread = std::thread(FlushInBackground);
      } catch (const std::system_error&) {
        // The system's limit of threads: TakeFailedFolderFlushes flushes when it is due.
      }
    }
  }
  // Notified after the lock is released, so the woken thread can take the mutex at once.
  gFlush.wake.notify_all();
}

void Unlock() {
  if (gReservationLock >= 0) ::close(gReservationLock);
  gReservationLock = -1;
}

void AddIdentity(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) gInputIdentities.emplace(info.st_dev, info.st_ino);
}

const std::set<Identity>& InputIdentities() {
  if (!gKnowInputs) {
    gInputIdentities.clear();
    for (const QueuedFile& entry : gFileQueue.Entries()) AddIdentity(entry.path);
    for (const std::string& path : gInputsOfOtherRuns) AddIdentity(path);
    gKnowInputs = true;
  }
  return gInputIdentities;
}

// Creates the folders of `path` below the output folder that do not exist yet (a mask such as
// "sub/%filename%.%ext%") and returns those it created, outermost first. Failures are left to the
// rename, which then names the reason.
std::vector<std::string> CreateMaskFolders(const std::string& path) {
  std::vector<std::string> created;
  const std::string& base = gJob.outputFolder;
  const std::string folder = FolderPart(path);
  // Only folders strictly below the output folder are made. For example, with base "/out/" and
  // folder "/out/sub/a/", the levels "/out/sub" and "/out/sub/a" are tried.
  if (folder.size() <= base.size() || folder.rfind(base, 0) != 0) return created;
  if (KindOf(folder) == PathKind::kFolder) return created;
  for (size_t at = folder.find(kPathSeparator, base.size()); at != std::string::npos;
       at = folder.find(kPathSeparator, at + 1)) {
    const std::string level = folder.substr(0, at);
    // A failed mkdir, including one lost to another run, is not recorded, so only folders this
    // call made are ever removed again.
    if (KindOf(level) != PathKind::kFolder && ::mkdir(level.c_str(), 0777) == 0) {
      created.push_back(level + kPathSeparator);
    }
  }
  return created;
}

// A shared non-blocking lock fails only while someone holds an exclusive one, as a live
// reservation does. A file that cannot be opened, including a symlink, counts as not held.
bool HeldByAnotherRun(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
  ::close(fd);
  return held;
}

}  // namespace

// Whatever `reservation` held before is released first. A failed open or flock still returns true:
// the file is then unlocked and protected only by kLeftoverAgeSeconds.
bool ReserveOutputFile(OutputReservation& reservation, std::string& error) {
  ReleaseOutputFile(reservation);
  if (!ReserveTemporaryFile(FormTemporaryPath, reservation.path, error)) return false;
  reservation.lock = ::open(reservation.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (reservation.lock >= 0) (void)::flock(reservation.lock, LOCK_EX | LOCK_NB);
  return true;
}

bool ReserveOutputFile(std::string& error) {
  ReleaseOutputFile();
  OutputReservation reservation;
  if (!ReserveOutputFile(reservation, error)) return false;
  AdoptOutputFile(reservation);
  return true;
}

// Any previously adopted file is discarded before this one takes its place, and its lock
// descriptor moves into gReservationLock.
void AdoptOutputFile(OutputReservation& reservation) {
  ReleaseOutputFile();
  gJob.temporaryPath = std::move(reservation.path);
  gReservationLock = reservation.lock;
  reservation = OutputReservation{};
}

void ReleaseOutputFile(OutputReservation& reservation) {
  if (reservation.lock >= 0) ::close(reservation.lock);
  DiscardTemporaryFile(reservation.path);
  reservation = OutputReservation{};
}

// Both checks run before any folder is created. On success temporaryPath is cleared first, so
// ReleaseOutputFile only drops the lock. On any failure it deletes the temporary file.
bool CommitOutputFile(std::string& reason) {
  const std::string& final = gJob.outputPath;
  bool ok = OutputStaysInsideFolder(final, reason);
  if (ok && IsAnInputFile(final)) {
    reason = kReplacesInput;
    ok = false;
  }
  if (ok) ok = FlushCreatedFolders(CreateMaskFolders(final), reason);
  if (ok) {
    std::set<std::string> folders;
    ok = CommitTemporaryFile(gJob.temporaryPath, final, reason, &folders);
    if (ok) {
      gJob.temporaryPath.clear();
      FlushLater(folders, final);
    }
  }
  ReleaseOutputFile();
  return ok;
}

// With no thread, which happens when it could not be started, this call does the due flush itself.
// Otherwise it only collects the failures.
std::vector<FailedFolderFlush> TakeFailedFolderFlushes() {
  std::unique_lock<std::mutex> lock(gFlush.mutex);
  if (!gFlush.thread.joinable() && !gFlush.waiting.empty() &&
      Clock::now() >= gFlush.firstWaiting + kFlushDelay) {
    auto folders = std::exchange(gFlush.waiting, {});
    lock.unlock();
    auto failed = FlushEach(std::move(folders));
    lock.lock();
    for (FailedFolderFlush& failure : failed) gFlush.failed.push_back(std::move(failure));
  }
  return std::exchange(gFlush.failed, {});
}

// Joins the thread before flushing what is left synchronously under the mutex. Resetting
// `stopping` lets a later commit start a fresh thread.
std::vector<FailedFolderFlush> FlushOutputFoldersNow() {
  {
    std::lock_guard<std::mutex> lock(gFlush.mutex);
    gFlush.stopping = true;
  }
  gFlush.wake.notify_all();
  if (gFlush.thread.joinable()) gFlush.thread.join();
  std::lock_guard<std::mutex> lock(gFlush.mutex);
  gFlush.stopping = false;
  for (FailedFolderFlush& failure : FlushEach(std::exchange(gFlush.waiting, {}))) {
    gFlush.failed.push_back(std::move(failure));
  }
  return std::exchange(gFlush.failed, {});
}

// A trailing separator is stripped unless the path is a lone separator. For example, "/out/sub/"
// becomes "/out/sub", whose parent folder SyncFolderOf flushes.
bool FlushCreatedFolders(const std::vector<std::string>& created, std::string& error) {
  for (const std::string& folder : created) {
    const std::string path = folder.size() > 1 && folder.back() == kPathSeparator
                                 ? folder.substr(0, folder.size() - 1)
                                 : folder;
    std::string reason;
    if (SyncFolderOf(path, reason)) continue;
    // Innermost first. rmdir refuses non-empty folders, so only empty ones go.
    for (auto made = created.rbegin(); made != created.rend(); ++made) (void)::rmdir(made->c_str());
    error = "the new folder " + folder + " could not be flushed to the disk: " + reason;
    return false;
  }
  return true;
}

void ReleaseOutputFile() {
  Unlock();
  DiscardTemporaryFile(gJob.temporaryPath);
  gJob.temporaryPath.clear();
}

void ForgetInputIdentities() {
  gKnowInputs = false;
  gInputIdentities.clear();
}

void SetInputsOfOtherRuns(std::vector<std::string> paths) {
  gInputsOfOtherRuns = std::move(paths);
  gKnowInputs = false;
}

// Compares device and inode, so a hard link or another name of an input matches. A missing or
// non-regular path never does.
bool IsAnInputFile(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  return InputIdentities().count({info.st_dev, info.st_ino}) > 0;
}

// With keepSubfolders, each queued file's subfolder below the output folder is scanned too.
std::vector<std::string> FindLeftoverTemporaryFiles() {
  std::set<std::string> folders{gJob.outputFolder};
  if (gSettings.advanced.keepSubfolders) {
    for (const QueuedFile& entry : gFileQueue.Entries()) {
      folders.insert(gJob.outputFolder + entry.subfolder);
    }
  }
  std::vector<std::string> found;
  for (const std::string& folder : folders) {
    DIR* listing = ::opendir(folder.c_str());
    if (!listing) continue;
    while (const dirent* entry = ::readdir(listing)) {
      const std::string path = folder + entry->d_name;
      if (!IsTemporaryName(entry->d_name) || KindOf(path) != PathKind::kFile) continue;
      // This run's own file is skipped by name, since its lock may not have been taken.
      if (path == gJob.temporaryPath || HeldByAnotherRun(path)) continue;
      found.push_back(path);
    }
    ::closedir(listing);
  }
  std::sort(found.begin(), found.end());
  return found;
}

// A file whose mtime is less than kLeftoverAgeSeconds old is kept, so one modified 30 s ago stays.
std::vector<std::string> RemoveLeftoversOfEndedRuns(std::vector<std::string>& kept) {
  kept.clear();
  std::vector<std::string> removed;
  const time_t now = ::time(nullptr);
  for (const std::string& path : FindLeftoverTemporaryFiles()) {
    struct stat named {};
    if (::lstat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode) ||
        now - named.st_mtime < kLeftoverAgeSeconds) {
      kept.push_back(path);
      continue;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    struct stat opened {};
    // The name is looked up again after locking. If it now leads to another file, that file is
    // kept, because the lock proves nothing about it.
    const bool ours = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 &&
                      ::lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
                      opened.st_ino == named.st_ino;
    if (ours && ::unlink(path.c_str()) == 0) {
      removed.push_back(path);
    } else {
      kept.push_back(path);
    }
    // Closing after the unlink releases the lock only once the name is gone.
    if (fd >= 0) ::close(fd);
  }
  return removed;
}

}  // namespace rk
