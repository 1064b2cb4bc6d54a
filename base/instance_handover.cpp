/*
 * Hands paths to a running window face. InstanceMessage builds the count-then-paths text, and
 * HandToRunningInstance connects with retries, sends the text whole and waits for the one-byte
 * answer. ReadInstanceMessage is the receiving side's parser; the receiver may call it again as
 * more bytes arrive, until it returns a value.
 */
#include "base/instance_handover.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <thread>

namespace rk {

namespace {

// More paths than any desktop hands over at once; a larger count is malformed.
constexpr size_t kMostPaths = 1000000;

// Connects to the local socket at `path`; -1 when nothing listens there.
int ConnectTo(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must leave room for its NUL terminator, so a path exactly as long as sun_path is
  // refused.
  if (path.size() >= sizeof(address.sun_path)) return -1;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool SendAll(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL turns a closed peer into a failed send instead of a SIGPIPE that would end the
    // process.
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// Waits up to `milliseconds` for the one-byte answer.
bool Answered(int fd, int milliseconds) {
  pollfd ready{fd, POLLIN, 0};
  if (::poll(&ready, 1, milliseconds) <= 0) return false;
  char answer = 0;
  // A closed connection (recv returns 0) or any byte other than kInstanceAnswer counts as no
  // answer.
  return ::recv(fd, &answer, 1, 0) == 1 && answer == kInstanceAnswer;
}

}  // namespace

std::string InstanceMessage(const std::vector<std::string>& paths) {
  std::string message = std::to_string(paths.size());
  message.push_back('\0');
  for (const std::string& path : paths) {
    message.append(path);
    message.push_back('\0');
  }
  return message;
}

std::optional<std::vector<std::string>> ReadInstanceMessage(const std::string& bytes) {
  const size_t end = bytes.find('\0');
  if (end == std::string::npos) return std::nullopt;
  size_t count = 0;
  const auto [last, error] = std::from_chars(bytes.data(), bytes.data() + end, count);
  // A count such as "3x" fails because the parse must stop exactly at the NUL; such a message
  // yields an empty list rather than waiting for bytes that never come.
  if (error != std::errc() || last != bytes.data() + end || count > kMostPaths) {
    return std::vector<std::string>{};
  }
  std::vector<std::string> paths;
  size_t start = end + 1;
  while (paths.size() < count) {
    const size_t stop = bytes.find('\0', start);
    if (stop == std::string::npos) return std::nullopt;
    paths.push_back(bytes.substr(start, stop - start));
    start = stop + 1;
  }
  return paths;
}

bool HandToRunningInstance(const std::string& socketPath, const std::vector<std::string>& paths) {
  // The window face that holds the lock may still be starting: try for a few seconds.
  int fd = -1;
  // Thirty tries 100 milliseconds apart give the listener about three seconds to appear.
  for (int attempt = 0; attempt < 30 && fd < 0; ++attempt) {
    fd = ConnectTo(socketPath);
    if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (fd < 0) return false;
  const bool handed = SendAll(fd, InstanceMessage(paths)) && Answered(fd, 5000);
  ::close(fd);
  return handed;
}

}  // namespace rk
