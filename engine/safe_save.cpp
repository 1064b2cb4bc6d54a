#include "engine/safe_save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

namespace rk {
namespace {

enum class Existing { kNothing, kFolder, kOther };

Existing WhatIsAt(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return Existing::kNothing;
  return S_ISDIR(info.st_mode) ? Existing::kFolder : Existing::kOther;
}

void RemoveTemporary(const std::string& temporaryPath) {
  if (WhatIsAt(temporaryPath) == Existing::kOther) std::remove(temporaryPath.c_str());
}

// The system's reason why `path` cannot be created and written, or "" when it can. Writers
// that open their file themselves report only that they failed; this asks the system why.
std::string WhyCannotWrite(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return std::strerror(errno);
  const char probe = 0;
  const bool wrote = ::write(fd, &probe, 1) == 1;
  const int reason = errno;
  ::close(fd);
  std::remove(path.c_str());
  return wrote ? "" : std::strerror(reason);
}

}  // namespace

bool SaveAtomically(const std::string& finalPath, const std::string& temporaryPath,
                    const std::function<bool(const std::string& path, std::string& error)>& write,
                    std::string& error) {
  error.clear();
  if (finalPath.empty() || temporaryPath.empty() || finalPath == temporaryPath) {
    error = "no valid output name";
    return false;
  }
  // A folder is never replaced by an image; refuse before anything is written.
  if (WhatIsAt(finalPath) == Existing::kFolder) {
    error = "the output name is a folder: " + finalPath;
    return false;
  }
  if (WhatIsAt(temporaryPath) == Existing::kFolder) {
    error = "the temporary name is a folder: " + temporaryPath;
    return false;
  }
  // A leftover of an earlier interrupted run must not pass for this run's result.
  RemoveTemporary(temporaryPath);

  std::string writeError;
  bool written = false;
  try {
    written = write(temporaryPath, writeError);
  } catch (const std::exception& failure) {
    written = false;
    writeError = failure.what();
  }
  if (!written) {
    RemoveTemporary(temporaryPath);
    error = writeError.empty() ? "the image could not be written" : writeError;
    const std::string system = WhyCannotWrite(temporaryPath);
    if (!system.empty() && error.find(system) == std::string::npos) error += ": " + system;
    return false;
  }
  if (WhatIsAt(temporaryPath) != Existing::kOther) {
    error = "the writer reported success but left no file";
    return false;
  }
  // rename() replaces an existing file in one step, read-only ones included: what counts is
  // the folder's permission, not the old file's.
  if (std::rename(temporaryPath.c_str(), finalPath.c_str()) != 0) {
    const int reason = errno;
    RemoveTemporary(temporaryPath);
    error = "cannot replace " + finalPath + ": " + std::strerror(reason);
    return false;
  }
  return true;
}

}  // namespace rk
