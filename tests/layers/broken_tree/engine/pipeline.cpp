#include <batch/not_ours.h>

#include "engine/stages.h"
#include "version.h"
// #include "app/commented_out.h" is not an include
// clang-format off
#  include "batch/file_queue.h"
// clang-format on
