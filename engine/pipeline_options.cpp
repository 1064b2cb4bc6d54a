#include "engine/pipeline.h"

namespace rk {

PipelineOptions gPipelineOptions{};

}  // namespace rk
