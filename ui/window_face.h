#pragma once

#include <functional>
#include <string>
#include <vector>

namespace rk {

class MainWindow;

// What the program's entry hands to the window face.
struct WindowFaceStart {
  std::string programName;     // argv[0]; the toolkit gets this and nothing else
  std::string title;           // the main window's caption
  std::string userDataFolder;  // per-user folder ending with the separator; "" saves nothing
  std::string programFolder;   // the executable's folder ending with the separator: gfx/, manual
  int versionNumber = 0;       // this program's version (290 for 2.9), for the update check
  std::vector<std::string> files;  // absolute paths to add to the list once the window is up
  std::string instanceSocket;      // where later starts hand over their paths; "" for nowhere
  // Opens the preferences window over the main window at a page (0 General .. 8 Advanced).
  std::function<void(MainWindow& window, int page)> openPreferences;
};

// Runs the window mode: loads the preferences and the language, opens the main window, runs
// the event loop until the window closes, then records the geometry and saves the preferences.
// Needs a display. Returns the process's exit code.
int RunWindowFace(const WindowFaceStart& start);

}  // namespace rk
