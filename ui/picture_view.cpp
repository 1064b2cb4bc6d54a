#include "ui/picture_view.h"

#include <QPainter>
#include <QPixmap>
#include <algorithm>

namespace rk {

namespace {

// Light and mid grey squares of 8 pixels, the usual mark of transparency.
const QBrush& Checkerboard() {
  static const QBrush brush = [] {
    QPixmap tile(16, 16);
    tile.fill(QColor(0xff, 0xff, 0xff));
    QPainter painter(&tile);
    painter.fillRect(0, 0, 8, 8, QColor(0xcc, 0xcc, 0xcc));
    painter.fillRect(8, 8, 8, 8, QColor(0xcc, 0xcc, 0xcc));
    return QBrush(tile);
  }();
  return brush;
}

}  // namespace

// Paints the picture into its own rectangle: scaled into it in fit mode, at one picture pixel a
// device pixel in 1:1 mode (where the canvas has the picture's size).
class PictureView::Canvas : public QWidget {
 public:
  explicit Canvas(PictureView& view) : QWidget(&view), view_(view) {}
  QString emptyText;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QImage& image = view_.image_;
    if (image.isNull()) {
      painter.setPen(palette().color(QPalette::PlaceholderText));
      painter.drawText(rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap,
                       emptyText);
      return;
    }
    const qreal ratio = devicePixelRatioF();
    QRectF target;
    if (view_.oneToOne_) {
      target = QRectF(0, 0, image.width() / ratio, image.height() / ratio);
    } else {
      const QSizeF room = size();
      QSizeF shown = QSizeF(image.size()).scaled(room, Qt::KeepAspectRatio);
      target = QRectF(
          QPointF((room.width() - shown.width()) / 2, (room.height() - shown.height()) / 2), shown);
      // A picture made larger keeps square pixels; one made smaller is smoothed.
      painter.setRenderHint(QPainter::SmoothPixmapTransform, shown.width() * ratio < image.width());
    }
    painter.fillRect(target, Checkerboard());
    painter.drawImage(target, image);
  }

 private:
  PictureView& view_;
};

PictureView::PictureView(QWidget* parent) : QScrollArea(parent) {
  canvas_ = new Canvas(*this);
  setWidget(canvas_);
  setAlignment(Qt::AlignCenter);
  setFrameShape(QFrame::StyledPanel);
  ApplyScale();
}

void PictureView::SetPicture(const QImage& image, const QString& emptyText) {
  image_ = image;
  canvas_->emptyText = emptyText;
  ApplyScale();
  canvas_->update();
}

void PictureView::SetOneToOne(bool oneToOne) {
  oneToOne_ = oneToOne;
  ApplyScale();
  canvas_->update();
}

void PictureView::ApplyScale() {
  const bool scrolled = oneToOne_ && !image_.isNull();
  setWidgetResizable(!scrolled);
  if (scrolled) {
    const qreal ratio = devicePixelRatioF();
    canvas_->resize(std::max(1, qRound(image_.width() / ratio)),
                    std::max(1, qRound(image_.height() / ratio)));
  }
}

}  // namespace rk
