#include "app/command_line.h"

#include <limits>
#include <string_view>

#include "app/console_output.h"
#include "app/console_run.h"
#include "app/help_text.h"
#include "app/option_table.h"
#include "app/process.h"
#include "app/profile_file.h"
#include "app/value_readers.h"
#include "app/version.h"
#include "base/path_util.h"
#include "batch/input_collection.h"
#include "batch/run_scale.h"
#include "engine/conversion_job.h"
#include "i18n/string_table.h"
#include "settings/app_settings.h"

namespace rk {
namespace {

constexpr const char* kIncorrectParameters = "Incorrect number of parameters";
constexpr const char* kInvalidProfile = "Invalid profile file";
constexpr const char* kWebAddress = "https://www.brightwell-software.example";

bool StartsWith(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// A value that begins with a quote but does not end with one was split at blanks: take the
// following parameters, each after one blank, up to the first that ends with a quote.
void JoinSplitValue(const Parameters& params, size_t& index, std::string& value) {
  if (value.empty() || value.front() != '"' || value.back() == '"') return;
  while (index + 1 < params.size()) {
    ++index;
    value += ' ' + OptionValue(params, index);
    if (value.back() == '"') break;
  }
}

// Reads the value of -i, -o or -c (short form: the next parameter; long form: after "=").
// Returns false when it is missing or looks like another option.
bool ReadPathValue(const Parameters& params, size_t& index, const std::string& name, bool join,
                   std::string& value) {
  if (StartsWith(name, "--")) {
    value = OptionValue(params, index);
  } else {
    ++index;
    value = index < params.size() ? OptionValue(params, index) : "";
  }
  if (value.empty() || value.front() == '-') return false;
  if (join) JoinSplitValue(params, index, value);
  value = RemoveOuterQuotes(value);
  return true;
}

// Reads one advanced option; returns the error reason or "". A profile's request for strict
// reading and its unknown keys are added to `flags` and `unknown`.
std::string ReadAdvancedOption(const Parameters& params, size_t& index,
                               const AdvancedOption& option, FrontEndFlags& flags,
                               std::vector<std::string>& unknown) {
  if (option.kind == ValueKind::kFlag) {
    ApplyOption(option, "", gSettings);
    return "";
  }
  std::string value = OptionValue(params, index);
  if (value.empty() || StartsWith(value, "--")) return kIncorrectParameters;
  if (option.kind == ValueKind::kText || option.kind == ValueKind::kProfile) {
    JoinSplitValue(params, index, value);
    value = RemoveOuterQuotes(value);
  }
  if (option.kind == ValueKind::kProfile) {
    ProfileNotes notes;
    if (!ReadProfileFile(value, gSettings, &notes)) return kInvalidProfile;
    flags.strict = flags.strict || notes.strict;
    for (const std::string& key : notes.unknownKeys) {
      unknown.push_back("Unknown option: " + key + " (profile " + value + ")");
    }
    return "";
  }
  if (!ApplyOption(option, value, gSettings)) return InvalidValueText(option);
  return "";
}

// A whole number from `low` to `high` and nothing else, or nothing. It is written as every
// numeric option's value is: decimal, "$" and hexadecimal digits, or "%" and binary digits.
std::optional<int32_t> WholeNumber(std::string_view text, int32_t low, int32_t high) {
  std::string_view digits = text;
  std::string_view allowed = "0123456789";
  if (!digits.empty() && digits.front() == '$') {
    allowed = "0123456789abcdefABCDEF";
    digits.remove_prefix(1);
  } else if (!digits.empty() && digits.front() == '%') {
    allowed = "01";
    digits.remove_prefix(1);
  }
  if (digits.empty() || digits.find_first_not_of(allowed) != std::string_view::npos) {
    return std::nullopt;
  }
  const std::optional<int64_t> value = ReadIntegerWithin(text, 0, high);
  if (!value || *value < low) return std::nullopt;
  return static_cast<int32_t>(*value);
}

// Reads the whole-number value of parameter `index` into `out`, from `low` to `high`; returns
// the error reason or "" ("Invalid <what> value" for a value that is not such a number).
std::string ReadWholeNumberOption(const Parameters& params, size_t index, int32_t low, int32_t high,
                                  const char* what, int32_t& out) {
  const std::string value = OptionValue(params, index);
  if (value.empty() || StartsWith(value, "--")) return kIncorrectParameters;
  const auto number = WholeNumber(value, low, high);
  if (!number) return std::string("Invalid ") + what + " value";
  out = *number;
  return "";
}

// The longest interval between progress lines, in seconds: a day.
constexpr int32_t kLongestProgressInterval = 86400;

// The output policy before the options are read, when none was given yet: a value that no
// option stores (an unknown word stores kUnknownWord, to be refused).
constexpr int8_t kPolicyNotGiven = std::numeric_limits<int8_t>::min();

// The longest interval at which a watched folder is polled, in seconds: an hour.
constexpr int32_t kLongestWatchPoll = 3600;

// The most helpers one run may ask for.
constexpr int32_t kMostJobs = 1024;

// Reads the options that spread a run (helpers, shares, resuming, checking outputs); returns the
// error reason or "", and false in `known` when `name` is none of them.
std::string ReadScaleOption(const Parameters& params, size_t index, const std::string& name,
                            bool& known) {
  known = true;
  if (name == "--VERIFY") {
    gRunScale.verify = true;
  } else if (name == "--JOBS") {
    return ReadWholeNumberOption(params, index, 0, kMostJobs, "jobs", gRunScale.jobs);
  } else if (name == "--SHARD") {
    const std::string value = OptionValue(params, index);
    if (value.empty() || StartsWith(value, "--")) return kIncorrectParameters;
    const size_t slash = value.find('/');
    const auto share = WholeNumber(std::string_view(value).substr(0, slash), 1, 1 << 20);
    const auto count = slash == std::string::npos
                           ? std::nullopt
                           : WholeNumber(std::string_view(value).substr(slash + 1), 1, 1 << 20);
    if (!share || !count || *share > *count) return "Invalid shard value";
    gRunScale.shardIndex = *share;
    gRunScale.shardCount = *count;
  } else {
    known = false;
  }
  return "";
}

void PrintBanner() {
  PrintLine(TitleText(kProductName, kVersionNumber));
  std::string notice = kDefaultWatermarkText;
  const std::string copyright = "\xC2\xA9";
  for (size_t at = notice.find(copyright); at != std::string::npos; at = notice.find(copyright)) {
    notice.replace(at, copyright.size(), "(c)");
  }
  PrintLine(notice);
  PrintLine(kWebAddress);
  PrintLine("");
}

}  // namespace

std::string OptionName(const Parameters& params, size_t index) {
  if (index >= params.size()) return "";
  const std::string text = TrimBlanks(params[index]);
  if (!StartsWith(text, "-")) return "";
  if (!StartsWith(text, "--")) return ToUpper(text);
  return ToUpper(text.substr(0, text.find('=')));
}

std::string OptionValue(const Parameters& params, size_t index) {
  if (index >= params.size()) return "";
  const std::string text = TrimBlanks(params[index]);
  if (StartsWith(text, "--")) {
    const size_t equals = text.find('=');
    if (equals != std::string::npos) return text.substr(equals + 1);
  }
  return text;
}

std::string ReadParameters(const Parameters& params, FrontEndFlags& flags) {
  flags.arguments = params;
  // Strict reading holds for the whole command line, also for what stands before --strict.
  for (size_t i = 0; i < params.size(); ++i) {
    if (OptionName(params, i) == "--STRICT") flags.strict = true;
  }
  // What was skipped, in order, as the lines that refuse it under strict reading.
  std::vector<std::string> unknown;
  for (size_t i = 0; i < params.size(); ++i) {
    if (flags.strict && !unknown.empty()) return unknown.front();
    const std::string name = OptionName(params, i);
    if (name.empty()) {
      unknown.push_back("Unexpected word: " + params[i]);
      continue;
    }
    std::string value;
    if (name == "-I" || name == "--INPUT") {
      gInputGiven = true;
      if (!ReadPathValue(params, i, name, true, value)) return kIncorrectParameters;
      gInputBaseFolder = value;
    } else if (name == "-O" || name == "--OUTPUT") {
      if (!ReadPathValue(params, i, name, true, value)) return kIncorrectParameters;
      gJob.outputFolder = value;
    } else if (name == "-C" || name == "--CONVERSION") {
      if (!ReadPathValue(params, i, name, false, value)) return kIncorrectParameters;
      gJob.outputExtension = value;
    } else if (name == "-D" || name == "--DEBUG") {
      gRunMode = "DEBUG";
    } else if (name == "-Q" || name == "--QUIET") {
      flags.quiet = true;
    } else if (name == "-P" || name == "--PAUSE") {
      flags.pause = true;
    } else if (name == "--DRY-RUN") {
      flags.dryRun = true;
    } else if (name == "--STRICT") {
      flags.strict = true;
    } else if (name == "--WATCH") {
      flags.watch = true;
    } else if (name == "--WATCH-POLL") {
      flags.watch = true;
      const std::string error = ReadWholeNumberOption(params, i, 1, kLongestWatchPoll, "watch-poll",
                                                      flags.watchPollSeconds);
      if (!error.empty()) return error;
    } else if (name == "--PROGRESS") {
      const std::string error = ReadWholeNumberOption(params, i, 1, kLongestProgressInterval,
                                                      "progress", flags.progressSeconds);
      if (!error.empty()) return error;
    } else if (name == "--REPORT") {
      std::string report = OptionValue(params, i);
      if (report.empty() || StartsWith(report, "--")) return kIncorrectParameters;
      JoinSplitValue(params, i, report);
      flags.reportPath = RemoveOuterQuotes(report);
      if (flags.reportPath.empty()) return kIncorrectParameters;
    } else if (const AdvancedOption* option =
                   FindAdvancedOption(name, OptionPlace::kCommandLineOnly)) {
      std::string error = ReadAdvancedOption(params, i, *option, flags, unknown);
      if (!error.empty()) return error;
    } else {
      bool known = false;
      std::string error = ReadScaleOption(params, i, name, known);
      if (!error.empty()) return error;
      // Anything else is not an option of ours: skipped without a message unless strict.
      if (!known) unknown.push_back("Unknown option: " + TrimBlanks(params[i]));
    }
  }
  return flags.strict && !unknown.empty() ? unknown.front() : "";
}

std::optional<int> CommandLineFrontEnd(const Parameters& params, const WindowModes& modes) {
  if (params.empty()) return std::nullopt;

  ResetProjectState();
  SetDefaultSettings(gSettings, /*console=*/true);
  gRunScale = RunScale{};
  gRunScale.convertAhead = true;
  gRunMode.clear();
  LoadStringTable("");

  const std::string first = OptionName(params, 0);
  if (first == "-U" && modes.uninstall) return modes.uninstall();
  if (first == "-T" && modes.screenshot) {
    gRunMode.push_back('T');  // "T": the mode was cleared above (appending, as GCC 12 asks)
    return modes.screenshot(params.size() > 1 ? OptionValue(params, 1) : "");
  }
  if (first == "-V" || first == "--VERSION") {
    PrintLine(VersionText(kVersionNumber));
    return kExitSuccess;
  }
  if (first == "-H" || first == "-?" || first == "--HELP") {
    for (const std::string& line : HelpLines(ProgramName())) PrintLine(line);
    return kExitSuccess;
  }

  FrontEndFlags flags;
  // The output policy is told apart from its default until the options are read: a watch
  // replaces only the outputs that are not up to date unless a policy was given.
  const int8_t defaultPolicy = gSettings.advanced.outputPolicy;
  gSettings.advanced.outputPolicy = kPolicyNotGiven;
  const std::string error = ReadParameters(params, flags);
  if (gSettings.advanced.outputPolicy == kPolicyNotGiven) {
    gSettings.advanced.outputPolicy = flags.watch ? kReplaceStaleOutputs : defaultPolicy;
  }
  if (!error.empty()) {
    PrintErrorLine("Error: " + error);
    if (flags.pause) WaitForKey();
    return kExitError;
  }
  if (!gInputGiven) return std::nullopt;

  if (!flags.quiet) PrintBanner();
  const int code = ConsoleRun(flags);
  if (flags.pause) {
    PrintLine("Press any key to exit.");
    WaitForKey();
  }
  return code;
}

}  // namespace rk
