#pragma once

#include <cstdint>
#include <string>

#include "batch/remaining_time.h"

namespace rk {

// The progress of a long console run: files finished of the total, failures, pace and the time
// left, on standard error so that it never mixes with a script's reading of standard output.

// How the progress is shown.
enum class ProgressShow {
  kNone,
  kInPlace,  // one line on the terminal, rewritten where it stands
  kLines,    // a plain line at each interval, for logs
};

// On a terminal the line is rewritten in place, unless the run is quiet and no interval was
// asked for, or debug lines would run through it (then only an asked interval gives lines).
// Off a terminal only an asked interval gives lines.
ProgressShow ChooseProgressShow(bool quiet, bool debug, bool intervalAsked, bool onTerminal);

struct ProgressFigures {
  int32_t finished = 0;  // converted, failed or left alone by the output policy
  int32_t total = 0;
  int32_t failed = 0;
  int64_t leftMs = -1;        // -1 while unknown
  double filesPerSecond = 0;  // 0 while unknown
};

// "Progress: 47 of 302 files, 2 failed, 12.5 files/s, 00:00:20 left"; pace and time left only
// once they are known.
std::string ProgressText(const ProgressFigures& figures);

// Shows the conversion worker's progress (gProgress) as `show` says.
class ProgressLine {
 public:
  // Lines come every `intervalMs` from the start (time 0 of the clock given to Update).
  ProgressLine(ProgressShow show, int32_t total, int64_t intervalMs)
      : show_(show), total_(total), intervalMs_(intervalMs), nextLineMs_(intervalMs) {}

  // How often Update should be called: the pace is measured at every call, whatever shows.
  static constexpr int64_t kMeasureMs = 500;

  // Measures the progress at `nowMs` (a steady clock, from the start of the conversion) and
  // shows it: in place when it changed, as a line when the interval has passed.
  void Update(int64_t nowMs);
  // The run has ended: an in-place line is cleared, lines get a last one with the totals.
  void End(int64_t nowMs);

 private:
  ProgressFigures Measure(int64_t nowMs);

  ProgressShow show_;
  int32_t total_;
  int64_t intervalMs_;
  int64_t nextLineMs_;
  RemainingEstimate estimate_;
  std::string shown_;
};

}  // namespace rk
