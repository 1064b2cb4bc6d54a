#include "batch/conversion_plan.h"

#include <unordered_map>

#include "base/path_util.h"
#include "base/random_source.h"
#include "batch/file_queue.h"
#include "batch/output_commit.h"
#include "batch/output_record.h"
#include "engine/conversion_job.h"
#include "engine/output_naming.h"
#include "engine/output_prediction.h"
#include "engine/pipeline.h"
#include "engine/targa/targa_check.h"
#include "engine/writers/output_encoding.h"
#include "settings/app_settings.h"

namespace rk {

namespace {

// Fills gJob's per-file fields for `entry` from its header; false, with the reason, when the
// front check refuses it.
bool PlanFile(const QueuedFile& entry, std::string& refused) {
  // The image-dependent placeholders take the values the conversion will give them: the depth
  // as loaded and as converted, and the size after rotation, resizing and the size limit.
  TargaFacts facts;
  if (!CheckTargaFile(entry.path, refused, &facts, gPipelineOptions.limits)) return false;
  ClearFileResults(gJob);
  gJob.inputPath = entry.path;
  gJob.inputSubfolder = entry.subfolder;
  const OutputPrediction predicted = PredictOutput(entry.path, facts);
  gJob.sourceDepth = predicted.sourceDepth;
  gJob.targetDepth = predicted.targetDepth;
  gJob.outputWidth = predicted.outputWidth;
  gJob.outputHeight = predicted.outputHeight;
  return true;
}

// What the output policy does with the existing output of `file`, if there is one.
void DecideAction(const QueuedFile& entry, PlannedFile& file) {
  const int8_t policy = gSettings.advanced.outputPolicy;
  if (KindOf(file.output) == PathKind::kMissing) return;
  if (policy == kReplaceOutputs || policy == kKeepExistingOutputs) {
    file.action = policy == kReplaceOutputs ? PlannedAction::kReplace : PlannedAction::kSkip;
    file.why = "output exists";
    return;
  }
  const OutputState state = JudgeOutput(entry, file.output);
  file.action = IsUpToDate(state) ? PlannedAction::kSkip : PlannedAction::kReplace;
  file.why = OutputStateWords(state);
}

}  // namespace

std::string PlannedOutputPath(const QueuedFile& entry) {
  const int32_t targetDepth = gJob.targetDepth;
  std::string refused;
  const std::string output = PlanFile(entry, refused) ? FormOutputPath() : std::string();
  gJob.targetDepth = targetDepth;
  return output;
}

ConversionPlan PlanBatch() {
  ConversionPlan plan;
  const int32_t counter = gJob.counter;
  const int32_t randomNumber = gJob.randomNumber;
  const int32_t targetDepth = gJob.targetDepth;
  ForgetInputIdentities();
  OpenOutputRecord();
  std::unordered_map<std::string, std::string> firstWriterOf;  // output -> its first input

  for (const QueuedFile& entry : gFileQueue.Entries()) {
    PlannedFile file;
    file.input = entry.path;
    if (!PlanFile(entry, file.refused)) {
      plan.files.push_back(std::move(file));
      continue;
    }
    file.output = FormOutputPath();
    if (!OutputStaysInsideFolder(file.output, file.problem) && file.problem.empty()) {
      file.problem = "outside the output folder";
    }
    if (file.problem.empty() && IsAnInputFile(file.output)) file.problem = kReplacesInput;

    const auto [first, fresh] = firstWriterOf.emplace(file.output, entry.path);
    if (!fresh) file.alsoWrittenBy = first->second;
    if (file.problem.empty()) DecideAction(entry, file);
    if (fresh && file.problem.empty() && file.action == PlannedAction::kReplace &&
        gSettings.advanced.outputPolicy == kReplaceOutputs) {
      plan.existingOutputs.push_back(file.output);
    }
    plan.files.push_back(std::move(file));
    // As after a converted file, so that "%n%" and "%rnd%" move on as in the real run.
    gJob.randomNumber = DrawRandomNumber();
    ++gJob.counter;
  }
  plan.leftoverTemporaries = FindLeftoverTemporaryFiles();

  gJob.counter = counter;
  gJob.randomNumber = randomNumber;
  gJob.targetDepth = targetDepth;
  ClearFileResults(gJob);
  return plan;
}

}  // namespace rk
