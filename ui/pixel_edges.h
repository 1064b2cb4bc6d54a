#pragma once

#include <QtGlobal>

class QRect;
class QWidget;

namespace rk {

// At a fractional scale (1.5) a framed control whose far border falls between two device pixels
// loses that line: the control's inside is painted over it. These keep the far borders of a
// control on whole device pixels by taking a pixel or two off its width or height.

// The length (width or height) for a control that starts at `start` (in its window's
// coordinates) and should span `length`: the largest length up to `length` whose last pixel
// falls on a whole device pixel at `ratio`; `length` itself when none within 3 pixels does
// (also when `start` itself falls between device pixels).
int WholePixelLength(int start, int length, qreal ratio);

// Places `control` at `place` (in its parent's coordinates), its width and height made whole
// pixel lengths for the screen it is on.
void SetFramedGeometry(QWidget& control, const QRect& place);

}  // namespace rk
