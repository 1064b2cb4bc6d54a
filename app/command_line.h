#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace rk {

// The parameters of the process, without the program's own name.
using Parameters = std::vector<std::string>;

// The upper-cased option name of parameter `index`: "" when it does not begin with "-"; for
// "--" names the part before the first "=". Blanks around the parameter are ignored.
std::string OptionName(const Parameters& params, size_t index);

// The value of parameter `index`: for a "--" parameter with "=", everything after the first
// "="; otherwise the whole parameter (without surrounding blanks, letter case kept).
std::string OptionValue(const Parameters& params, size_t index);

// Modes of a run that the options set besides the settings.
struct FrontEndFlags {
  bool quiet = false;
  bool pause = false;
  bool dryRun = false;     // --dry-run: print the plan instead of converting
  std::string reportPath;  // --report=FILE: the per-file report to write, or empty
  bool strict = false;     // --strict, or "--strict" in a profile: unknown parameters are errors
  bool watch = false;      // --watch: convert what lands in the input folder until a signal
  int32_t watchPollSeconds = 0;  // --watch-poll=SECONDS: poll at that interval instead of events
  int32_t progressSeconds = 0;   // --progress=SECONDS: progress lines at that interval, 0 = none
  Parameters arguments;          // the parameters as given, for the report's run record
};

// Reads all parameters from left to right into gSettings, gJob (output folder, extension),
// gInputBaseFolder, gInputGiven and gRunMode. Returns the reason of the first error ("" when
// there was none); parameters after an error are not looked at. Unknown options, words that
// belong to no option and unknown profile keys are skipped, unless --strict is given anywhere
// on the command line (or a profile read on the way asks for it): then the first of them is the
// error ("Unknown option: --shards=1/8").
std::string ReadParameters(const Parameters& params, FrontEndFlags& flags);

// The first-parameter modes that open windows, supplied by a build with the window face. Each
// returns the exit code. Where one is missing, its option is read like any unknown option.
struct WindowModes {
  std::function<int()> uninstall;                            // -U: the uninstall window
  std::function<int(const std::string& folder)> screenshot;  // -T: the screenshot mode
};

// The console front end: prints the version or help, runs a window mode of `modes`, or reads
// the options and runs the console conversion. Returns the exit code of a console outcome, or
// nothing when the window face is to start (no parameters, or parameters without an input).
std::optional<int> CommandLineFrontEnd(const Parameters& params, const WindowModes& modes = {});

}  // namespace rk
