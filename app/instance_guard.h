#pragma once

#include <string>

namespace rk {

// Takes the single-instance lock of the window face: an exclusive, non-blocking lock on a file
// named after `name` in $XDG_RUNTIME_DIR (else in the temp folder, with the user id in the
// name), held until the process ends. False only when another process holds it; a lock file
// that cannot be created or opened lets the start go on. Console runs never take it.
bool AcquireInstanceLock(const std::string& name);

// The lock file used for `name`.
std::string InstanceLockPath(const std::string& name);

// The local socket on which the running window face of `name` takes paths from later starts:
// the lock file's path with ".socket" in place of ".lock".
std::string InstanceSocketPath(const std::string& name);

}  // namespace rk
