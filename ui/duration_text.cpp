#include "ui/duration_text.h"

#include <cstdio>

namespace rk {

std::string FormatDuration(int64_t milliseconds) {
  const int64_t seconds = milliseconds >= 1000 ? milliseconds / 1000 : 0;
  const int64_t days = seconds / 86400;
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

QString ShortenMiddle(const QString& text, int budget) {
  if (text.isEmpty() || text.size() <= budget) return text;
  const qsizetype keep = budget > 3 ? (budget - 3) / 2 : 0;
  qsizetype head = keep;
  qsizetype tail = text.size() - keep;
  // Cut between characters, never inside a pair of surrogates.
  if (head > 0 && text.at(head - 1).isHighSurrogate()) --head;
  if (tail < text.size() && text.at(tail).isLowSurrogate()) ++tail;
  return text.left(head) + QStringLiteral("...") + text.mid(tail);
}

}  // namespace rk
