#include "engine/pipeline.h"

#include "batch/file_queue.h"
