#pragma once

#include <string>

namespace rk {

// Writes all of `bytes` to the file descriptor, retrying after interruptions and short writes.
// False when the descriptor refuses them (closed pipe, full disk).
bool WriteAll(int fd, const std::string& bytes);

}  // namespace rk
