#include "ui/progress_task.h"

#include <QCloseEvent>
#include <QMessageBox>
#include <QProgressBar>
#include <QTimer>
#include <string>
#include <system_error>

#include "batch/progress_state.h"
#include "i18n/string_table.h"
#include "ui/message_boxes.h"

namespace rk {

namespace {

constexpr int kPollMilliseconds = 15;
constexpr int kFinalBarMilliseconds = 700;

// clang-format off
constexpr ProgressTaskRow kProgressTasks[] = {
    // kind                            title              break question      finished            stopped
    {ProgressTaskKind::kFolderImport, "Import Progress", "Ask break import", "Import complete", "Import is not complete"},
    {ProgressTaskKind::kListImport,   "Import Progress", "Ask break import", "Import complete", "Import is not complete"},
    {ProgressTaskKind::kExport,       "Export Progress", "Ask break export", "Export complete", "Export is not complete"},
};
// clang-format on

std::atomic<bool> gTaskActive{false};

QString Text(const char* group, const char* key) {
  return QString::fromStdString(LookupText(group, key));
}

}  // namespace

const ProgressTaskRow& ProgressTaskTexts(ProgressTaskKind kind) {
  for (const ProgressTaskRow& row : kProgressTasks) {
    if (row.kind == kind) return row;
  }
  return kProgressTasks[0];
}

bool ProgressTaskActive() { return gTaskActive; }

ProgressWindow::ProgressWindow(QWidget* owner, ProgressTaskKind kind, int maximum,
                               ProgressWorker worker, std::function<void(const QString&)> status,
                               std::function<void()> poll)
    : QDialog(owner),
      row_(ProgressTaskTexts(kind)),
      worker_(std::move(worker)),
      status_(std::move(status)),
      poll_(std::move(poll)) {
  setWindowTitle(Text("Dialog", row_.titleKey));
  setWindowModality(Qt::WindowModal);
  setFixedSize(300, 40);
  bar_ = new QProgressBar(this);
  bar_->setGeometry(10, 10, 280, 20);
  bar_->setTextVisible(false);
  bar_->setRange(0, std::max(1, maximum));
  bar_->setValue(0);
  timer_ = new QTimer(this);
  timer_->setInterval(kPollMilliseconds);
  connect(timer_, &QTimer::timeout, this, &ProgressWindow::Poll);
  if (owner != nullptr) owner->installEventFilter(this);
}

ProgressWindow::~ProgressWindow() {
  // Only reached with the worker still running when the window is torn down unexpectedly: stop
  // it and wait, so that it never outlives what it reports to.
  if (thread_.joinable()) {
    gProgress.paused = false;
    gProgress.running = false;
    thread_.join();
  }
  gTaskActive = false;
}

void ProgressWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (started_) return;
  started_ = true;
  {
    std::lock_guard<std::mutex> lock(gProgress.mutex);
    gProgress.currentNumber = 0;
    gProgress.currentText.clear();
  }
  gProgress.paused = false;
  gProgress.running = true;
  gTaskActive = true;
  auto body = [this] {
    const bool ok = worker_();
    workerFailed_ = !ok;
    workerDone_ = true;
  };
  try {
    thread_ = std::thread(body);
  } catch (const std::system_error&) {
    // No thread to be had (a process limit): do the task here; the window stalls while it runs,
    // then ends as after any task.
    body();
  }
  timer_->start();
}

void ProgressWindow::Poll() {
  if (asking_ || finishing_) return;
  if (!workerDone_) {
    const int current = PollProgress().currentNumber;
    if (current > shown_) {
      shown_ = current;
      bar_->setValue(std::min(current, bar_->maximum()));
    }
    if (poll_) poll_();
    return;
  }
  Finish();
}

void ProgressWindow::Finish() {
  finishing_ = true;
  timer_->stop();
  if (thread_.joinable()) thread_.join();
  gTaskActive = false;
  if (poll_) poll_();
  outcome_.failed = workerFailed_;
  outcome_.resultCount = ResultCount();
  // A stopped or failed task reports only that, never a count.
  if (outcome_.stopped || outcome_.failed) {
    status_(Text("Msg", row_.stoppedKey));
  } else {
    status_(QString::fromStdString(
        FormatText(LookupText("Msg", row_.finishedKey), std::to_string(outcome_.resultCount))));
  }
  bar_->setValue(bar_->maximum());
  if (closeWhenEnded_) {
    QDialog::done(QDialog::Accepted);
    // The main window's close was held back while the worker ran; it goes now, once the command
    // that ran the task has returned.
    if (QWidget* owner = parentWidget(); owner != nullptr) {
      QTimer::singleShot(0, owner, [owner] { owner->close(); });
    }
    return;
  }
  // The full bar stays in sight for a moment; the event loop runs on meanwhile.
  QTimer::singleShot(kFinalBarMilliseconds, this, [this] { QDialog::done(QDialog::Accepted); });
}

void ProgressWindow::AskToBreak() {
  if (asking_ || finishing_ || !thread_.joinable()) return;
  asking_ = true;
  // The worker waits between items, outside its locked section, while the question is open.
  gProgress.paused = true;
  const bool stop = AskWarning(LookupText("Msg", row_.breakQuestionKey));
  // A worker that ended while the question was open has done the whole task: a late Yes stops
  // nothing, and the result says complete.
  const bool stopsWork = stop && !workerDone_;
  if (stopsWork) {
    std::lock_guard<std::mutex> lock(gProgress.mutex);
    gProgress.running = false;
  }
  gProgress.paused = false;
  // The end of the session may have stopped the task while the question was open (and answered
  // it as No): that stop holds.
  outcome_.stopped = outcome_.stopped || stopsWork;
  asking_ = false;
}

void ProgressWindow::StopForEnd() {
  closeWhenEnded_ = true;
  if (workerDone_) return;
  outcome_.stopped = true;
  {
    std::lock_guard<std::mutex> lock(gProgress.mutex);
    gProgress.running = false;
  }
  gProgress.paused = false;
}

void ProgressWindow::reject() {
  if (!closeWhenEnded_) AskToBreak();
}

void ProgressWindow::closeEvent(QCloseEvent* event) {
  // The window closes only when the task has ended; after the end of the session has stopped
  // the task there is nothing left to ask.
  event->ignore();
  if (!closeWhenEnded_) AskToBreak();
}

bool ProgressWindow::eventFilter(QObject* watched, QEvent* event) {
  // The main window closing (the end of the session) stops the task as Yes would, without a
  // question. The main window stays until the worker has ended and then closes after this
  // window, which must never be left on its own.
  if (watched == parentWidget() && event->type() == QEvent::Close) {
    if (finishing_ && !closeWhenEnded_) {
      // Only the final bar was left to show.
      QDialog::done(QDialog::Accepted);
    } else if (started_ && !finishing_) {
      StopForEnd();
      event->ignore();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

ProgressTaskOutcome RunProgressTask(QWidget* owner, ProgressTaskKind kind, int maximum,
                                    ProgressWorker worker,
                                    const std::function<void(const QString&)>& status,
                                    const std::function<void()>& poll) {
  ProgressWindow window(owner, kind, maximum, std::move(worker), status, poll);
  window.exec();
  if (owner != nullptr) owner->activateWindow();
  return window.outcome();
}

}  // namespace rk
