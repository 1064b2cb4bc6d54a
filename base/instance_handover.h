#pragma once

#include <optional>
#include <string>
#include <vector>

namespace rk {

// Paths handed from a later start of the window face to the running one.

// The message a later start of the window face sends to the running one over its local socket:
// the number of paths in decimal, then each path, every part ended by a NUL byte (a path cannot
// hold one). The running window answers with kInstanceAnswer once it has the whole message.

inline constexpr char kInstanceAnswer = '1';

// The message that hands over `paths`.
std::string InstanceMessage(const std::vector<std::string>& paths);

// The paths of a complete message; nothing while `bytes` is still short of the end. A malformed
// count reads as a message without paths, so a stray client cannot hold the window up.
std::optional<std::vector<std::string>> ReadInstanceMessage(const std::string& bytes);

// Hands `paths` to the window face listening on `socketPath` (which adds them to its list and
// comes to the front; with no paths it only comes to the front) and waits a few seconds for its
// answer. False when no window face listens there or it did not answer.
bool HandToRunningInstance(const std::string& socketPath, const std::vector<std::string>& paths);

}  // namespace rk
