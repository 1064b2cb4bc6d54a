#include "ui/conversion_progress_window.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

#include "batch/batch_run.h"
#include "batch/conversion_worker.h"
#include "batch/file_queue.h"
#include "batch/progress_state.h"
#include "i18n/string_table.h"
#include "ui/duration_text.h"
#include "ui/message_boxes.h"

namespace rk {

namespace {

constexpr int kPollMilliseconds = 15;
constexpr int kWidth = 300;
constexpr int kHeight = 130;
constexpr int kTextWidth = 280;
// Files below this count finish too soon for a remaining time to be worth showing.
constexpr int32_t kFilesForTimeLine = 5;
// The sample whose average character width estimates how much of a path fits the name text.
constexpr char kWidthSample[] = "abc123:\\-";
constexpr int kFallbackCharWidth = 7;
// The window after a batch with failures: larger and resizable, so long paths can be read.
constexpr int kFailureWidth = 560;
constexpr int kFailureHeight = 300;
constexpr int kFailureMinimumHeight = 230;

QString Text(const char* group, const char* key) {
  return QString::fromStdString(LookupText(group, key));
}

QString Count(int32_t number, int32_t total) {
  return QString::fromStdString(
      FormatText(LookupText("Msg", "Progress"), std::to_string(number), std::to_string(total)));
}

QString FilesSkipped(int32_t count) {
  return QString::fromStdString(
      FormatText(LookupText("Msg", "Files skipped"), std::to_string(count)));
}

QString TimeRemaining(const std::string& duration) {
  return QString::fromStdString(FormatText(LookupText("Dialog", "Time Remaining"), duration));
}

QString TimeRemainingAtRate(int64_t milliseconds, double filesPerSecond) {
  return QString::fromStdString(FormatText(LookupText("Dialog", "Time Remaining Rate"),
                                           FormatDuration(milliseconds), RateText(filesPerSecond)));
}

// The running sums of the queued files' sizes: entry n is the bytes of the first n files. A size
// that cannot be read counts as 0.
std::vector<int64_t> SizesSoFar() {
  std::vector<int64_t> sums{0};
  for (const QueuedFile& entry : gFileQueue.Entries()) {
    std::error_code error;
    const auto size = std::filesystem::file_size(entry.path, error);
    sums.push_back(sums.back() + (error ? 0 : static_cast<int64_t>(size)));
  }
  return sums;
}

// A read-only text of failure lines that wraps long paths and reasons at the window's width.
QPlainTextEdit* MakeFailureText(QWidget& parent, const QString& lines) {
  auto* text = new QPlainTextEdit(&parent);
  text->setObjectName("failureList");
  text->setReadOnly(true);
  text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  // A path has few spaces: it breaks anywhere rather than run out of sight.
  text->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  text->setPlainText(lines);
  return text;
}

}  // namespace

QString FailureLines() {
  QString lines;
  for (const FileOutcome& file : LastOutcomes()) {
    // A skipped file kept its existing output as asked: not a failure.
    if (file.converted || file.skipped) continue;
    if (!lines.isEmpty()) lines += QLatin1Char('\n');
    lines += QString::fromStdString(file.inputPath) + QStringLiteral(": ") +
             QString::fromStdString(file.reason);
  }
  return lines;
}

QString BatchResultText(const ConversionOutcome& outcome) {
  int32_t failed = 0;
  for (const FileOutcome& file : LastOutcomes()) failed += !file.converted && !file.skipped;
  return QString::fromStdString(FormatText(
      LookupText("Msg", "Batch Result"), std::to_string(outcome.converted),
      std::to_string(outcome.total), std::to_string(failed), std::to_string(outcome.skipped)));
}

void ShowFailureList(QWidget* owner) {
  const QString lines = FailureLines();
  if (lines.isEmpty()) return;
  QDialog window(owner);
  window.setObjectName("failureWindow");
  window.setWindowTitle(Text("Msg", "Failed Files"));
  QPlainTextEdit* text = MakeFailureText(window, lines);
  auto* ok = new QPushButton(Text("Dialog", "OK"), &window);
  ok->setDefault(true);
  QObject::connect(ok, &QPushButton::clicked, &window, &QDialog::accept);
  auto* layout = new QVBoxLayout(&window);
  layout->addWidget(text);
  layout->addWidget(ok, 0, Qt::AlignHCenter);
  window.resize(kFailureWidth, kFailureHeight);
  window.exec();
}

ConversionProgressDialog::ConversionProgressDialog(QWidget* owner, BatchRun& batch, int32_t total,
                                                   std::function<void(const QString&)> status)
    : QDialog(owner), batch_(batch), total_(total), status_(std::move(status)) {
  setObjectName("conversionProgress");
  setWindowTitle(Text("Dialog", "Convert Progress"));
  setWindowModality(Qt::WindowModal);
  setFixedSize(kWidth, kHeight);

  name_ = new QLabel(this);
  name_->setObjectName("nameText");
  name_->setGeometry(10, 13, kTextWidth, 20);
  name_->setTextFormat(Qt::PlainText);  // a file name is never markup
  time_ = new QLabel(TimeRemaining(LookupText("Dialog", "Time Unknown")), this);
  time_->setObjectName("timeText");
  time_->setGeometry(10, 33, kTextWidth, 20);
  time_->setTextFormat(Qt::PlainText);
  bar_ = new QProgressBar(this);
  bar_->setGeometry(10, 60, kTextWidth, 20);
  bar_->setTextVisible(false);
  bar_->setRange(0, total_ + 1);
  bar_->setValue(0);
  ok_ = new QPushButton(Text("Dialog", "OK"), this);
  ok_->setGeometry(110, 95, 80, 25);
  ok_->setEnabled(false);
  connect(ok_, &QPushButton::clicked, this, [this] {
    if (ended_) done(QDialog::Accepted);
  });
  if (total_ < kFilesForTimeLine) {
    time_->hide();
    bar_->move(10, 50);
  }

  const int sampleWidth = QFontMetrics(name_->font()).horizontalAdvance(QString(kWidthSample));
  averageWidth_ = sampleWidth / 9;
  if (averageWidth_ <= 0) averageWidth_ = kFallbackCharWidth;
  budget_ = kTextWidth / averageWidth_;

  timer_ = new QTimer(this);
  timer_->setInterval(kPollMilliseconds);
  connect(timer_, &QTimer::timeout, this, &ConversionProgressDialog::Poll);
  if (owner != nullptr) owner->installEventFilter(this);
}

ConversionProgressDialog::~ConversionProgressDialog() {
  if (parentWidget() != nullptr) parentWidget()->removeEventFilter(this);
}

void ConversionProgressDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (started_) return;
  started_ = true;
  outcome_.total = total_;
  if (total_ >= kFilesForTimeLine) sizes_ = SizesSoFar();
  clock_.start();
  batch_.StartConverting();
  timer_->start();
}

