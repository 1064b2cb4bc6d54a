/*
 * Turns the worker's shared counters (gProgress) into one progress text on standard error and
 * decides when to show it. ChooseProgressShow picks the style once. ProgressLine then gets Update
 * calls on the caller's clock, and each one measures first, so the pace estimate keeps learning
 * between printed lines. End comes last: it clears an in-place line or forces a final line with
 * the totals.
 */
#include "app/progress_line.h"

#include <algorithm>
#include <cstdio>

#include "app/console_output.h"
#include "batch/progress_state.h"

namespace rk {

ProgressShow ChooseProgressShow(bool quiet, bool debug, bool intervalAsked, bool onTerminal) {
  // With an interval asked, debug or no terminal turns in-place into plain lines; without one,
  // quiet, debug or no terminal shows nothing.
  if (intervalAsked) return onTerminal && !debug ? ProgressShow::kInPlace : ProgressShow::kLines;
  return onTerminal && !quiet && !debug ? ProgressShow::kInPlace : ProgressShow::kNone;
}

std::string ProgressText(const ProgressFigures& figures) {
  std::string text = "Progress: " + std::to_string(figures.finished) + " of " +
                     std::to_string(figures.total) + " files, " + std::to_string(figures.failed) +
                     " failed";
  if (figures.filesPerSecond > 0) text += ", " + RateText(figures.filesPerSecond) + " files/s";
  if (figures.leftMs >= 0) text += ", " + FormatDuration(figures.leftMs) + " left";
  return text;
}

ProgressFigures ProgressLine::Measure(int64_t nowMs) {
  ProgressFigures figures;
  figures.total = total_;
  // Clamped into 0..total so the line never shows more files done than the run holds.
  figures.finished = std::clamp(gProgress.filesFinished.load(), 0, total_);
  figures.failed = gProgress.filesFailed.load();
  figures.leftMs = UpdateRemaining(estimate_, nowMs, figures.finished, total_, 0, 0);
  figures.filesPerSecond = FilesPerSecond(estimate_);
  return figures;
}

void ProgressLine::Update(int64_t nowMs) {
  if (show_ == ProgressShow::kNone) return;
  const std::string text = ProgressText(Measure(nowMs));
  if (show_ == ProgressShow::kLines) {
    if (nowMs < nextLineMs_) return;
    // With a 1000 ms interval and the mark at 1000, a call at 3500 prints once and moves the mark
    // through 2000 and 3000 to 4000, so a late call never prints a burst; the max keeps a zero
    // interval from looping forever.
    PrintErrorLine(text);
    // The next line at the next mark after now, however late this one came.
    while (nextLineMs_ <= nowMs) nextLineMs_ += std::max<int64_t>(intervalMs_, 1);
  } else if (text != shown_) {
    // Back to the line's start, the new text, and the rest of the old one erased.
    std::fprintf(stderr, "\r%s\x1b[K", text.c_str());
    std::fflush(stderr);
  }
  shown_ = text;
}

void ProgressLine::End(int64_t nowMs) {
  if (show_ == ProgressShow::kInPlace && !shown_.empty()) {
    std::fputs("\r\x1b[K", stderr);
    std::fflush(stderr);
  } else if (show_ == ProgressShow::kLines) {
    // The totals, whenever the run ends.
    nextLineMs_ = nowMs;
    // The mark set to now passes the interval test, so the totals print even right after a regular
    // line.
    Update(nowMs);
  }
}

}  // namespace rk
