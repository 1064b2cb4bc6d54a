#include "app/dry_run.h"

#include <string>
#include <unordered_map>
#include <vector>

#include "app/console_output.h"
#include "app/process.h"
#include "batch/file_queue.h"
#include "batch/random_number.h"
#include "engine/conversion_job.h"
#include "engine/output_encoding.h"
#include "engine/output_naming.h"
#include "engine/path_util.h"
#include "engine/pipeline.h"
#include "engine/targa_check.h"

namespace rk {

int PlanConversion(bool quiet) {
  std::vector<std::string> flags;
  std::vector<std::string> outputs;                            // distinct, in plan order
  std::unordered_map<std::string, std::string> firstWriterOf;  // output -> its first input

  for (const QueuedFile& entry : gFileQueue.Entries()) {
    // The header gives what the image-dependent placeholders need: its size, and the depth the
    // format would get from the header's depth when the depth is automatic.
    std::string reason;
    TargaFacts facts;
    if (!CheckTargaFile(entry.path, reason, &facts, gPipelineOptions.limits)) {
      flags.push_back("Refused: " + entry.path + " (" + reason + ")");
      continue;
    }
    ClearFileResults(gJob);
    gJob.inputPath = entry.path;
    gJob.inputSubfolder = entry.subfolder;
    gJob.sourceDepth = static_cast<int32_t>(facts.depth);
    gJob.outputWidth = static_cast<int32_t>(facts.width);
    gJob.outputHeight = static_cast<int32_t>(facts.height);
    if (gJob.automaticDepth) {
      gJob.targetDepth = AutomaticDepth(gJob.outputExtension, gJob.sourceDepth);
    }
    const std::string output = FormOutputPath();
    if (!quiet) PrintLine(entry.path + " -> " + output);

    const auto [first, fresh] = firstWriterOf.emplace(output, entry.path);
    if (fresh) {
      outputs.push_back(output);
    } else {
      flags.push_back("Conflict: " + entry.path + " -> " + output + " (also written by " +
                      first->second + ")");
    }
    // As after a converted file, so that "%n%" and "%rnd%" move on as in the real run.
    gJob.randomNumber = DrawRandomNumber();
    ++gJob.counter;
  }
  for (const std::string& output : outputs) {
    if (KindOf(output) != PathKind::kMissing) flags.push_back("Exists: " + output);
  }

  for (const std::string& flag : flags) PrintLine(flag);
  return flags.empty() ? kExitSuccess : kExitIncomplete;
}

}  // namespace rk
