#include <csignal>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "app/console_output.h"
#include "app/help_text.h"
#include "app/instance_guard.h"
#include "app/process.h"
#include "app/version.h"
#include "batch/conversion_helper.h"
#include "engine/format_registry.h"
#include "engine/pipeline.h"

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
  if (const std::optional<int> code = CommandLineFrontEnd(params)) QuickExit(*code);

  // The window face: only one may run at a time; a second one ends silently.
  if (!AcquireInstanceLock(TitleText(kProductName, kVersionNumber))) QuickExit(kExitSuccess);

  // Until the window face is built in, this build shows how to use the console face.
  for (const std::string& line : HelpLines(ProgramName())) PrintLine(line);
  QuickExit(kExitSuccess);
}
