/*
 * Holds the job shared across a batch and fills it in two steps: StartBatch once per batch from
 * the chosen extension, then ClearFileResults before each file.
 */
#include "engine/conversion_job.h"

#include "engine/format_registry.h"
#include "engine/writers/output_encoding.h"

namespace rk {

ConversionJob gJob{};

void StartBatch(ConversionJob& job, const std::string& extension, const std::string& outputFolder) {
  job.outputFolder = outputFolder;
  job.outputExtension = extension;
  job.saveType = SaveIdentifier(extension);
  job.targetDepth = FormatBppSetting(extension);
  job.saveFlags = ComputeSaveFlags(extension);
  // Set only after targetDepth, so a format whose depth setting is 0 marks the batch for a depth
  // chosen per file.
  job.automaticDepth = job.targetDepth == 0;
}

void ClearFileResults(ConversionJob& job) {
  job.outputPath.clear();
  job.sourceDepth = 0;
  job.sourceColourMapped = false;
  job.sourceWidth = 0;
  job.sourceHeight = 0;
  job.outputWidth = 0;
  job.outputHeight = 0;
  job.outputDepth = 0;
  job.failureReason.clear();
  job.warnings.clear();
}

}  // namespace rk
