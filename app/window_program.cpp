/*
 * Finds the separate window program beside this executable or at its installed place, and replaces
 * this process with it. When it cannot, it prints an error line and returns an exit code.
 */
#include "app/window_program.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/console_output.h"
#include "app/process.h"
#include "base/path_util.h"

#ifndef RK_INSTALLED_WINDOW_PROGRAM
// The window program's path relative to the folder of the installed console program.
#define RK_INSTALLED_WINDOW_PROGRAM "../libexec/rasterkit/rasterkit-window"
#endif

namespace rk {

std::string WindowProgramPath() {
  const std::string& folder = ProgramFolder();
  // Without a known folder for this executable, nothing can be looked up.
  if (folder.empty()) return "";
  for (const std::string& candidate :
       {folder + kWindowProgramName, folder + RK_INSTALLED_WINDOW_PROGRAM}) {
    // The build-tree name is tried first, and the first one this process may execute is used.
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

int RunWindowProgram(char** argv) {
  const std::string program = WindowProgramPath();
  if (program.empty()) {
    PrintErrorLine(std::string("Error: the window face is not installed (") + kWindowProgramName +
                   " was not found beside " + ExecutablePath() + "; it comes with the package " +
                   kWindowPackageName + ")");
    return kExitError;
  }
  ::execv(program.c_str(), argv);
  // execv returns only on failure, so errno still holds its reason.
  PrintErrorLine("Error: cannot start the window face " + program + ": " + std::strerror(errno));
  return kExitError;
}

}  // namespace rk
