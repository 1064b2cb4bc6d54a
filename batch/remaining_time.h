#pragma once

#include <cstdint>
#include <string>

namespace rk {

// `milliseconds` as "hh:mm:ss", with "<days>d:" in front from one day on: 61 000 gives
// "00:01:01", 90 061 000 gives "1d:01:01:01". Under a second is "00:00:00"; negative counts as 0.
std::string FormatDuration(int64_t milliseconds);

// The remaining time of a batch, estimated from the pace measured so far. The pace is measured
// from the moment the first file was done, so that the start of the batch (helpers starting,
// caches filling) does not weigh on it; no estimate is given before a few more files are done.
struct RemainingEstimate {
  int64_t startMs = -1;  // when the first file was seen done; -1 before
  int32_t startFiles = 0;
  int64_t startBytes = 0;
  int32_t filesSince = 0;  // files done since the start, at the last update
  int64_t elapsedMs = 0;   // time since the start, at the last update
  double smoothedMs = -1;  // the estimate as shown; -1 while unknown
};

// Files done since the start before an estimate is given.
constexpr int32_t kFilesBeforeEstimate = 3;

// Feeds the estimate at `nowMs` (any steady clock): `filesDone` of `totalFiles` files are done,
// `bytesDone` of `totalBytes` input bytes with them. The estimate is the mean of the time per
// file and the time per byte for what is left (the files alone when the sizes are unknown),
// smoothed over the updates so that one slow or quick file does not make it jump. Returns the
// remaining milliseconds, or -1 while unknown.
int64_t UpdateRemaining(RemainingEstimate& estimate, int64_t nowMs, int32_t filesDone,
                        int32_t totalFiles, int64_t bytesDone, int64_t totalBytes);

// Files done per second at the last update; 0 while unknown.
double FilesPerSecond(const RemainingEstimate& estimate);

// `rate` files per second as text: one decimal below 10 ("2.5"), whole numbers above ("37").
std::string RateText(double rate);

}  // namespace rk
