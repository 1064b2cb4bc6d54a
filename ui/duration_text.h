#pragma once

#include <QString>
#include <cstdint>
#include <string>

namespace rk {

// `milliseconds` as "hh:mm:ss", with "<days>d:" in front from one day on: 61 000 gives
// "00:01:01", 90 061 000 gives "1d:01:01:01". Under a second is "00:00:00"; negative counts as 0.
std::string FormatDuration(int64_t milliseconds);

// `text` when it has at most `budget` characters; otherwise its first and last
// (budget - 3) / 2 characters around "...". A character made of two UTF-16 units is never cut.
QString ShortenMiddle(const QString& text, int budget);

}  // namespace rk
