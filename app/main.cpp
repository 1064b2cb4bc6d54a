#include <csignal>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "app/console_output.h"
#include "app/instance_guard.h"
#include "app/process.h"
#include "app/version.h"
#include "batch/conversion_helper.h"
#include "engine/format_registry.h"
#include "engine/pipeline.h"
#ifdef RK_WINDOW_PROGRAM
#include "app/window_program.h"
#endif
#ifdef RK_WINDOW_FACE
#include "prefs_ui/preferences_window.h"
#include "ui/screenshot_mode.h"
#include "ui/uninstall_window.h"
#include "ui/window_face.h"
#endif

int main(int argc, char** argv) {
  using namespace rk;

  // Going over the file-size limit must fail the write with "File too large", which the
  // checked writers report, instead of killing the process with a half-written file. Set before
  // the helper mode branches off, so the helper process ignores it too.
  std::signal(SIGXFSZ, SIG_IGN);

  // The hidden helper mode that decodes and converts files for a batch in another process.
  if (argc > 1 && std::string_view(argv[1]) == kHelperModeArgument) {
    return RunConversionHelper(argc - 2, argv + 2);
  }

  // Start-up shared by both faces: the executable's folder, the format lists and the image
  // libraries (DevIL and ILU are initialised in every mode).
  ProgramFolder();
  OutputFormats();
  BuildAcceptedInputExtensions();
  InitialiseImageLibraries();

  // With arguments the console face runs to its end; it never creates a GUI application, so
  // console runs work without a display. Console runs share no state with a running window
  // face and are never refused by the instance guard.
  const Parameters params(argv + 1, argv + argc);
  const std::string programName = argc > 0 && argv[0] != nullptr ? argv[0] : "rasterkit";
  WindowModes modes;
#ifdef RK_WINDOW_FACE
  // -U and -T open windows: they need a display, but neither the instance guard nor the
  // preferences.
  const auto displayMissing = [] {
    if (DisplayAvailable()) return false;
    PrintErrorLine(kNoDisplayError);
    return true;
  };
  modes.uninstall = [&programName, &displayMissing] {
    if (displayMissing()) return kExitError;
    return RunUninstallMode(programName);
  };
  modes.screenshot = [&programName, &displayMissing](const std::string& folder) {
    if (displayMissing()) return kExitError;
    ScreenshotStart shot;
    shot.programName = programName;
    shot.title = TitleText(kProductName, kVersionNumber);
    shot.programFolder = ProgramFolder();
    shot.folder = folder;
    const std::string error = RunScreenshotMode(shot);
    if (error.empty()) return kExitSuccess;
    std::string line = "Error: ";
    line.append(error);
    PrintErrorLine(line);
    return kExitError;
  };
#elif defined(RK_WINDOW_PROGRAM)
  // The console program leaves every window mode to the window program, which reads the same
  // parameters again.
  modes.uninstall = [argv] { return RunWindowProgram(argv); };
  modes.screenshot = [argv](const std::string&) { return RunWindowProgram(argv); };
#endif
  if (const std::optional<int> code = CommandLineFrontEnd(params, modes)) QuickExit(*code);

    // The window mode. Without a display (or in a build without the window face) it cannot
    // start: say so and stop, rather than let the toolkit abort.
#if defined(RK_WINDOW_PROGRAM)
  QuickExit(RunWindowProgram(argv));
#elif !defined(RK_WINDOW_FACE)
  PrintErrorLine(kNoDisplayError);
  QuickExit(kExitError);
#else
  // Only one window face may run at a time; a second one ends silently, before any window and
  // without touching the preferences (whether or not it could have opened a window).
  const std::string title = TitleText(kProductName, kVersionNumber);
  if (!AcquireInstanceLock(title)) QuickExit(kExitSuccess);

  if (displayMissing()) QuickExit(kExitError);

  // The per-user folder is named after the first word of the product name and the program.
  const std::string_view product(kProductName);
  const std::string company(product.substr(0, product.find(' ')));
  WindowFaceStart start;
  start.programName = programName;
  start.title = title;
  start.versionNumber = kVersionNumber;
  start.userDataFolder = UserDataFolder(company, "rasterkit");
  start.programFolder = ProgramFolder();
  start.openPreferences = [](MainWindow& window, int page) { OpenPreferencesWindow(window, page); };
  QuickExit(RunWindowFace(start));
#endif
}
