/*
 * Writes a whole string to a descriptor, looping over partial writes.
 */
#include "batch/fd_io.h"

#include <unistd.h>

#include <cerrno>

namespace rk {

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte write also returns false, so the loop cannot spin.
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace rk
