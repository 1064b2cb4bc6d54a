#pragma once

#include <QString>

#include "batch/remaining_time.h"

namespace rk {

// `text` when it has at most `budget` characters; otherwise its first and last
// (budget - 3) / 2 characters around "...". A character made of two UTF-16 units is never cut.
QString ShortenMiddle(const QString& text, int budget);

}  // namespace rk
