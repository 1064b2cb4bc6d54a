#include "engine/conversion_job.h"

#include "engine/format_registry.h"
#include "engine/output_encoding.h"

namespace rk {

ConversionJob gJob{};

void StartBatch(ConversionJob& job, const std::string& extension, const std::string& outputFolder) {
  job.outputFolder = outputFolder;
  job.outputExtension = extension;
  job.saveType = SaveIdentifier(extension);
  job.targetDepth = FormatBppSetting(extension);
  job.saveFlags = ComputeSaveFlags(extension);
  job.automaticDepth = job.targetDepth == 0;
}

}  // namespace rk
