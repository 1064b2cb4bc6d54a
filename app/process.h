#pragma once

#include <string>

namespace rk {

// "" normally, "DEBUG" when console debug output is asked for, "T" in screenshot mode.
extern std::string gRunMode;

// Folder of the running executable, ending with the separator ("" when it cannot be read).
const std::string& ProgramFolder();

// Full path of the running executable ("" when it cannot be read).
std::string ExecutablePath();

// File name of the running executable without folder and extension ("rasterkit").
std::string ProgramName();

// The per-user data folder <config home>/<company>/<program>/, created level by level when
// missing (creation failures are not reported). The config home is $XDG_CONFIG_HOME when it is
// an absolute path, else $HOME/.config (the password database's home when HOME is unset).
// "" when no home can be found at all: the caller then runs on defaults and saves nothing.
std::string UserDataFolder(const std::string& company, const std::string& program);

// True when a window can be shown: DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM is set and not
// empty. Checked before the window face starts, so that a run without a display ends with an
// error line instead of the toolkit's abort.
bool DisplayAvailable();

// The "Error: " line printed when the window mode cannot start for want of a display (also in
// a build without the window face).
inline constexpr const char* kNoDisplayError =
    "Error: no display is available for the window face; use the console options (-h lists "
    "them)";

// Ends the process with `code`, saving nothing. Console runs end here on every path.
[[noreturn]] void QuickExit(int code);

// Exit codes of the console face.
inline constexpr int kExitSuccess = 0;     // help, version, or every queued file converted
inline constexpr int kExitIncomplete = 1;  // files not converted, or nothing to convert
inline constexpr int kExitError = 2;       // stopped on an "Error: " line

}  // namespace rk
