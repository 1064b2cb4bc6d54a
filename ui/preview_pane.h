#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "ui/preview_runner.h"

class QButtonGroup;
class QLabel;
class QTimer;

namespace rk {

class PictureView;

// How the pane shows the two pictures.
enum PreviewLayout : int { kSideBySide = 0, kOriginalOnly = 1, kResultOnly = 2 };

// The preview beside the file table: the selected file as it is (Original) and as the current
// settings will write it (Result), side by side or one at a time, fitted or 1:1, with the
// result's size, depth and encoded size and what the file loses under them. The result is the
// written file read back, made by a helper process running the real conversion, so it is exactly
// what a batch writes. Requests follow the selection and the settings after a short pause; a
// stale one is ended; the window never waits.
class PreviewPane : public QWidget {
  Q_OBJECT

 public:
  // `batchFor` gives the batch as it stands for an output format (the settings and the batch
  // fields a conversion would use). `helperProgram` is this program's executable.
  PreviewPane(std::string helperProgram,
              std::function<BatchMessage(const std::string& extension)> batchFor,
              QWidget* parent = nullptr);

  // The file to preview; nothing: no file selected. Made after a short pause, so that moving
  // through the list requests only the file it stops at.
  void Show(std::optional<PreviewTarget> target);
  // The settings may have changed: the preview is made again when the batch differs.
  void SettingsChanged();

  void SetLayout(PreviewLayout layout);
  PreviewLayout Layout() const { return layout_; }
  void SetOneToOne(bool oneToOne);

  // For tests and the window: the pictures shown, the text under them, and whether a request
  // runs.
  const QImage& OriginalPicture() const;
  const QImage& ResultPicture() const;
  QString FactsText() const;
  bool Busy() const;

 signals:
  // A preview was shown (also a failed one).
  void Updated();
  // The user chose another layout.
  void LayoutChosen(int layout);

 private:
  void Start();
  void Present(const PreviewShown& shown);
  void ApplyLayout();
  void ShowFacts(const PreviewShown& shown);

  PreviewRunner* runner_ = nullptr;
  std::function<BatchMessage(const std::string&)> batchFor_;
  QTimer* pause_ = nullptr;
  std::optional<PreviewTarget> wanted_;
  // The request last started, and its batch, to tell whether settings changed.
  std::optional<PreviewTarget> started_;
  std::string startedBatch_;
  PreviewLayout layout_ = kSideBySide;
  bool oneToOne_ = false;
  QButtonGroup* layoutButtons_ = nullptr;
  QButtonGroup* scaleButtons_ = nullptr;
  QLabel* originalTitle_ = nullptr;
  QLabel* resultTitle_ = nullptr;
  PictureView* original_ = nullptr;
  PictureView* result_ = nullptr;
  QLabel* facts_ = nullptr;
  QWidget* originalColumn_ = nullptr;
  QWidget* resultColumn_ = nullptr;
};

}  // namespace rk
