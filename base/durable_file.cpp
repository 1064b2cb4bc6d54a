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
  if (!SyncFile(temporary, error)) return false;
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
  std::string folder = FolderOf(target);
  if (folder != "/") folder += '/';
  const std::string stem =
      folder + "." + target.substr(target.rfind('/') + 1) + "." + std::to_string(::getpid()) + "-";
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = stem + std::to_string(attempt) + ".tmp";
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    error = Reason(errno);
    return false;
  }
  int code = 0;
  bool ok = WriteEverything(fd, bytes, code);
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
