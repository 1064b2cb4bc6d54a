#pragma once

#include "app/command_line.h"

namespace rk {

// The console conversion: resolves the input (file, list or folder) and the output folder,
// checks the output format and the settings the run uses (printing the report with debug
// output), queues the input, converts it on a worker thread and prints the outcome.
// Returns the exit code: 0 all queued files converted, 1 some or all not converted or nothing
// to convert, 2 stopped on an "Error: " line or when the report could not be written.
// `flags.dryRun` prints the plan instead of converting; `flags.reportPath` names the per-file
// report written after the conversion.
int ConsoleRun(const FrontEndFlags& flags);

}  // namespace rk
