#pragma once

#include <QImage>
#include <QScrollArea>

namespace rk {

// One picture of the preview: fitted into the view (made smaller, or larger with square
// pixels, keeping its proportions) or shown 1:1, one pixel of the picture on one pixel of the
// screen at any scale, with scroll bars. A checkerboard shows through transparent pixels.
class PictureView : public QScrollArea {
  Q_OBJECT

 public:
  explicit PictureView(QWidget* parent = nullptr);

  // Shows `image` (null: an empty view with `emptyText` in its middle).
  void SetPicture(const QImage& image, const QString& emptyText = {});
  void SetOneToOne(bool oneToOne);
  bool OneToOne() const { return oneToOne_; }
  const QImage& Picture() const { return image_; }

 private:
  class Canvas;
  void ApplyScale();

  Canvas* canvas_ = nullptr;
  QImage image_;
  bool oneToOne_ = false;
};

}  // namespace rk
