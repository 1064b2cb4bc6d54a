#include "start/program_start.h"

#include <csignal>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/command_line.h"
#include "app/console_output.h"
#include "app/instance_guard.h"
#include "app/process.h"
#include "app/version.h"
#include "base/instance_handover.h"
#include "batch/conversion_helper.h"
#include "batch/preview_helper.h"
#include "engine/format_registry.h"
#include "engine/pipeline.h"

namespace rk {
namespace {

ProgramIdentity Identity(int argc, char** argv) {
  ProgramIdentity program;
  program.programName = argc > 0 && argv[0] != nullptr ? argv[0] : "rasterkit";
  program.title = TitleText(kProductName, kVersionNumber);
  program.programFolder = ProgramFolder();
  program.versionNumber = kVersionNumber;
  return program;
}

// Everything before a face is chosen. Ends the process in the helper mode and when the front end
// finished the run (help, version, a console conversion, a window mode of `modes`); returns when
// the window mode is wanted.
void StartProcess(int argc, char** argv, const WindowModes& modes) {
  // Going over the file-size limit must fail the write with "File too large", which the
  // checked writers report, instead of killing the process with a half-written file. Set before
  // the helper mode branches off, so the helper process ignores it too.
  std::signal(SIGXFSZ, SIG_IGN);

  // The hidden helper mode that decodes and converts files for a batch in another process.
  if (argc > 1 && std::string_view(argv[1]) == kHelperModeArgument) {
    QuickExit(RunConversionHelper(argc - 2, argv + 2));
  }
  // The hidden preview mode: one file converted and read back for the window's preview pane.
  if (argc > 1 && std::string_view(argv[1]) == kPreviewModeArgument) {
    QuickExit(RunPreviewHelper(argc - 2, argv + 2));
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
  if (const std::optional<int> code = CommandLineFrontEnd(params, modes)) QuickExit(*code);
}

// The paths of a command line that holds nothing else (a desktop's "Open With"), made absolute
// against this start's folder so that another process can use them; empty when any parameter is
// an option, which leaves the command line to the console front end as always.
std::vector<std::string> FileArguments(int argc, char** argv) {
  const Parameters params(argv + 1, argv + argc);
  std::vector<std::string> files;
  for (size_t i = 0; i < params.size(); ++i) {
    if (!OptionName(params, i).empty()) return {};
    if (params[i].empty()) continue;
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(params[i], error);
    files.push_back(error ? params[i] : absolute.lexically_normal().string());
  }
  return files;
}

// Says so and returns true when no window can be shown, rather than let the toolkit abort.
bool DisplayMissing() {
  if (DisplayAvailable()) return false;
  PrintErrorLine(kNoDisplayError);
  return true;
}

}  // namespace

void StartConsoleProgram(int argc, char** argv, const std::function<int()>& handOver) {
  // The console program leaves every window mode to the window program, which reads the same
  // parameters again and makes its own checks.
  WindowModes modes;
  if (handOver) {
    modes.uninstall = handOver;
    modes.screenshot = [&handOver](const std::string&) { return handOver(); };
  }
  StartProcess(argc, argv, modes);
  // The window mode: in a build without the window face it cannot start, which is said.
  if (!handOver) {
    PrintErrorLine(kNoDisplayError);
    QuickExit(kExitError);
  }
  QuickExit(handOver());
}

void StartWindowProgram(int argc, char** argv, const WindowEntries& entries) {
  // -U and -T open windows: they need a display, but neither the instance guard nor the
  // preferences.
  WindowModes modes;
  modes.uninstall = [&] {
    if (DisplayMissing()) return kExitError;
    return entries.uninstall(Identity(argc, argv));
  };
  modes.screenshot = [&](const std::string& folder) {
    if (DisplayMissing()) return kExitError;
    const std::string error = entries.screenshot(Identity(argc, argv), folder);
    if (error.empty()) return kExitSuccess;
    PrintErrorLine("Error: " + error);
    return kExitError;
  };
  StartProcess(argc, argv, modes);

  ProgramIdentity program = Identity(argc, argv);
  program.files = FileArguments(argc, argv);
  program.instanceSocket = InstanceSocketPath(program.title);
  // Only one window face may run at a time; a second one hands its paths to the running one
  // (which also comes to the front) and ends, before any window and without touching the
  // preferences (whether or not it could have opened a window).
  if (!AcquireInstanceLock(program.title)) {
    HandToRunningInstance(program.instanceSocket, program.files);
    QuickExit(kExitSuccess);
  }
  if (DisplayMissing()) QuickExit(kExitError);

  // The per-user folder is named after the first word of the product name and the program.
  const std::string_view product(kProductName);
  const std::string company(product.substr(0, product.find(' ')));
  QuickExit(entries.window(program, UserDataFolder(company, "rasterkit")));
}

}  // namespace rk
