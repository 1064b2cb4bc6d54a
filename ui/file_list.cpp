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
#include "batch/file_queue.h"
#include "batch/input_collection.h"
#include "engine/conversion_job.h"
#include "i18n/string_table.h"
#include "ui/command_tables.h"
#include "ui/file_list_model.h"
#include "ui/icon_themes.h"
#include "ui/output_history.h"
#include "ui/progress_task.h"

namespace rk {

namespace {

constexpr int kPollMilliseconds = 15;

// The selected rows in list order.
std::vector<int> SelectedRows(const QTreeView& view) {
  std::vector<int> rows;
  for (const QModelIndex& index : view.selectionModel()->selectedRows()) {
    rows.push_back(index.row());
  }
  std::sort(rows.begin(), rows.end());
  return rows;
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
      popupMenu_(std::move(popupMenu)) {
  poll_.setInterval(kPollMilliseconds);
  connect(&poll_, &QTimer::timeout, this, &FileList::FlushAddedFiles);
  view_.viewport()->installEventFilter(this);
  // Delete removes the selected rows too, while the list has the focus.
  auto* deleteKey =
      new QShortcut(QKeySequence(Qt::Key_Delete), &view_, nullptr, nullptr, Qt::WidgetShortcut);
  connect(deleteKey, &QShortcut::activated, this, [this] { runCommand_(kCommandDelete); });
  FollowOutputFolderBox(folderBox_);
  gShowAddedFile = [this](const std::string& path) { ShowAddedFile(path); };
}

FileList::~FileList() { gShowAddedFile = nullptr; }

void FileList::ShowAddedFile(const std::string& path) {
  bool wasEmpty = false;
  {
    std::lock_guard<std::mutex> lock(pendingMutex_);
    wasEmpty = pending_.empty();
    pending_.push_back(path);
  }
  if (QThread::currentThread() == thread()) {
    FlushAddedFiles();
  } else if (wasEmpty) {
    QMetaObject::invokeMethod(
        this, [this] { poll_.start(); }, Qt::QueuedConnection);
  }
}

void FileList::FlushAddedFiles() {
  std::vector<std::string> rows;
  {
    std::lock_guard<std::mutex> lock(pendingMutex_);
    rows.swap(pending_);
  }
  if (rows.empty()) {
    poll_.stop();
  } else {
    if (folderBox_.currentText().isEmpty()) ChooseOutputFolderFor(rows.front());
    model_.Append(std::move(rows));
  }
  if (!deferredOutputFolder_.empty() && !ProgressTaskActive()) {
    gJob.outputFolder = deferredOutputFolder_;
    deferredOutputFolder_.clear();
  }
}

void FileList::ChooseOutputFolderFor(const std::string& path) {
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
    text += model_.Rows()[static_cast<size_t>(row)];
    text += '\n';
  }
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
    for (const int row : rows) paths.push_back(model_.Rows()[static_cast<size_t>(row)]);
    // Rows and queue entries go together: while a conversion keeps its queue, nothing goes.
    if (gFileQueue.Frozen()) return;
    gFileQueue.RemoveAll(paths);
    model_.RemoveRows(rows);
    position = rows.back() - static_cast<int>(rows.size()) + 1;
  }
  const int count = model_.rowCount();
  if (position == count) --position;
  if (position >= 0) view_.setCurrentIndex(model_.index(position, 0));
}

void FileList::SelectAll() {
  if (model_.rowCount() == 0) return;
  view_.selectionModel()->clearCurrentIndex();
  view_.selectAll();
}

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
    pending_.clear();
  }
  deferredOutputFolder_.clear();
  model_.Clear();
  folderBox_.setCurrentIndex(-1);
  SetStatus(QString::fromStdString(LookupText("General", "Ready")));
  view_.setFocus();
}

void FileList::MarkOutcomes(std::unordered_map<std::string, RowMark> marks) {
  model_.MarkOutcomes(std::move(marks));
}

void FileList::SetStatus(const QString& text) {
  if (auto* status = window_.findChild<QLabel*>("statusText")) status->setText(text);
}

const std::vector<std::string>& FileList::Rows() const { return model_.Rows(); }

bool FileList::eventFilter(QObject* watched, QEvent* event) {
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
  if (!view_.currentIndex().isValid()) return;
  QMenu* menu = popupMenu_ ? popupMenu_() : nullptr;
  if (menu == nullptr) return;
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
