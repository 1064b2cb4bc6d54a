#include "ui/duration_text.h"

namespace rk {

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