void ConversionProgressDialog::Poll() {
  if (asking_ || ended_) return;
  if (!batch_.ConvertingEnded()) {
    // The worker holds the lock only for a few copies; when it is busy, the next poll reads.
    ProgressSnapshot progress;
    if (TryPollProgress(progress)) ShowProgress(progress);
    return;
  }
  Finish();
}

void ConversionProgressDialog::ShowProgress(const ProgressSnapshot& progress) {
  const int32_t number = progress.currentNumber;
  if (number <= shown_) return;
  setWindowTitle(Text("Dialog", "Convert Progress") + QLatin1Char(' ') + Count(number, total_));
  QString name = QString::fromStdString(progress.currentText);
  if (name.size() * averageWidth_ > kTextWidth) name = ShortenMiddle(name, budget_);
  name_->setText(name);
  if (total_ >= kFilesForTimeLine) {
    // The files before the one in work are done.
    const int32_t done = std::clamp(number - 1, 0, total_);
    const bool sized = sizes_.size() == static_cast<size_t>(total_) + 1;
    const int64_t left =
        UpdateRemaining(estimate_, clock_.elapsed(), done, total_,
                        sized ? sizes_[static_cast<size_t>(done)] : 0, sized ? sizes_.back() : 0);
    if (left >= 0) time_->setText(TimeRemainingAtRate(left, FilesPerSecond(estimate_)));
  }
  bar_->setValue(std::min(number, total_ + 1));
  shown_ = number;
}

void ConversionProgressDialog::Finish() {
  ended_ = true;
  timer_->stop();
  // The worker has ended, so nothing holds the lock: the last file it took, even one that
  // started and ended between two polls.
  const int32_t last = std::max(shown_, PollProgress().currentNumber);
  outcome_.lastNumber = last;
  outcome_.converted = batch_.FinishConverting();
  for (const FileOutcome& file : LastOutcomes()) {
    if (file.skipped) ++outcome_.skipped;
  }
  const QString count = Count(last, total_);
  if (outcome_.stopped) {
    const QString stopped = Text("Msg", "Conversion is not complete");
    status_(stopped);
    setWindowTitle(stopped + QLatin1Char(' ') + count);
    name_->setText(stopped);
    // Nothing remains to be done; an estimate left standing would mislead.
    time_->setText(TimeRemaining("00:00:00"));
  } else {
    // A skipped file has been dealt with as the policy asks: a batch whose files were all
    // converted or skipped is complete, even when nothing was written.
    const QString complete = Text("Msg", "Conversion complete");
    const QString converted = QString::fromStdString(
        FormatText(LookupText("Msg", "Files converted"), std::to_string(outcome_.converted),
                   std::to_string(total_)));
    status_(BatchResultText(outcome_));
    setWindowTitle(complete + QLatin1Char(' ') + count);
    name_->setText(converted);
    time_->setText(TimeRemaining("00:00:00"));
    bar_->setValue(total_ + 1);  // full: every file has been dealt with
    ShowSkipped();
  }
  ListFailures();
  ok_->setEnabled(true);
  ok_->setDefault(true);
  ok_->setFocus();
  if (closeWhenEnded_) {
    done(QDialog::Accepted);
    // The main window's close was held back while the batch ran; it goes now, once the command
    // that ran the batch has returned.
    if (QWidget* owner = parentWidget(); owner != nullptr) {
      QTimer::singleShot(0, owner, [owner] { owner->close(); });
    }
  }
}

