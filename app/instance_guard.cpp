/*
 * Builds the per-user lock and socket paths for a program name and holds an exclusive flock on the
 * lock file. The socket path is derived from the lock path, so both share one folder and stem.
 */
#include "app/instance_guard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "base/path_util.h"

namespace rk {

std::string InstanceLockPath(const std::string& name) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // A relative or empty runtime folder is ignored.
  if (runtime != nullptr && runtime[0] == '/') {
    return WithTrailingSeparator(runtime) + name + ".lock";
  }
  std::error_code ignored;
  const std::string temp = std::filesystem::temp_directory_path(ignored).string();
  // The temp folder is shared by users, so the user id keeps their locks apart.
  return WithTrailingSeparator(temp.empty() ? "/tmp" : temp) + name + "-" +
         std::to_string(::getuid()) + ".lock";
}

std::string InstanceSocketPath(const std::string& name) {
  std::string path = InstanceLockPath(name);
  path.resize(path.size() - std::strlen(".lock"));
  return path + ".socket";
}

bool AcquireInstanceLock(const std::string& name) {
  // The descriptor stays open for the life of the process; the system drops the lock at exit.
  static int held = -1;
  if (held >= 0) return true;
  const std::string path = InstanceLockPath(name);
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return true;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Only a lock held elsewhere refuses the start; any other flock error lets it go on.
    const bool taken = errno == EWOULDBLOCK;
    ::close(fd);
    return !taken;
  }
  held = fd;
  return true;
}

}  // namespace rk
