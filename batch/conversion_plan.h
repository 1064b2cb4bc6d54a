#pragma once

#include <string>
#include <vector>

namespace rk {

// What a batch would do with the queue as imported and the batch fields of gJob, worked out
// from the Targa headers alone: nothing is decoded, written or created.
// What the run would do with a file's output under the output policy.
enum class PlannedAction {
  kConvert,  // no output there yet
  kReplace,  // an output is there and is written over
  kSkip,     // an output is there and stays
};

struct PlannedFile {
  std::string input;
  PlannedAction action = PlannedAction::kConvert;
  std::string why;  // for kReplace and kSkip: "output exists", "settings changed", "up to date"

  std::string output;   // empty when refused
  std::string refused;  // why the Targa front check refuses the file; empty otherwise
  std::string problem;  // why the output cannot be written (outside the folder, over an input)
  std::string alsoWrittenBy;  // the earlier input that names the same output, or empty
};

struct ConversionPlan {
  std::vector<PlannedFile> files;  // in queue order
  // Distinct outputs that exist and would be replaced under the policy "replace", in plan order.
  std::vector<std::string> existingOutputs;
  std::vector<std::string> leftoverTemporaries;  // temporary files of earlier, killed runs
};

struct QueuedFile;

// The output name `entry` would get now, worked out from its Targa header as the plan does; empty
// when the front check refuses the file. gJob's per-file fields are changed, its batch fields
// are not.
std::string PlannedOutputPath(const QueuedFile& entry);

// Plans every queued file, with what the output policy would do with each existing output (read
// from the output record of the batch's output folder). The mask counter and random number move
// on as in a real run and are put back afterwards.
ConversionPlan PlanBatch();

}  // namespace rk
