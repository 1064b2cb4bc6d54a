#include "start/program_start.h"

#include "batch/conversion_helper.h"
