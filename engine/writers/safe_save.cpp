/*
 * Carries out the save steps declared in the header with POSIX calls. A temporary file is reserved
 * by an exclusive create. The caller's writer then fills it, and the result is checked to be a
 * non-empty regular file. Last, it is renamed over the final name through the durable-file
 * helpers. The folder check runs both before reserving and again just before the rename.
 */
#include "engine/writers/safe_save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <string>

#include "base/durable_file.h"

namespace rk {
namespace {

// Enough fresh names to get past any number of leftovers a user might have.
constexpr int kReserveAttempts = 100;

// stat follows links, so a link that points to a folder also counts as a folder here.
bool IsFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

bool ReserveTemporaryFile(const std::function<std::string()>& newName, std::string& path,
                          std::string& error) {
  for (int attempt = 0; attempt < kReserveAttempts; ++attempt) {
    path = newName();
    // With O_EXCL any existing name fails with EEXIST, even a dangling link. The descriptor is
    // closed at once, and the writer reopens the file by its path.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0) {
      ::close(fd);
      return true;
    }
    // Only EEXIST draws another name; any other error ends the search at once with the system's
    // reason.
    if (errno != EEXIST) {
      error = "cannot create a temporary file " + path + ": " + std::strerror(errno);
      path.clear();
      return false;
    }
  }
  error = "cannot create a temporary file: every name drawn exists";
  path.clear();
  return false;
}

bool WriteTemporaryFile(const std::string& temporaryPath, const FileWriter& write,
                        std::string& error) {
  error.clear();
  std::string writeError;
  bool written = false;
  try {
    // Exceptions derived from std::exception become a failure carrying their message; any other
    // exception propagates.
    written = write(temporaryPath, writeError);
  } catch (const std::exception& failure) {
    written = false;
    writeError = failure.what();
  }
  if (!written) {
    error = writeError.empty() ? "the image could not be written" : writeError;
    return false;
  }
  struct stat info {};
  // lstat is used, so a link left at the path fails this check rather than being followed.
  if (::lstat(temporaryPath.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    error = "the writer reported success but left no file";
    return false;
  }
  if (info.st_size == 0) {
    error = "the writer reported success but left an empty file";
    return false;
  }
  return true;
}

bool CommitTemporaryFile(const std::string& temporaryPath, const std::string& finalPath,
                         std::string& error, std::set<std::string>* unflushedFolders) {
  // A folder is never replaced by an image.
  if (IsFolder(finalPath)) {
    DiscardTemporaryFile(temporaryPath);
    error = "the output name is a folder: " + finalPath;
    return false;
  }
  // rename() replaces an existing file in one step, read-only ones included: what counts is the
  // folder's permission, not the old file's.
  std::string reason;
  // Given a set, the folder flush is left to the caller; otherwise it happens here.
  const bool replaced = unflushedFolders ? ReplaceFlushingFoldersLater(temporaryPath, finalPath,
                                                                       *unflushedFolders, reason)
                                         : ReplaceDurably(temporaryPath, finalPath, reason);
  if (!replaced) {
    DiscardTemporaryFile(temporaryPath);
    error = "cannot replace " + finalPath + ": " + reason;
    return false;
  }
  return true;
}

void DiscardTemporaryFile(const std::string& temporaryPath) {
  // An empty path means nothing was reserved, since ReserveTemporaryFile clears `path` on failure.
  if (temporaryPath.empty()) return;
  struct stat info {};
  if (::lstat(temporaryPath.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) {
    ::unlink(temporaryPath.c_str());
  }
}

bool SaveAtomically(const std::string& finalPath, const std::function<std::string()>& newName,
                    const FileWriter& write, std::string& error) {
  error.clear();
  if (finalPath.empty()) {
    error = "no valid output name";
    return false;
  }
  // Refused before anything is written.
  if (IsFolder(finalPath)) {
    error = "the output name is a folder: " + finalPath;
    return false;
  }
  std::string temporary;
  if (!ReserveTemporaryFile(newName, temporary, error)) return false;
  if (!WriteTemporaryFile(temporary, write, error)) {
    DiscardTemporaryFile(temporary);
    return false;
  }
  // No discard is needed here, because CommitTemporaryFile removes the temporary file itself when
  // it fails.
  return CommitTemporaryFile(temporary, finalPath, error);
}

}  // namespace rk
