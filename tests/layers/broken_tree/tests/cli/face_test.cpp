#include "app/process.h"
#include "tests/cli/run_binary.h"
