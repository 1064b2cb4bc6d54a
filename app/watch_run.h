#pragma once

#include <cstdint>
#include <string>

#include "app/command_line.h"
#include "app/run_report.h"
#include "batch/conversion_worker.h"

namespace rk {

// The console face's watch of an input folder: after the first run over the folder, it keeps
// converting every file that lands in it or changes, until SIGINT, SIGTERM or SIGHUP, telling
// each file as it is done and appending it to the report.

// The "Error: " line that refuses --watch for this run, or "" when it may watch: the input must
// be a folder, and the run must not be spread over shares.
std::string WatchRefusal(const FrontEndFlags& flags, bool fileInput);

// Takes the files out of the queue that another program still has open for writing: the watch
// takes each of them once it is closed. Returns how many were taken out.
int32_t LeaveOutFilesBeingWritten();

// Goes on from the first run (its outcomes in LastOutcomes(), its report begun with `record`)
// and watches gInputBaseFolder, converting into gJob's output folder with the settings in force,
// until a signal ends it. Returns the exit code: 0 when no file failed, 1 otherwise, 2 when the
// folder cannot be watched or the report cannot be written.
int WatchFolder(const FrontEndFlags& flags, RunRecord& record, const DebugLineSink& debug);

}  // namespace rk
