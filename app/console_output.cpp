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
  const std::string shown = EscapeControlCharacters(text);
  const std::lock_guard lock(gPrintMutex);
  std::fwrite(shown.data(), 1, shown.size(), stream);
#ifdef _WIN32
  std::fputs("\r\n", stream);
#else
  std::fputc('\n', stream);
#endif
  std::fflush(stream);
}

}  // namespace

std::string EscapeControlCharacters(const std::string& text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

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
