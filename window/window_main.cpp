#include "prefs_ui/preferences_window.h"
#include "start/program_start.h"
#include "ui/screenshot_mode.h"
#include "ui/uninstall_window.h"
#include "ui/window_face.h"

// The window program: the window face, and the uninstall and screenshot windows of the command
// line, after the start that it shares with the console program.
int main(int argc, char** argv) {
  using namespace rk;
  WindowEntries entries;
  entries.uninstall = [](const ProgramIdentity& program) {
    return RunUninstallMode(program.programName);
  };
  entries.screenshot = [](const ProgramIdentity& program, const std::string& folder) {
    ScreenshotStart shot;
    shot.programName = program.programName;
    shot.title = program.title;
    shot.programFolder = program.programFolder;
    shot.folder = folder;
    return RunScreenshotMode(shot);
  };
  entries.window = [](const ProgramIdentity& program, const std::string& userDataFolder) {
    WindowFaceStart start;
    start.programName = program.programName;
    start.title = program.title;
    start.versionNumber = program.versionNumber;
    start.userDataFolder = userDataFolder;
    start.programFolder = program.programFolder;
    start.files = program.files;
    start.instanceSocket = program.instanceSocket;
    start.openPreferences = [](MainWindow& window, int page) {
      OpenPreferencesWindow(window, page);
    };
    return RunWindowFace(start);
  };
  StartWindowProgram(argc, argv, entries);
}
