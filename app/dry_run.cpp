/*
 * Prints the plan that PlanBatch works out, without touching any file. Each planned file is either
 * failed (refused, or with a problem on its output) or tallied under the row of kActionRows that
 * matches its action, and printed unless quiet. Flag lines are gathered while the files are walked
 * and printed together after the per-file lines. Then come the summary and the warning about
 * outputs judged by time. The exit code depends only on whether any flag was gathered.
 */
#include "app/dry_run.h"

#include <string>
#include <vector>

#include "app/console_output.h"
#include "app/process.h"
#include "batch/conversion_plan.h"
#include "batch/output_record.h"

namespace rk {
namespace {

// Binds one planned action to its wording; the row order fixes the order of the counts in the
// summary.
struct ActionRow {
  PlannedAction action;
  const char* label;  // starts the file's line
  const char* count;  // names the files in the summary
};

// clang-format off
constexpr ActionRow kActionRows[] = {
    {PlannedAction::kConvert, "Convert: ", "to convert"},
    {PlannedAction::kReplace, "Replace: ", "to replace"},
    {PlannedAction::kSkip,    "Skip: ",    "to skip"},
};
// clang-format on

}  // namespace

void PrintJudgedByTime() {
  const int32_t count = OutputsJudgedByTime();
  if (count == 0) return;
  PrintErrorLine("Warning: " + std::to_string(count) +
                 " existing outputs have no record of what made them (written by an older "
                 "version or another program); they are taken as up to date because they are "
                 "not older than their inputs");
}

int PlanConversion(bool quiet) {
  const ConversionPlan plan = PlanBatch();
  std::vector<std::string> flags;
  // Indexed like kActionRows; a file whose action has no row is neither counted nor printed.
  int32_t counts[std::size(kActionRows)] = {};
  int32_t failing = 0;  // refused, or its output cannot be written: the run fails the file
  for (const PlannedFile& file : plan.files) {
    if (!file.refused.empty()) {
      flags.push_back("Refused: " + file.input + " (" + file.refused + ")");
      ++failing;
      continue;
    }
    if (!file.problem.empty()) {
      flags.push_back("Conflict: " + file.input + " -> " + file.output + " (" + file.problem + ")");
      ++failing;
      continue;
    }
    for (size_t row = 0; row < std::size(kActionRows); ++row) {
      if (kActionRows[row].action != file.action) continue;
      ++counts[row];
      if (!quiet) {
        PrintLine(kActionRows[row].label + file.input + " -> " + file.output +
                  (file.why.empty() ? "" : " (" + file.why + ")"));
      }
    }
    // A shared output does not fail the file: the file is already counted and printed above, and
    // is only flagged here.
    if (!file.alsoWrittenBy.empty()) {
      flags.push_back("Conflict: " + file.input + " -> " + file.output + " (also written by " +
                      file.alsoWrittenBy + ")");
    }
  }
  for (const std::string& output : plan.existingOutputs) flags.push_back("Exists: " + output);
  for (const std::string& leftover : plan.leftoverTemporaries) {
    flags.push_back("Leftover: " + leftover);
  }

  for (const std::string& flag : flags) PrintLine(flag);
  if (!quiet) {
    std::string summary = "Plan:";
    for (size_t row = 0; row < std::size(kActionRows); ++row) {
      // For instance 2 files to convert, none to replace and 1 to skip read "Plan: 2 to convert, 0
      // to replace, 1 to skip".
      summary +=
          (row == 0 ? " " : ", ") + std::to_string(counts[row]) + " " + kActionRows[row].count;
    }
    if (failing > 0) summary += ", " + std::to_string(failing) + " to fail";
    PrintLine(summary);
  }
  PrintJudgedByTime();
  // Exists and Leftover lines also make the result kExitIncomplete, even when no file fails.
  return flags.empty() ? kExitSuccess : kExitIncomplete;
}

}  // namespace rk
