#include "app/dry_run.h"

#include <string>
#include <vector>

#include "app/console_output.h"
#include "app/process.h"
#include "batch/conversion_plan.h"

namespace rk {

int PlanConversion(bool quiet) {
  const ConversionPlan plan = PlanBatch();
  std::vector<std::string> flags;
  for (const PlannedFile& file : plan.files) {
    if (!file.refused.empty()) {
      flags.push_back("Refused: " + file.input + " (" + file.refused + ")");
      continue;
    }
    if (!quiet) PrintLine(file.input + " -> " + file.output);
    if (!file.problem.empty()) {
      flags.push_back("Conflict: " + file.input + " -> " + file.output + " (" + file.problem + ")");
    } else if (!file.alsoWrittenBy.empty()) {
      flags.push_back("Conflict: " + file.input + " -> " + file.output + " (also written by " +
                      file.alsoWrittenBy + ")");
    }
  }
  for (const std::string& output : plan.existingOutputs) flags.push_back("Exists: " + output);
  for (const std::string& leftover : plan.leftoverTemporaries) {
    flags.push_back("Leftover: " + leftover);
  }

  for (const std::string& flag : flags) PrintLine(flag);
  return flags.empty() ? kExitSuccess : kExitIncomplete;
}

}  // namespace rk
