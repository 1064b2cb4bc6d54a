#pragma once

#include <string>
#include <utility>
#include <vector>

namespace rk {

// The batch owns the temporary file of every output: it reserves the name before the pipeline
// (or its helper process) writes, renames the finished file into place itself, and removes it
// whatever else happens — a failed save, a helper that crashed or ran out of time, an
// interrupted run. Nothing that this run did not create is ever deleted.

// Reserves a fresh temporary file in the file's destination folder and puts its name in
// gJob.temporaryPath. The file stays locked while it is reserved, so that another run into the
// same folder does not take it for a leftover.
bool ReserveOutputFile(std::string& error);

// A temporary file reserved ahead of its turn (several files converting at once), with the lock
// that keeps other runs from taking it for a leftover.
struct OutputReservation {
  std::string path;
  int lock = -1;
};

// Reserves a temporary file in the destination folder of gJob's current input, as
// ReserveOutputFile does, into `reservation` instead of gJob.
bool ReserveOutputFile(OutputReservation& reservation, std::string& error);

// Makes `reservation` the current file's reserved output (gJob.temporaryPath), releasing the
// one reserved before; `reservation` is left empty.
void AdoptOutputFile(OutputReservation& reservation);

// Removes a reservation that was never adopted.
void ReleaseOutputFile(OutputReservation& reservation);

// Checks the finished output (inside the output folder, not an input of the run), creates the
// mask's subfolders, and renames the temporary file over gJob.outputPath durably. On failure
// `reason` says why and the temporary file is gone.
bool CommitOutputFile(std::string& reason);

// Flushes the folders that outputs were renamed into since the last flush, so that the renames
// are on the disk too. With `onlyWhenDue` nothing happens until the oldest of those renames is a
// second old: a long run flushes about once a second rather than once per file. Returns the
// folders that could not be flushed, each with the system's reason.
std::vector<std::pair<std::string, std::string>> FlushOutputFolders(bool onlyWhenDue);

// Removes the reserved temporary file, if any, and forgets it.
void ReleaseOutputFile();

// Forgets what is known about the inputs of the previous batch.
void ForgetInputIdentities();

// True when `path` exists and is one of the queued input files (the same file, through a link
// or another name included).
bool IsAnInputFile(const std::string& path);

// Temporary files that an earlier run left behind (killed hard, power cut) in the output folder
// and the queued files' destination folders, in name order; files that a running conversion
// holds are not listed.
std::vector<std::string> FindLeftoverTemporaryFiles();

// The reason given when an output would be written over an input of the run.
inline constexpr const char* kReplacesInput = "the output would replace its input";

}  // namespace rk
