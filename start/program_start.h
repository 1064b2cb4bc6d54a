#pragma once

#include <functional>
#include <string>
#include <vector>

namespace rk {

// The start of the process that both programs share: the console program (console runs and the
// helper processes of every batch) and the window program (the window face). Each program's
// entry calls one of the two functions below with what only it can do; neither face owns what
// happens here, and nothing here knows the window toolkit.

// What a program knows of itself when a window mode starts.
struct ProgramIdentity {
  std::string programName;    // argv[0], "rasterkit" when missing; the toolkit gets only this
  std::string title;          // product name and version: the main window's caption
  std::string programFolder;  // the executable's folder, ending with the separator
  int versionNumber = 0;      // 290 for 2.9, for the update check
  // Files, folders and lists named on a command line of paths only, made absolute, for the
  // window face to add to its list; empty otherwise.
  std::vector<std::string> files;
  // Where the window face listens for the paths of later starts; "" for none.
  std::string instanceSocket;
};

// The window modes, as the window program runs them in its own process.
struct WindowEntries {
  // -U: the uninstall window. Returns the exit code.
  std::function<int(const ProgramIdentity& program)> uninstall;
  // -T: the screenshot mode into `folder` ("" for the program's folder). Returns "" when the
  // pictures were written, else what went wrong, naming the path.
  std::function<std::string(const ProgramIdentity& program, const std::string& folder)> screenshot;
  // No parameters, or none naming an input: the window face, with the per-user folder ("" when
  // there is none: save nothing). Returns the exit code.
  std::function<int(const ProgramIdentity& program, const std::string& userDataFolder)> window;
};

// The console program. Runs the shared start and the command-line front end to its end; every
// window mode is given to `handOver` (which replaces the process with the window program and
// returns only when it cannot, with the exit code). Without a `handOver` (a build without the
// window face) -T and -U read as unknown options and the window mode ends with the no-display
// error line. Never returns.
[[noreturn]] void StartConsoleProgram(int argc, char** argv, const std::function<int()>& handOver);

// The window program: the same start, then the window modes of `entries`. A window mode needs a
// display (else one "Error: " line, exit 2); the window face also needs the single-instance lock:
// a second one hands its file arguments to the running window face (which adds them and comes to
// the front) and ends, exit 0, before any window and without touching the preferences.
// Never returns.
[[noreturn]] void StartWindowProgram(int argc, char** argv, const WindowEntries& entries);

}  // namespace rk
