#pragma once

#include <string>

namespace rk {

// Writes all of `bytes` to the file descriptor, retrying after interruptions and short writes.
// False when the descriptor refuses them (closed pipe, full disk).
bool WriteAll(int fd, const std::string& bytes);

// Reads the whole of `path` into `bytes` when it is a regular file (links followed). A pipe, a
// socket or a device is refused without waiting on it: opening is non-blocking and the kind
// is checked on the opened file, so the file cannot be swapped between check and read. False
// with the system's words (or "not a regular file") in `error` otherwise.
bool ReadRegularFile(const std::string& path, std::string& bytes, std::string& error);

}  // namespace rk
