#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <cstdint>
#include <memory>
#include <string>

#include "batch/preview_helper.h"

class QProcess;
class QTimer;

namespace rk {

// The file a preview is made of, and how.
struct PreviewTarget {
  std::string inputPath;
  std::string inputSubfolder;  // the file's folder below the folder it was added from
  int32_t counter = 1;         // %n% of the file: its place in the queue, counted from 1
  std::string extension;       // the output format
  bool fullSize = false;       // pictures at full size (1:1) instead of scaled down for the pane

  bool operator==(const PreviewTarget&) const = default;
};

// A finished preview: both pictures (null when missing), what the helper said and, when the
// helper itself failed (crashed, timed out, gave a garbled answer), why.
struct PreviewShown {
  PreviewTarget target;
  QImage original;
  QImage result;
  PreviewAnswer answer;
  QString failure;
};

// The longest side of the pictures made for the pane; 1:1 asks for full size.
inline constexpr int32_t kPaneLargestSide = 2048;

// Makes previews in helper processes, one at a time: a new request ends the one running, whose
// answer is never shown. Never blocks the window: the helper is started and read through the
// event loop, its pictures are mapped, not read. Each request has a folder of its own in a
// temporary folder that lives as long as the runner; a folder goes as soon as its pictures are
// mapped or its helper ended.
class PreviewRunner : public QObject {
  Q_OBJECT

 public:
  // `helperProgram`: this program's executable. `batchMessage` is called for each request and
  // gives the batch as it stands (settings and batch fields for the target's format).
  PreviewRunner(std::string helperProgram, QObject* parent = nullptr);
  ~PreviewRunner() override;

  // Starts a preview of `target` with the batch `batchMessage` describes, ending any running.
  void Request(const PreviewTarget& target, const BatchMessage& batch);
  // Ends the running preview, if any, without an answer.
  void Cancel();
  bool Busy() const { return process_ != nullptr; }

 signals:
  void Finished(const rk::PreviewShown& shown);

 private:
  void OnFinished(QProcess* process, const QString& folder, const PreviewTarget& target,
                  bool crashed);

  std::string helperProgram_;
  std::unique_ptr<QTemporaryDir> root_;
  QProcess* process_ = nullptr;
  QTimer* timeout_ = nullptr;
  int64_t requests_ = 0;
  bool timedOut_ = false;
};

// The batch a conversion into `extension` would run now: every setting and the batch fields.
BatchMessage CurrentBatch(const std::string& extension);

// Maps a picture the helper left (see PreviewPicture) as an image; null with the reason in
// `problem` when the file is missing or not of the size it should have. The file may be removed
// afterwards: the image keeps its mapping.
QImage MapPreviewPicture(const PreviewPicture& picture, QString& problem);

}  // namespace rk
