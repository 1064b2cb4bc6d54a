#include "app/help_text.h"

#include "engine/format_registry.h"
#include "i18n/string_table.h"

namespace rk {
namespace {

// %s1% is the executable's name; %s2% an input family in the first three examples and the
// first output format in the last one.
// clang-format off
constexpr const char* kHelpLines[] = {
    " ",
    "Usage: %s1% -i <filename> [options]",
    " ",
    "  %s1% -i example.%s2%",
    "  %s1% -i /tmp/example.%s2%",
    "  %s1% -i /tmp/example.%s2% -o /tmp/converted",
    "  %s1% -i /tmp/filelist.txt",
    "  %s1% -i /tmp/ -o /tmp/converted --jpg-quality=95",
    "  %s1% -i /tmp/ -o /tmp/converted -c %s2% --jpg-quality=95",
    " ",
    "Options:",
    " ",
    "  -h, -?, --help            Display this help and exit",
    "  -i FILE, --input=FILE     Set input file/list/folder",
    "  -o PATH, --output=PATH    Set output folder",
    "  -c STR, --conversion=STR  Set output extension, STR = (jpg | bmp | ...)",
    " ",
    "Advanced options:",
    " ",
    "  --width=NUM               Set output image width",
    "  --height=NUM              Set output image height",
    "  --filename-mask=STR       Define output filename format",
    "  --flip-horizontal         Flip output image horizontally",
    "  --flip-vertical           Flip output image vertically",
    "  --brightness=NUM          Set output image brightness, NUM = -100..100",
    "  --contrast=NUM            Set output image contrast, NUM = -100..100",
    "  --gamma=NUM               Set output image gamma, NUM = 0.01..9.99",
    "  --invert                  Invert output image",
    "  --greyscale               Greyscale output image",
    "  --profile=FILE            Set configuration file with required settings",
    "    ...                     Refer documentation for all available options",
    " ",
    "Other options:",
    " ",
    "  -q, --quiet               Don't print status messages to stdout",
    "  -d, --debug               Print debug information to stdout",
    "  -p, --pause               Pause at exit",
    "  -v, --version             Display version information and exit",
    "  --strict                  Stop with an error at unknown options and stray words",
};
// clang-format on

constexpr size_t kLastExampleLine = 8;  // index of the example that names an output format

}  // namespace

std::vector<std::string> HelpLines(const std::string& programName) {
  // With one input family the "random" family of the examples is always the same one.
  const std::string inputFamily = InputFormats().front();
  const std::string outputFormat = OutputFormats().front();
  std::vector<std::string> lines;
  for (size_t i = 0; i < std::size(kHelpLines); ++i) {
    const std::string& second = i == kLastExampleLine ? outputFormat : inputFamily;
    lines.push_back(FormatText(kHelpLines[i], programName, second));
  }
  return lines;
}

}  // namespace rk
