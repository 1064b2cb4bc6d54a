#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "batch/file_queue.h"

namespace rk {

// How a console batch spreads its work: over several helper processes, over several runs that
// each take a share of the queue, and whether it leaves alone what an earlier run finished.
struct RunScale {
  int32_t jobs = 1;        // helper processes converting at once; 0 = one per core
  int32_t shardIndex = 1;  // this run's share, 1..shardCount
  int32_t shardCount = 1;  // 1 = the whole queue
  bool verify = false;     // read each output back before it is put in place
  // The helper converts the next file while the one before is flushed and renamed into place
  // (console runs, whose only stop is an interruption that abandons the files in flight).
  bool convertAhead = false;
  // Files converted several at once are put in place as they finish, not in queue order (a
  // watched folder, whose files have no order to keep).
  bool placeAsFinished = false;
};

extern RunScale gRunScale;

// True when `text` uses a placeholder whose value depends on the files converted before
// ("%n%" or "%rnd%", any letter case).
bool DependsOnEarlierFiles(std::string_view text);

// The number of helpers the batch uses: gRunScale.jobs with 0 made one per core, and 1 when a
// text watermark's pixels depend on earlier files or the files are converted in this process,
// and no more than the open-file limit leaves room for (each helper holds pipes and the files
// handed out to it). `why` gets the reason when fewer than asked are used.
int32_t EffectiveJobs(bool helpersEnabled, std::string& why);

// What limits the number of helpers below what the run asked for.
enum class JobsLimit {
  kAsAsked,      // nothing: as many as asked (one per core for 0)
  kOneNeeded,    // the files are converted in this process, or the watermark needs one helper
  kDescriptors,  // the open-file limit
  kMemory,       // helpers times the per-file memory limit must fit the usable memory
};

struct JobsChoice {
  int32_t jobs = 1;
  JobsLimit limit = JobsLimit::kAsAsked;
  std::string why;  // the reason, when limited
};

// The helpers the run asks for: gRunScale.jobs, with 0 made one per core.
int32_t AskedJobs();

// EffectiveJobs with what limited the number. Each helper may use the per-file memory limit
// (RASTERKIT_MEMORY_LIMIT_MB or DefaultAddressSpaceLimit), so no more helpers are started than
// that many fit into the usable memory, at least one.
JobsChoice ChooseJobs(bool helpersEnabled);

// How many helpers of `each` bytes fit into `memory` bytes: at least 1, and `asked` when
// `memory` or `each` is unknown (0).
int32_t HelpersThatFit(uint64_t memory, uint64_t each, int32_t asked);

// True when a run with one helper may hand it the next file before the one before is committed:
// the files are converted in helpers, the run asked for it, and no watermark text depends on
// the files converted before.
bool MayConvertAhead(bool helpersEnabled);

// A stable 64-bit hash of `text` (FNV-1a), the same on every machine and in every run.
uint64_t StableHash(std::string_view text);

// The share (1..count) a file belongs to, from the path relative to the input root it was found
// under, so that every machine agrees whatever the root's mount point.
int32_t ShareOf(const QueuedFile& entry, int32_t count);

// Removes from gFileQueue every file outside share `index` of `count`, which stay inputs that no
// output of this run may replace (SetInputsOfOtherRuns); returns how many remain.
size_t KeepShare(int32_t index, int32_t count);

}  // namespace rk
