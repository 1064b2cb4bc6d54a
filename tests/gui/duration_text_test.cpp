#include "ui/duration_text.h"

#include <gtest/gtest.h>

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
