#include "base/durable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace rk {
namespace {

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string Reason(int code) { return std::strerror(code); }

// Writes all of `bytes`; on failure `code` gets the errno (EIO for a write that moved nothing
// without saying why).
bool WriteEverything(int fd, const std::string& bytes, int& code) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      code = n < 0 ? errno : EIO;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// What a replacement takes over from the file it replaces: its permission bits and its owner.
struct Standing {
  bool exists = false;
  mode_t mode = 0;
  uid_t owner = 0;
  gid_t group = 0;
};

// The standing of the regular file at `path`; nothing for a link, a missing file or another
// kind of entry (a new file there gets the usual mode of a new file).
Standing StandingOf(const std::string& path) {
  Standing standing;
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return standing;
  standing.exists = true;
  // Only the read, write and execute bits: a set-user-ID bit is never carried over to new
  // contents.
  standing.mode = info.st_mode & 0777;
  standing.owner = info.st_uid;
  standing.group = info.st_gid;
  return standing;
}

// Gives the new file `fd` the owner and mode of the file it replaces. Another owner is kept
// where the system lets us (root, or a group we belong to); where it does not, the file stays
// ours. The owner goes first: changing it clears bits that the mode then sets again.
bool TakeOver(int fd, const Standing& standing, int& code) {
  if (!standing.exists) return true;
  struct stat now {};
  if (::fstat(fd, &now) == 0 && (now.st_uid != standing.owner || now.st_gid != standing.group)) {
    if (::fchown(fd, standing.owner, standing.group) != 0 && errno == EPERM) {
      [[maybe_unused]] const int groupOnly = ::fchown(fd, static_cast<uid_t>(-1), standing.group);
    }
  }
  if (::fchmod(fd, standing.mode) != 0) {
    code = errno;
    return false;
  }
  return true;
}

bool SyncFolder(const std::string& folder, std::string& error) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return true;
  // Some file systems refuse to flush a folder (EINVAL); the rename is as safe as they allow.
  const bool synced = ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
  const int code = errno;
  ::close(fd);
  if (!synced) error = Reason(code);
  return synced;
}

}  // namespace

bool SyncFile(const std::string& path, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    error = Reason(errno);
    return false;
  }
  const bool synced = ::fsync(fd) == 0;
  const int code = errno;
  ::close(fd);
  if (!synced) error = Reason(code);
  return synced;
}

bool SyncFolderOf(const std::string& path, std::string& error) {
  return SyncFolder(FolderOf(path), error);
}

bool ReplaceDurably(const std::string& temporary, const std::string& final, std::string& error) {
  std::set<std::string> folders;
  if (!ReplaceFlushingFoldersLater(temporary, final, folders, error)) return false;
  const auto failed = SyncFolders(folders);
  if (failed.empty()) return true;
  error = failed.front().second;
  return false;
}

bool ReplaceFlushingFoldersLater(const std::string& temporary, const std::string& final,
                                 std::set<std::string>& unflushedFolders, std::string& error) {
  // A file put over an older one keeps the older one's mode and owner, so a file the user made
  // private stays private.
  const int fd = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    error = Reason(errno);
    return false;
  }
  int code = 0;
  bool ok = TakeOver(fd, StandingOf(final), code);
  if (ok && ::fsync(fd) != 0) {
    ok = false;
    code = errno;
  }
  ::close(fd);
  if (!ok) {
    error = Reason(code);
    return false;
  }
  if (std::rename(temporary.c_str(), final.c_str()) != 0) {
    error = Reason(errno);
    return false;
  }
  unflushedFolders.insert(FolderOf(final));
  unflushedFolders.insert(FolderOf(temporary));
  return true;
}

std::vector<std::pair<std::string, std::string>> SyncFolders(std::set<std::string>& folders) {
  std::vector<std::pair<std::string, std::string>> failed;
  for (const std::string& folder : folders) {
    std::string error;
    if (!SyncFolder(folder, error)) failed.emplace_back(folder, error);
  }
  folders.clear();
  return failed;
}

bool WriteFileAtomically(const std::string& path, const std::string& bytes, std::string& error) {
  std::string target = path;
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
      target = resolved;
      std::free(resolved);
    }
  }
  // A file the user may not write is not replaced either, as writing it in place would fail.
  const Standing standing = StandingOf(target);
  if (standing.exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
    error = Reason(errno);
    return false;
  }
  std::string folder = FolderOf(target);
  if (folder != "/") folder += '/';
  const std::string stem =
      folder + "." + target.substr(target.rfind('/') + 1) + "." + std::to_string(::getpid()) + "-";
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = stem + std::to_string(attempt) + ".tmp";
    // Private until it has the mode of the file it replaces; a new file gets the usual mode.
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                standing.exists ? 0600 : 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    error = Reason(errno);
    return false;
  }
  int code = 0;
  bool ok = WriteEverything(fd, bytes, code) && TakeOver(fd, standing, code);
  if (ok && ::fsync(fd) != 0) {
    ok = false;
    code = errno;
  }
  if (::close(fd) != 0 && ok) {
    ok = false;
    code = errno;
  }
  if (ok && std::rename(temporary.c_str(), target.c_str()) != 0) {
    ok = false;
    code = errno;
  }
  if (!ok) {
    ::unlink(temporary.c_str());
    error = Reason(code);
    return false;
  }
  return SyncFolderOf(target, error);
}

}  // namespace rk
