/*
 * Trims widths and heights so that a framed control's far border lands on a whole device pixel;
 * SetFramedGeometry measures from the window's origin and passes the trimmed lengths to
 * setGeometry.
 */
#include "ui/pixel_edges.h"

#include <QPoint>
#include <QRect>
#include <QWidget>
#include <cmath>

namespace rk {

namespace {

// Pixel lengths tried below the asked one: at 1.25 one in four lengths lands whole.
constexpr int kMostCut = 3;

bool Whole(qreal value) { return std::abs(value - std::round(value)) < 0.01; }

}  // namespace

int WholePixelLength(int start, int length, qreal ratio) {
  if (!Whole(start * ratio)) return length;
  // At a ratio of 1.25, start 0 and length 10: cut 0 tests 9 × 1.25 = 11.25, and cut 1 tests 8 ×
  // 1.25 = 10, so 9 is returned.
  for (int cut = 0; cut <= kMostCut && length - cut > 1; ++cut) {
    if (Whole((start + length - cut - 1) * ratio)) return length - cut;
  }
  return length;
}

void SetFramedGeometry(QWidget& control, const QRect& place) {
  QPoint origin = place.topLeft();
  if (QWidget* parent = control.parentWidget(); parent != nullptr) {
    origin = parent->mapTo(control.window(), origin);
  }
  const qreal ratio = control.devicePixelRatioF();
  control.setGeometry(place.x(), place.y(), WholePixelLength(origin.x(), place.width(), ratio),
                      WholePixelLength(origin.y(), place.height(), ratio));
}

}  // namespace rk