void ConversionProgressDialog::ShowSkipped() {
  if (outcome_.skipped == 0) return;
  skipped_ = new QLabel(FilesSkipped(outcome_.skipped), this);
  skipped_->setObjectName("skippedText");
  skipped_->setTextFormat(Qt::PlainText);
  // The time line's place: with the batch over, the remaining time says nothing any more.
  skipped_->setGeometry(10, 33, time_->width(), 20);
  time_->hide();
  // Below five files the bar sat in the time line's place; it goes back below the line.
  bar_->move(10, 60);
  skipped_->show();
}

void ConversionProgressDialog::ListFailures() {
  const QString lines = FailureLines();
  if (lines.isEmpty()) return;
  failures_ = MakeFailureText(*this, lines);
  failures_->show();
  setMinimumSize(kWidth, kFailureMinimumHeight);
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  setSizeGripEnabled(true);
  resize(kFailureWidth, kFailureHeight);
  if (parentWidget() != nullptr) {
    // Centred over the main window again, and kept on its screen.
    QRect frame = geometry();
    frame.moveCenter(parentWidget()->window()->geometry().center());
    const QRect screen = parentWidget()->screen()->availableGeometry();
    const int left =
        std::max(screen.left(), std::min(frame.left(), screen.right() - frame.width()));
    const int top = std::max(screen.top(), std::min(frame.top(), screen.bottom() - frame.height()));
    move(left, top);
  }
  LayOutFailures();
}

void ConversionProgressDialog::LayOutFailures() {
  if (failures_ == nullptr) return;
  const int w = width();
  const int h = height();
  name_->resize(w - 20, name_->height());
  time_->resize(w - 20, time_->height());
  if (skipped_ != nullptr) skipped_->resize(w - 20, skipped_->height());
  bar_->resize(w - 20, bar_->height());
  const int top = bar_->y() + bar_->height() + 10;
  ok_->move((w - ok_->width()) / 2, h - ok_->height() - 10);
  failures_->setGeometry(10, top, w - 20, ok_->y() - 10 - top);
}

void ConversionProgressDialog::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  LayOutFailures();
}

void ConversionProgressDialog::AskToBreak() {
  if (asking_ || ended_ || !started_) return;
  asking_ = true;
  // The worker waits between files, outside its locked section, while the question is open;
  // nothing here takes the lock before the answer.
  SetPaused(true);
  const bool stop = AskWarning(LookupText("Msg", "Ask break conversion"));
  if (stop) RequestStop();  // before the worker goes on, so no further file starts
  SetPaused(false);
  // The end of the session may have stopped the batch while the question was open (and answered
  // it as No): that stop holds.
  outcome_.stopped = outcome_.stopped || stop;
  asking_ = false;
}

void ConversionProgressDialog::reject() {
  if (ended_) {
    done(QDialog::Rejected);
  } else if (!closeWhenEnded_) {
    AskToBreak();
  }
}

void ConversionProgressDialog::closeEvent(QCloseEvent* event) {
  if (ended_) {
    QDialog::closeEvent(event);
    return;
  }
  // While the batch runs the close box asks; the window closes only once it has ended. After
  // the end of the session has stopped the batch there is nothing left to ask.
  event->ignore();
  if (!closeWhenEnded_) AskToBreak();
}

void ConversionProgressDialog::StopForEnd() {
  outcome_.stopped = true;
  closeWhenEnded_ = true;
  RequestStop();
  SetPaused(false);
}

bool ConversionProgressDialog::eventFilter(QObject* watched, QEvent* event) {
  // The main window closing (the end of the session) stops the batch as Yes would, without a
  // question. The main window stays until the file in work is done and then closes with this
  // window: closing it at once would leave this window behind on its own, and the program would
  // start to quit under it.
  if (watched == parentWidget() && event->type() == QEvent::Close) {
    if (ended_) {
      done(QDialog::Accepted);
    } else if (started_) {
      StopForEnd();
      event->ignore();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

ConversionOutcome ConversionProgressWindow(QWidget* owner, BatchRun& batch, int32_t total,
                                           const std::function<void(const QString&)>& status) {
  ConversionProgressDialog window(owner, batch, total, status);
  window.exec();
  if (owner != nullptr) {
    owner->activateWindow();
    owner->setFocus();
  }
  return window.outcome();
}

}  // namespace rk
