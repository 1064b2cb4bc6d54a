/*
 * Starts Xvfb in a child process and asks it, through -displayfd, to write its chosen display
 * number to a pipe once it is ready; the constructor reads those digits up to a newline and keeps
 * them as ":N". The destructor stops and reaps the child.
 */
#include "tests/gui/xvfb_display.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace rk::test {

XvfbDisplay::XvfbDisplay() {
  int fds[2];
  // If the pipe cannot be made, no child is started: pid_ stays -1 and display_ stays empty.
  if (::pipe(fds) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(fds[0]);
    const std::string fd = std::to_string(fds[1]);
    // The server picks a free display number and writes it to the pipe once it is ready.
    ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
             "tcp", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  if (pid_ < 0) {
    ::close(fds[0]);
    return;
  }
  std::string number;
  pollfd ready{fds[0], POLLIN, 0};
  // Each byte is awaited for at most ten seconds; a timeout, an error, end of file or the newline
  // ends the number.
  while (::poll(&ready, 1, 10'000) > 0) {
    char c = 0;
    if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
    number.push_back(c);
  }
  ::close(fds[0]);
  if (!number.empty()) display_ = ":" + number;
}

XvfbDisplay::~XvfbDisplay() {
  // Nothing to stop when the fork failed or never ran.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
}

}  // namespace rk::test
