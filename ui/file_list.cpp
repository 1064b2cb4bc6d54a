/*
 * Joins the file table, its model, the output folder box and the status label into the list the
 * commands work on. Files queued on any thread arrive through the global gShowAddedFile hook, wait
 * under pendingMutex_, and reach the model on the GUI thread, either at once or by the poll timer.
 * Each appended batch of paths goes to the facts reader. The reader's callback starts a short
 * single-shot timer back on the GUI thread, whose TakeFacts applies the results. Model changes,
 * Delete and batch outcomes refresh the summary label and the status text, which a click can turn
 * into the failure list.
 */
#include "ui/file_list.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QShortcut>
#include <QThread>
#include <QTreeView>
#include <algorithm>

#include "base/path_util.h"
#include "batch/conversion_worker.h"
#include "batch/file_queue.h"
#include "batch/input_collection.h"
#include "engine/conversion_job.h"
#include "engine/pipeline.h"
#include "i18n/string_table.h"
#include "settings/app_settings.h"
#include "ui/command_tables.h"
#include "ui/conversion_progress_window.h"
#include "ui/icon_themes.h"
#include "ui/list_columns.h"
#include "ui/output_history.h"
#include "ui/progress_task.h"

namespace rk {

namespace {

// While rows come from another thread, the pending ones are flushed every 15 ms; the timer stops
// at the first flush that finds none.
constexpr int kPollMilliseconds = 15;
// The delay after the first waiting result, so that results read meanwhile are applied to the
// model together.
constexpr int kFactsMilliseconds = 40;

// The selected rows in list order.
std::vector<int> SelectedRows(const QTreeView& view) {
  std::vector<int> rows;
  for (const QModelIndex& index : view.selectionModel()->selectedRows()) {
    rows.push_back(index.row());
  }
  // The selection model lists rows in the order they were selected; Copy and the position
  // arithmetic in Delete need ascending order.
  std::sort(rows.begin(), rows.end());
  return rows;
}

// "12 files (3.4 MiB)", and after a batch " — 10 converted, 1 skipped, 1 failed" (the counts
// that are not 0; "0 converted" when all are).
QString SummaryText(const ListSummary& summary) {
  // An empty list shows no summary at all.
  if (summary.files == 0) return {};
  const std::string size = SizeText(summary.bytes);
  std::string text =
      summary.files == 1
          ? FormatText(LookupText("General", "One File Summary"), size)
          : FormatText(LookupText("General", "Files Summary"), std::to_string(summary.files), size);
  if (!summary.batchShown) return QString::fromStdString(text);
  std::string result;
  const auto add = [&result](const char* key, int64_t count) {
    if (count == 0) return;
    if (!result.empty()) result += ", ";
    result += FormatText(LookupText("General", key), std::to_string(count));
  };
  add("Batch Converted", summary.converted);
  add("Batch Skipped", summary.skipped);
  add("Batch Failed", summary.failed);
  // A batch whose counts are all 0 still says "0 converted", so that its result is visible.
  if (result.empty()) result = FormatText(LookupText("General", "Batch Converted"), "0");
  return QString::fromStdString(text + " \u2014 " + result);
}

}  // namespace

FileList::FileList(QWidget& window, QTreeView& view, FileListModel& model, QComboBox& folderBox,
                   std::function<void(int)> runCommand, std::function<void()> openChooser,
                   std::function<QMenu*()> popupMenu)
    : QObject(&window),
      window_(window),
      view_(view),
      model_(model),
      folderBox_(folderBox),
      runCommand_(std::move(runCommand)),
      openChooser_(std::move(openChooser)),
      popupMenu_(std::move(popupMenu)),
      reader_([this] {
        // Runs on the reading thread; the queued call moves the timer start onto this object's
        // thread, where its timers live.
        QMetaObject::invokeMethod(
            this,
            [this] {
              if (!factsTimer_.isActive()) factsTimer_.start();
            },
            Qt::QueuedConnection);
      }) {
  poll_.setInterval(kPollMilliseconds);
  connect(&poll_, &QTimer::timeout, this, &FileList::FlushAddedFiles);
  factsTimer_.setSingleShot(true);
  factsTimer_.setInterval(kFactsMilliseconds);
  connect(&factsTimer_, &QTimer::timeout, this, &FileList::TakeFacts);
  // Column widths start from the saved settings and are refitted soon after each change of
  // contents.
  columns_ = new ListColumns(view_, gSettings.window.listColumns);
  connect(&model_, &FileListModel::contentsChanged, this, [this] {
    ShowSummary();
    columns_->FitSoon();
  });
  // The viewport filter catches the double-click that opens the chooser and the context menu.
  view_.viewport()->installEventFilter(this);
  // A click on the status text shows the last batch's failures again while they stand.
  status_ = window_.findChild<QLabel*>("statusText");
  if (status_ != nullptr) status_->installEventFilter(this);
  // Delete removes the selected rows too, while the list has the focus.
  auto* deleteKey =
      new QShortcut(QKeySequence(Qt::Key_Delete), &view_, nullptr, nullptr, Qt::WidgetShortcut);
  connect(deleteKey, &QShortcut::activated, this, [this] { runCommand_(kCommandDelete); });
  FollowOutputFolderBox(folderBox_);
  // The hook points at this object until the destructor clears it.
  gShowAddedFile = [this](const std::string& path) { ShowAddedFile(path); };
}

FileList::~FileList() { gShowAddedFile = nullptr; }

void FileList::ShowAddedFile(const std::string& path) {
  // The caller has just queued the file and owns the queue meanwhile, so its entry may be read
  // here: the folder the file was found under makes the folder shown.
  std::string folder;
  const std::vector<QueuedFile>& entries = gFileQueue.Entries();
  // Only when the newest queue entry is this very path is its root used; otherwise no folder is
  // recorded.
  if (!entries.empty() && entries.back().path == path) {
    folder = RelativeSubfolder(path, entries.back().root);
    if (!folder.empty()) folder.pop_back();  // the trailing separator
  }
  bool wasEmpty = false;
  {
    std::lock_guard<std::mutex> lock(pendingMutex_);
    wasEmpty = pending_.empty();
    pending_.push_back({path, std::move(folder)});
  }
  // On the GUI thread the row goes in at once. From another thread only the first pending row
  // schedules the poll start, and later rows are taken by the same flush.
  if (QThread::currentThread() == thread()) {
    FlushAddedFiles();
  } else if (wasEmpty) {
    QMetaObject::invokeMethod(
        this, [this] { poll_.start(); }, Qt::QueuedConnection);
  }
}

void FileList::FlushAddedFiles() {
  std::vector<AddedFile> rows;
  {
    std::lock_guard<std::mutex> lock(pendingMutex_);
    rows.swap(pending_);
  }
  if (rows.empty()) {
    poll_.stop();
  } else {
    // While the folder box shows nothing (a new list), the first file of the batch picks the
    // output folder.
    if (folderBox_.currentText().isEmpty()) ChooseOutputFolderFor(rows.front().path);
    std::vector<std::string> paths;
    paths.reserve(rows.size());
    for (const AddedFile& row : rows) paths.push_back(row.path);
    model_.Append(std::move(rows));
    reader_.Read(std::move(paths), gPipelineOptions.limits);
  }
  // A folder chosen while a progress task ran is handed to the job only at a flush after the task
  // has ended.
  if (!deferredOutputFolder_.empty() && !ProgressTaskActive()) {
    gJob.outputFolder = deferredOutputFolder_;
    deferredOutputFolder_.clear();
  }
}

void FileList::TakeFacts() {
  const std::vector<FileFactsReader::Result> results = reader_.Take();
  if (!results.empty()) model_.ApplyFacts(results);
}

void FileList::ChooseOutputFolderFor(const std::string& path) {
  // Files found by a folder import share that import's base folder; a single file takes the folder
  // it lies in.
  const std::string folder = gInputBaseFolder.empty() ? FolderPart(path) : gInputBaseFolder;
  PushOutputFolder(folder);
  if (ProgressTaskActive()) {
    deferredOutputFolder_ = folder;
  } else {
    gJob.outputFolder = folder;
  }
  RefreshOutputFolderBox(folderBox_);
}

void FileList::Copy() {
  if (model_.rowCount() == 0) return;
  std::string text;
  for (const int row : SelectedRows(view_)) {
    text += model_.PathAt(row);
    text += '\n';
  }
  // Without a selection the clipboard is left untouched.
  if (text.empty()) return;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  while (!text.empty() && text.back() == '\r') text.pop_back();
  QApplication::clipboard()->setText(QString::fromStdString(text), QClipboard::Clipboard);
}

void FileList::Delete() {
  if (model_.rowCount() == 0) return;
  const std::vector<int> rows = SelectedRows(view_);
  // Where the first row after the removed ones comes to stand.
  int position = 0;
  if (!rows.empty()) {
    std::vector<std::string> paths;
    paths.reserve(rows.size());
    for (const int row : rows) paths.push_back(model_.PathAt(row));
    // Rows and queue entries go together: while a conversion keeps its queue, nothing goes.
    if (gFileQueue.Frozen()) return;
    gFileQueue.RemoveAll(paths);
    model_.RemoveRows(rows);
    // For removed rows 2, 3 and 4 this is 4 - 3 + 1 = 2, where old row 5 now stands. For removed
    // rows 1 and 4 it is 4 - 2 + 1 = 3, again old row 5.
    position = rows.back() - static_cast<int>(rows.size()) + 1;
    // What the status bar said of the list before (an import's count, a batch's result) is
    // no longer true of it.
    SetStatus(QString::fromStdString(LookupText("General", "Ready")));
  }
  const int count = model_.rowCount();
  // When the removed rows were the last ones, the new last row becomes current; an emptied list
  // gives -1 and no current row. With no selection the first row becomes current.
  if (position == count) --position;
  if (position >= 0) view_.setCurrentIndex(model_.index(position, 0));
}

void FileList::SelectAll() {
  if (model_.rowCount() == 0) return;
  view_.selectionModel()->clearCurrentIndex();
  view_.selectAll();
}

// Copy, Delete and Select All are handled by the list itself; every other command goes to the
// window's handler.
void FileList::RunListCommand(int command) {
  switch (command) {
    case kCommandCopy:
      Copy();
      break;
    case kCommandDelete:
      Delete();
      break;
    case kCommandSelectAll:
      SelectAll();
      break;
    default:
      runCommand_(command);
      break;
  }
}

void FileList::NewProject() {
  RefreshOutputFolderBox(folderBox_);
  ResetProjectState();
  {
    std::lock_guard<std::mutex> lock(pendingMutex_);
    // Cleared before the model, so that no flush afterwards brings back rows of the old list.
    pending_.clear();
  }
  deferredOutputFolder_.clear();
  // Also discards the facts of a file being read now, so none of the old files' results reach the
  // empty model.
  reader_.Forget();
  model_.Clear();
  // A blank box makes the next added file choose the output folder again (see FlushAddedFiles).
  folderBox_.setCurrentIndex(-1);
  SetStatus(QString::fromStdString(LookupText("General", "Ready")));
  view_.setFocus();
}

// emplace keeps an existing mark for a path, so a converted outcome never replaces a mark the
// caller passed in.
void FileList::MarkOutcomes(std::unordered_map<std::string, RowMark> marks, bool resultInStatus) {
  for (const FileOutcome& outcome : LastOutcomes()) {
    if (outcome.converted) {
      marks.emplace(outcome.inputPath, RowMark{RowMark::kConverted, outcome.outputPath});
    }
  }
  resultShown_ = true;
  countsInStatus_ = resultInStatus;
  model_.MarkOutcomes(marks);
  ShowSummary();
}

void FileList::SetStatus(const QString& text) {
  if (status_ != nullptr) status_->setText(text);
}

QString FileList::Status() const { return status_ != nullptr ? status_->text() : QString(); }

// The status text is clickable only while the batch's marks stand and at least one file failed.
bool FileList::FailuresShowable() const {
  const ListSummary summary = model_.Summary();
  return summary.batchShown && summary.failed > 0;
}

void FileList::ShowSummary() {
  const ListSummary summary = model_.Summary();
  if (auto* label = window_.findChild<QLabel*>("listSummary")) {
    ListSummary shown = summary;
    // The status text tells the batch's counts: the summary keeps to the files and their size,
    // so that the two fit the status bar side by side.
    if (resultShown_ && countsInStatus_) shown.batchShown = false;
    label->setText(SummaryText(shown));
  }
  // A batch's result in the status text holds only while its marks stand: once the list has
  // changed, it would speak of files that are no longer the list.
  if (resultShown_ && !summary.batchShown) {
    resultShown_ = false;
    SetStatus(QString::fromStdString(LookupText("General", "Ready")));
  }
  if (status_ == nullptr) return;
  if (FailuresShowable()) {
    status_->setCursor(Qt::PointingHandCursor);
    status_->setToolTip(QString::fromStdString(LookupText("Msg", "Show Failed Files")));
  } else {
    status_->unsetCursor();
    status_->setToolTip(QString());
  }
}

std::vector<std::string> FileList::Rows() const { return model_.Rows(); }

// A left-button release on the status text opens the failure list only when there are failures to
// show; every other event goes to the default filter.
bool FileList::eventFilter(QObject* watched, QEvent* event) {
  if (watched == status_ && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && FailuresShowable()) {
    ShowFailureList(&window_);
    return true;
  }
  if (watched == view_.viewport()) {
    if (event->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      openChooser_();
      return true;
    }
    if (event->type() == QEvent::ContextMenu) {
      ShowPopup(static_cast<QContextMenuEvent*>(event)->globalPos());
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

void FileList::ShowPopup(const QPoint& position) {
  // Without a current row there is nothing for the menu to act on.
  if (!view_.currentIndex().isValid()) return;
  QMenu* menu = popupMenu_ ? popupMenu_() : nullptr;
  if (menu == nullptr) return;
  // popup_ is cleared on hide only while it still names this menu, so a menu opened since stays
  // recorded; the connection ends after its first call.
  popup_ = menu;
  connect(
      menu, &QMenu::aboutToHide, this,
      [this, menu] {
        if (popup_ == menu) popup_ = nullptr;
      },
      Qt::SingleShotConnection);
  menu->popup(position);
}

}  // namespace rk
