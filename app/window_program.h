#pragma once

#include <string>

namespace rk {

// The window face is a program of its own, so that console runs and the helper processes they
// start never load the window toolkit and its many libraries. The console program hands the
// window modes (no parameters, -T, -U) over to it by replacing itself with it, arguments and
// process id unchanged.

// File name of the window program.
inline constexpr const char* kWindowProgramName = "rasterkit-window";
// The Debian package that installs it; the console program's package does not, so that a
// machine without a display gets no window toolkit.
inline constexpr const char* kWindowPackageName = "rasterkit-gui";

// The window program: beside this executable (the build tree), else where the installed layout
// puts it relative to this executable's folder. "" when neither exists.
std::string WindowProgramPath();

// Replaces this process with the window program, passing `argv` on. Returns only when that is
// impossible, after an "Error: " line naming the reason; the result is then the exit code.
int RunWindowProgram(char** argv);

}  // namespace rk
