#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "tests/cli/run_binary.h"

namespace rk::test {

// A virtual X server (Xvfb, 1280 x 1024 x 24, no window manager) for one test, stopped at the
// end. display() is empty when Xvfb could not be started.
class XvfbDisplay {
 public:
  XvfbDisplay();
  ~XvfbDisplay();
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;

  const std::string& display() const { return display_; }  // ":N"

 private:
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace rk::test
