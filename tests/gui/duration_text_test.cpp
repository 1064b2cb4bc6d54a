#include "ui/duration_text.h"

#include <gtest/gtest.h>

#include <vector>

namespace rk {
namespace {

TEST(FormatDuration, WritesHoursMinutesSecondsAndDays) {
  struct Case {
    int64_t milliseconds;
    const char* want;
  };
  // clang-format off
  const Case cases[] = {
      {0,             "00:00:00"},
      {999,           "00:00:00"},
      {1000,          "00:00:01"},
      {59999,         "00:00:59"},
      {61000,         "00:01:01"},
      {3599000,       "00:59:59"},
      {3723000,       "01:02:03"},
      {86399000,      "23:59:59"},
      {86400000,      "1d:00:00:00"},
      {90061000,      "1d:01:01:01"},
      {1234567890000, "14288d:23:31:30"},
      {-5000,         "00:00:00"},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(FormatDuration(c.milliseconds), c.want) << c.milliseconds;
}

TEST(UpdateRemaining, EstimatesFromThePaceSinceTheFirstFileWasDone) {
  struct Step {
    int64_t now;
    int32_t done;
    int64_t bytesDone;
    int64_t want;  // -1: unknown
  };
  struct Case {
    const char* name;
    int32_t total;
    int64_t totalBytes;  // 0: sizes unknown
    std::vector<Step> steps;
  };
  const Case cases[] = {
      // A slow start (5 s to the first file) does not count; 100 ms a file after it does.
      {"steady pace after a slow start",
       20,
       0,
       {{0, 0, 0, -1}, {5000, 1, 0, -1}, {5100, 2, 0, -1}, {5200, 3, 0, -1}, {5300, 4, 0, 1600}}},
      // Files of one size: the bytes say what the files say.
      {"bytes agree with files", 10, 1000, {{1000, 1, 100, -1}, {1300, 4, 400, 600}}},
      // One large file left among small ones: the bytes weigh in (files say 100, bytes 900).
      {"a large file left", 5, 1300, {{0, 1, 100, -1}, {300, 4, 400, 500}}},
      // A pace that slows (23 250 ms left at the new one) moves the estimate a part of the way.
      {"smoothed", 100, 0, {{0, 1, 0, -1}, {300, 4, 0, 9600}, {1500, 7, 0, 13695}}},
      {"nothing left", 6, 0, {{0, 1, 0, -1}, {300, 4, 0, 200}, {500, 6, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RemainingEstimate estimate;
    for (const Step& step : c.steps) {
      const int64_t got =
          UpdateRemaining(estimate, step.now, step.done, c.total, step.bytesDone, c.totalBytes);
      EXPECT_NEAR(static_cast<double>(got), static_cast<double>(step.want), 1.0) << step.now;
    }
  }
}

TEST(FilesPerSecond, CountsTheFilesSinceTheFirstAndWritesOneDecimalBelowTen) {
  RemainingEstimate estimate;
  UpdateRemaining(estimate, 0, 1, 100, 0, 0);
  EXPECT_EQ(FilesPerSecond(estimate), 0);  // unknown yet
  UpdateRemaining(estimate, 2000, 6, 100, 0, 0);
  EXPECT_DOUBLE_EQ(FilesPerSecond(estimate), 2.5);
  EXPECT_EQ(RateText(2.5), "2.5");
  EXPECT_EQ(RateText(0.04), "0.0");
  EXPECT_EQ(RateText(9.96), "10");
  EXPECT_EQ(RateText(37.4), "37");
}

TEST(ShortenMiddle, KeepsTheEndsAroundThreeDots) {
  struct Case {
    const char* name;
    QString text;
    int budget;
    QString want;
  };
  const QString ten = QStringLiteral("0123456789");
  const Case cases[] = {
      {"empty", QString(), 5, QString()},
      {"exactly the budget", ten, 10, ten},
      {"one over, odd budget", ten, 9, QStringLiteral("012...789")},
      {"even budget", ten, 8, QStringLiteral("01...89")},
      {"small budget", ten, 4, QStringLiteral("...")},
      {"path", QStringLiteral("/home/user/textures/level1/wall.tga"), 20,
       QStringLiteral("/home/us...wall.tga")},
      // A character outside the basic plane is two UTF-16 units; it is never cut in half.
      {"surrogate pair at the cut", QStringLiteral("ab\U0001F600cdefghij"), 9,
       QStringLiteral("ab...hij")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShortenMiddle(c.text, c.budget), c.want) << c.name;
  }
}

}  // namespace
}  // namespace rk
