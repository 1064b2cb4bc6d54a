#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

#include "ui/duration_text.h"

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;

namespace rk {

class BatchRun;
struct ProgressSnapshot;

// How a conversion ended, as its progress window reports it.
struct ConversionOutcome {
  bool stopped = false;    // the user answered Yes to the break question
  int32_t converted = 0;   // files written
  int32_t skipped = 0;     // files whose existing output the output policy kept
  int32_t total = 0;       // files queued
  int32_t lastNumber = 0;  // number of the last file taken
};

// The progress window of a conversion: the current file, the remaining time (from the pace
// measured so far) with the files per second, and a bar while the batch runs, the break question
// on its close box or Escape, and the outcome with every file that failed once it has ended.
// Skipped files are counted on a line of their own in place of the remaining time; they are neither
// failures nor a reason to call the batch stopped. It starts the batch's worker when shown and
// watches it on a 15-ms poll that never waits for the worker; the worker never waits for the
// window.
class ConversionProgressDialog : public QDialog {
  Q_OBJECT

 public:
  // `status` shows a text in the main window's status bar.
  ConversionProgressDialog(QWidget* owner, BatchRun& batch, int32_t total,
                           std::function<void(const QString&)> status);
  ~ConversionProgressDialog() override;

  const ConversionOutcome& outcome() const { return outcome_; }
  bool ended() const { return ended_; }
  // Width in pixels of an average character of the name text, and how many fit in it.
  int averageCharWidth() const { return averageWidth_; }
  int budget() const { return budget_; }

  QLabel* nameText() const { return name_; }
  QLabel* timeText() const { return time_; }
  // "Files skipped: n" in the time text's place; null until a batch ended with skipped files.
  QLabel* skippedText() const { return skipped_; }
  QProgressBar* bar() const { return bar_; }
  QPushButton* okButton() const { return ok_; }
  // The files that failed, one "path: reason" line each; null until a batch ended with failures.
  QPlainTextEdit* failureList() const { return failures_; }

 public slots:
  void reject() override;  // Escape: the same as the close box

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Poll();
  void ShowProgress(const ProgressSnapshot& progress);
  void Finish();
  void AskToBreak();
  // Stops the batch as Yes would, and closes this window and the main window once it has ended.
  void StopForEnd();
  void ShowSkipped();
  void ListFailures();
  void LayOutFailures();

  BatchRun& batch_;
  const int32_t total_;
  std::function<void(const QString&)> status_;
  QLabel* name_ = nullptr;
  QLabel* time_ = nullptr;
  QLabel* skipped_ = nullptr;
  QProgressBar* bar_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPlainTextEdit* failures_ = nullptr;
  QTimer* timer_ = nullptr;
  int averageWidth_ = 7;
  int budget_ = 40;
  int32_t shown_ = 0;
  bool started_ = false;
  bool asking_ = false;
  bool ended_ = false;
  bool closeWhenEnded_ = false;  // the main window was closed while the batch ran
  ConversionOutcome outcome_;
  QElapsedTimer clock_;         // runs from the start of the batch
  RemainingEstimate estimate_;  // the remaining time from the pace so far
  std::vector<int64_t> sizes_;  // running sums of the queued files' sizes; empty below 5 files
};

// The files the last batch failed, one "path: reason" line each; empty when none failed.
QString FailureLines();

// "Converted N of M — K failed, S skipped" for a batch that ended as `outcome` says.
QString BatchResultText(const ConversionOutcome& outcome);

// Shows the files the last batch failed, with their reasons, in a window over `owner` until it
// is closed; nothing when none failed.
void ShowFailureList(QWidget* owner);

// Runs the progress window of `batch` over `owner` until it is closed, `total` being the number
// of queued files; returns how the batch ended.
ConversionOutcome ConversionProgressWindow(QWidget* owner, BatchRun& batch, int32_t total,
                                           const std::function<void(const QString&)>& status);

}  // namespace rk
