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
// mask's subfolders (each flushed in its parent before anything is put in it), and renames the
// temporary file over gJob.outputPath. The file is whole on the disk before its name appears;
// the folders the rename changed are flushed in the background (see TakeFailedFolderFlushes).
// On failure `reason` says why and the temporary file is gone.
bool CommitOutputFile(std::string& reason);

// A folder flush that failed: the folder, the system's reason, and the outputs (final paths)
// whose renames it was to put on the disk. Those renames may not survive a power cut.
struct FailedFolderFlush {
  std::string folder;
  std::string error;
  std::vector<std::string> outputs;
};

// The folders that outputs were renamed into or out of are flushed by a thread of their own
// about a second after the first rename that waits, so that a long run flushes about once a
// second rather than once per file, and a slow or hung file never holds up the flush of the files
// committed before it (where the system allows no further thread, the flush is made by the next
// call of TakeFailedFolderFlushes that finds it due). Returns the background flushes that failed
// since the last call.
std::vector<FailedFolderFlush> TakeFailedFolderFlushes();

// Stops the background flush, flushes every folder still waiting, and returns the flushes that
// failed and were not taken yet. Called at the end of a batch.
std::vector<FailedFolderFlush> FlushOutputFoldersNow();

// Flushes the parent of each folder of `created` (paths ending in the separator, as the run made
// them, outermost first), so that the new folders stay on the disk with the files put in them.
// On failure the created folders that are still empty are removed again (the next file creates
// them anew) and `error` says why.
bool FlushCreatedFolders(const std::vector<std::string>& created, std::string& error);

// Removes the reserved temporary file, if any, and forgets it.
void ReleaseOutputFile();

// Forgets what is known about the inputs of the previous batch.
void ForgetInputIdentities();

// Sets the inputs of the batch that other runs convert (the other shares of a sharded run):
// this run never writes over them either. Replaces the list given before; kept until replaced.
void SetInputsOfOtherRuns(std::vector<std::string> paths);

// True when `path` exists and is one of the queued input files or of the inputs of other runs
// (the same file, through a link or another name included).
bool IsAnInputFile(const std::string& path);

// Temporary files that an earlier run left behind (killed hard, power cut) in the output folder
// and the queued files' destination folders, in name order; files that a running conversion
// holds are not listed.
std::vector<std::string> FindLeftoverTemporaryFiles();

// Removes the leftovers of runs that have ended: each file of FindLeftoverTemporaryFiles that is
// older than kLeftoverAge and that this run can lock itself (a live run holds a lock on each
// temporary file it writes, so a file that nobody holds belongs to a run that died). The lock is
// taken before the file is removed, and the file removed only when the name still leads to the
// locked file. Returns the paths removed; the leftovers kept (too young, held, or not removable)
// are put in `kept`.
std::vector<std::string> RemoveLeftoversOfEndedRuns(std::vector<std::string>& kept);

// How old an unheld temporary file must be before it counts as a dead run's: a run creates its
// file a moment before it locks it, and runs of older versions did not lock theirs at all.
inline constexpr int kLeftoverAgeSeconds = 60;

// The reason given when an output would be written over an input of the run.
inline constexpr const char* kReplacesInput = "the output would replace its input";

}  // namespace rk
