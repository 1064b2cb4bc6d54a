#pragma once

#include <QDialog>
#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

class QProgressBar;
class QTimer;

namespace rk {

// The tasks run on a worker thread behind a small progress window.
enum class ProgressTaskKind { kFolderImport, kListImport, kExport };

// Texts of a task, as `Dialog` and `Msg` keys of the string table.
struct ProgressTaskRow {
  ProgressTaskKind kind;
  const char* titleKey;          // Dialog
  const char* breakQuestionKey;  // Msg
  const char* finishedKey;       // Msg, %s1% = the result count
  const char* stoppedKey;        // Msg
};

const ProgressTaskRow& ProgressTaskTexts(ProgressTaskKind kind);

// How a task ended.
struct ProgressTaskOutcome {
  bool stopped = false;  // the user answered Yes to the break question
  bool failed = false;   // the worker reported a failure (an unreadable list, an unwritable export)
  int32_t resultCount = 0;
};

// The body of a task; runs on the worker thread, reports through gProgress, and returns false
// when the task failed as a whole.
using ProgressWorker = std::function<bool()>;

// Runs `worker` behind a window-modal progress window owned by `owner`: a bar up to `maximum`
// that follows gProgress.currentNumber on a 15-ms poll, the break question on the close box or
// Escape (the worker paused meanwhile), then the status text on `status` and the full bar for
// 0.7 s. Closing `owner` meanwhile (the end of the session) stops the task as Yes would, without
// a question; `owner` closes once the worker has ended. `poll` runs on each poll and once after the
// worker has ended. The result count is left as the caller set it; the worker adds to it.
ProgressTaskOutcome RunProgressTask(QWidget* owner, ProgressTaskKind kind, int maximum,
                                    ProgressWorker worker,
                                    const std::function<void(const QString&)>& status,
                                    const std::function<void()>& poll);

// True while a task's worker thread may run (from its start until it has been joined).
bool ProgressTaskActive();

// The progress window itself; RunProgressTask is its one user.
class ProgressWindow : public QDialog {
  Q_OBJECT

 public:
  ProgressWindow(QWidget* owner, ProgressTaskKind kind, int maximum, ProgressWorker worker,
                 std::function<void(const QString&)> status, std::function<void()> poll);
  ~ProgressWindow() override;

  ProgressTaskOutcome outcome() const { return outcome_; }
  QProgressBar* bar() const { return bar_; }

 public slots:
  void reject() override;  // Escape: the same as the close box

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Poll();
  void AskToBreak();
  void StopForEnd();
  void Finish();

  const ProgressTaskRow& row_;
  QProgressBar* bar_ = nullptr;
  QTimer* timer_ = nullptr;
  ProgressWorker worker_;
  std::function<void(const QString&)> status_;
  std::function<void()> poll_;
  std::thread thread_;
  std::atomic<bool> workerDone_{false};
  std::atomic<bool> workerFailed_{false};
  bool started_ = false;
  bool asking_ = false;
  bool finishing_ = false;
  bool closeWhenEnded_ = false;  // the main window is closing: no question, no final bar
  int shown_ = 0;
  ProgressTaskOutcome outcome_;
};

}  // namespace rk
