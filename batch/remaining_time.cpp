/*
 * Formats durations and rates, and keeps a running estimate of a batch's remaining time. The
 * caller passes the same RemainingEstimate to every UpdateRemaining call, and FilesPerSecond reads
 * the counts that the last update stored.
 */
#include "batch/remaining_time.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace rk {

std::string FormatDuration(int64_t milliseconds) {
  // Negative and sub-second values both become 0 seconds.
  const int64_t seconds = milliseconds >= 1000 ? milliseconds / 1000 : 0;
  const int64_t days = seconds / 86400;
  // Hours are taken modulo 24 because whole days are shown separately.
  const int64_t hours = seconds / 3600 % 24;
  const int64_t minutes = seconds / 60 % 60;
  char text[64];
  if (days > 0) {
    std::snprintf(text, sizeof text, "%lldd:%02lld:%02lld:%02lld", static_cast<long long>(days),
                  static_cast<long long>(hours), static_cast<long long>(minutes),
                  static_cast<long long>(seconds % 60));
  } else {
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(hours),
                  static_cast<long long>(minutes), static_cast<long long>(seconds % 60));
  }
  return text;
}

namespace {

// The weight of a new estimate against the smoothed one.
constexpr double kSmoothing = 0.3;

}  // namespace

int64_t UpdateRemaining(RemainingEstimate& estimate, int64_t nowMs, int32_t filesDone,
                        int32_t totalFiles, int64_t bytesDone, int64_t totalBytes) {
  // With no file done, the estimate is unknown and is left untouched.
  if (filesDone <= 0) return -1;
  // The first call with a file done fixes the starting point, so on that call filesSince is 0 and
  // no estimate is made.
  if (estimate.startMs < 0) {
    estimate.startMs = nowMs;
    estimate.startFiles = filesDone;
    estimate.startBytes = bytesDone;
  }
  estimate.filesSince = filesDone - estimate.startFiles;
  estimate.elapsedMs = nowMs - estimate.startMs;
  if (estimate.filesSince < kFilesBeforeEstimate || estimate.elapsedMs <= 0) {
    // Until enough files are done, the previous shown estimate is returned, or -1 when none was
    // made.
    return estimate.smoothedMs < 0 ? -1 : std::llround(estimate.smoothedMs);
  }
  const double elapsed = static_cast<double>(estimate.elapsedMs);
  const int32_t filesLeft = std::max(0, totalFiles - filesDone);
  // For example, 10 000 ms for 5 files with 20 left gives 40 000. With 50 MB done since the start
  // and 150 MB left, the byte pace gives 30 000, and the mean is 35 000.
  double left = elapsed * filesLeft / estimate.filesSince;
  const int64_t bytesSince = bytesDone - estimate.startBytes;
  if (totalBytes > 0 && bytesSince > 0) {
    const double bytesLeft = static_cast<double>(std::max<int64_t>(0, totalBytes - bytesDone));
    left = (left + elapsed * bytesLeft / static_cast<double>(bytesSince)) / 2;
  }
  if (estimate.smoothedMs < 0) {
    estimate.smoothedMs = left;
  } else {
    // With 40 000 shown and a new 30 000, the estimate moves by 0.3 of the gap, to 37 000.
    estimate.smoothedMs += kSmoothing * (left - estimate.smoothedMs);
  }
  // Once no file is left, the estimate shows 0 at once instead of decaying toward it.
  if (filesLeft == 0) estimate.smoothedMs = 0;
  return std::llround(estimate.smoothedMs);
}

double FilesPerSecond(const RemainingEstimate& estimate) {
  if (estimate.filesSince < kFilesBeforeEstimate || estimate.elapsedMs <= 0) return 0;
  return estimate.filesSince * 1000.0 / static_cast<double>(estimate.elapsedMs);
}

std::string RateText(double rate) {
  char text[32];
  // The cut is at 9.95 because "%.1f" would print 9.95 and above as "10.0".
  if (rate < 9.95) {
    std::snprintf(text, sizeof text, "%.1f", rate);
  } else {
    std::snprintf(text, sizeof text, "%.0f", rate);
  }
  return text;
}

}  // namespace rk
