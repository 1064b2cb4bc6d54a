// The progress of a console run: where it shows, what its line says and when a line is printed.

#include "app/progress_line.h"

#include <gtest/gtest.h>

#include <string>

#include "batch/progress_state.h"

namespace rk {
namespace {

TEST(ProgressLine, ShowsWhereTheRunAndTheTerminalAllow) {
  struct Case {
    bool quiet, debug, intervalAsked, onTerminal;
    ProgressShow want;
  };
  // clang-format off
  const Case cases[] = {
      {false, false, false, true,  ProgressShow::kInPlace},
      {true,  false, false, true,  ProgressShow::kNone},     // quiet keeps its silence...
      {true,  false, true,  true,  ProgressShow::kInPlace},  // ...unless an interval is asked
      {false, true,  false, true,  ProgressShow::kNone},     // debug lines would run through it
      {false, true,  true,  true,  ProgressShow::kLines},
      {false, false, false, false, ProgressShow::kNone},     // a log gets lines only when asked
      {true,  false, true,  false, ProgressShow::kLines},
      {false, true,  true,  false, ProgressShow::kLines},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseProgressShow(c.quiet, c.debug, c.intervalAsked, c.onTerminal), c.want)
        << c.quiet << c.debug << c.intervalAsked << c.onTerminal;
  }
}

TEST(ProgressLine, TellsPaceAndTimeLeftOnceKnown) {
  ProgressFigures figures;
  figures.finished = 2;
  figures.total = 302;
  EXPECT_EQ(ProgressText(figures), "Progress: 2 of 302 files, 0 failed");
  figures.finished = 47;
  figures.failed = 2;
  figures.filesPerSecond = 2.5;
  figures.leftMs = 20400;
  EXPECT_EQ(ProgressText(figures),
            "Progress: 47 of 302 files, 2 failed, 2.5 files/s, 00:00:20 left");
}

// Lines come at the interval's marks however often the progress is measured, and the end
// always prints the totals.
TEST(ProgressLine, PrintsALineAtEachMarkAndTheTotalsAtTheEnd) {
  gProgress.filesFinished = 0;
  gProgress.filesFailed = 0;
  ProgressLine line(ProgressShow::kLines, 10, 1000);
  testing::internal::CaptureStderr();
  // One file every 400 ms from the start: 2.5 files a second.
  for (int64_t now = 0; now <= 2600; now += 200) {
    gProgress.filesFinished = static_cast<int32_t>(now / 400);
    line.Update(now);
  }
  gProgress.filesFinished = 10;
  gProgress.filesFailed = 1;
  line.End(2700);
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(printed.substr(0, printed.find("\n", printed.find("\n") + 1) + 1),
            "Progress: 2 of 10 files, 0 failed\n"
            "Progress: 5 of 10 files, 0 failed, 2.5 files/s, 00:00:02 left\n")
      << printed;
  EXPECT_NE(printed.find("\nProgress: 10 of 10 files, 1 failed, "), std::string::npos) << printed;
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 3) << printed;
  gProgress.filesFinished = 0;
  gProgress.filesFailed = 0;
}

}  // namespace
}  // namespace rk
