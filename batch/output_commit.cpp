#include "batch/output_commit.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <set>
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

int gReservationLock = -1;
std::set<std::string> gUnflushedFolders;
std::chrono::steady_clock::time_point gFirstUnflushed;
bool gKnowInputs = false;
std::set<Identity> gInputIdentities;

void Unlock() {
  if (gReservationLock >= 0) ::close(gReservationLock);
  gReservationLock = -1;
}

const std::set<Identity>& InputIdentities() {
  if (!gKnowInputs) {
    gInputIdentities.clear();
    for (const QueuedFile& entry : gFileQueue.Entries()) {
      struct stat info {};
      if (::stat(entry.path.c_str(), &info) == 0)
        gInputIdentities.emplace(info.st_dev, info.st_ino);
    }
    gKnowInputs = true;
  }
  return gInputIdentities;
}

// Creates the folders of `path` below the output folder that do not exist yet (a mask such as
// "sub/%filename%.%ext%"). Failures are left to the rename, which then names the reason.
void CreateMaskFolders(const std::string& path) {
  const std::string& base = gJob.outputFolder;
  const std::string folder = FolderPart(path);
  if (folder.size() <= base.size() || folder.rfind(base, 0) != 0) return;
  if (KindOf(folder) == PathKind::kFolder) return;
  for (size_t at = folder.find(kPathSeparator, base.size()); at != std::string::npos;
       at = folder.find(kPathSeparator, at + 1)) {
    const std::string level = folder.substr(0, at);
    if (KindOf(level) != PathKind::kFolder) (void)::mkdir(level.c_str(), 0777);
  }
}

bool HeldByAnotherRun(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
  ::close(fd);
  return held;
}

}  // namespace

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

bool CommitOutputFile(std::string& reason) {
  const std::string& final = gJob.outputPath;
  bool ok = OutputStaysInsideFolder(final, reason);
  if (ok && IsAnInputFile(final)) {
    reason = kReplacesInput;
    ok = false;
  }
  if (ok) {
    CreateMaskFolders(final);
    const bool noneWaiting = gUnflushedFolders.empty();
    ok = CommitTemporaryFile(gJob.temporaryPath, final, reason, &gUnflushedFolders);
    if (ok) gJob.temporaryPath.clear();
    if (noneWaiting && !gUnflushedFolders.empty())
      gFirstUnflushed = std::chrono::steady_clock::now();
  }
  ReleaseOutputFile();
  return ok;
}

std::vector<std::pair<std::string, std::string>> FlushOutputFolders(bool onlyWhenDue) {
  if (gUnflushedFolders.empty()) return {};
  if (onlyWhenDue && std::chrono::steady_clock::now() - gFirstUnflushed < std::chrono::seconds(1)) {
    return {};
  }
  return SyncFolders(gUnflushedFolders);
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

bool IsAnInputFile(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  return InputIdentities().count({info.st_dev, info.st_ino}) > 0;
}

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
      if (path == gJob.temporaryPath || HeldByAnotherRun(path)) continue;
      found.push_back(path);
    }
    ::closedir(listing);
  }
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace rk
