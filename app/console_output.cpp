#include "app/console_output.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

namespace rk {
namespace {

// The conversion worker prints its per-file lines from its own thread.
std::mutex gPrintMutex;

void WriteLine(std::FILE* stream, const std::string& text) {
  const std::lock_guard lock(gPrintMutex);
  std::fwrite(text.data(), 1, text.size(), stream);
#ifdef _WIN32
  std::fputs("\r\n", stream);
#else
  std::fputc('\n', stream);
#endif
  std::fflush(stream);
}

}  // namespace

void PrintLine(const std::string& text) { WriteLine(stdout, text); }

void PrintErrorLine(const std::string& text) { WriteLine(stderr, text); }

void WaitForKey() {
  if (!::isatty(STDIN_FILENO)) return;
  termios saved{};
  if (::tcgetattr(STDIN_FILENO, &saved) != 0) return;
  // Non-canonical mode without echo: one key press ends the wait, no Enter needed.
  termios raw = saved;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  char key = 0;
  [[maybe_unused]] const ssize_t got = ::read(STDIN_FILENO, &key, 1);
  ::tcflush(STDIN_FILENO, TCIFLUSH);  // the rest of a multi-byte key sequence
  ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

}  // namespace rk
