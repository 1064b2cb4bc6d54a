#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

class QComboBox;
class QMenu;
class QTreeView;
class QWidget;

namespace rk {

class FileListModel;
struct RowMark;

// The window face's list of input files and the commands on it. Rows correspond one to one to
// the entries of gFileQueue, in the same order. Workers add files through gShowAddedFile; only
// the GUI thread touches the widgets.
class FileList : public QObject {
  Q_OBJECT

 public:
  // `window` owns the list; `runCommand` runs a command number of the window; `openChooser`
  // opens the add chooser (a double click on the list); `popupMenu` gives the window's popup
  // menu of the list (a right click on a current row).
  FileList(QWidget& window, QTreeView& view, FileListModel& model, QComboBox& folderBox,
           std::function<void(int)> runCommand, std::function<void()> openChooser,
           std::function<QMenu*()> popupMenu);
  ~FileList() override;

  // Any thread: queues a row for `path`. On the GUI thread it is shown at once, otherwise at
  // the next 15-ms poll.
  void ShowAddedFile(const std::string& path);
  // GUI thread: adds the queued rows in order; the first file while the output-folder box shows
  // no text chooses the output folder (gInputBaseFolder, else the file's folder).
  void FlushAddedFiles();

  void Copy();
  void Delete();
  void SelectAll();
  // Copy, delete or select all by command number; other numbers go to the window.
  void RunListCommand(int command);
  // The New command: empties the queue, the list and the output-folder box's text; "Ready".
  void NewProject();

  // Marks the rows of the files a conversion did not convert, failed or skipped, with their
  // texts (path -> mark); the marks go when the rows change.
  void MarkOutcomes(std::unordered_map<std::string, RowMark> marks);

  void SetStatus(const QString& text);
  const std::vector<std::string>& Rows() const;
  QWidget& window() const { return window_; }
  QTreeView& view() const { return view_; }
  QComboBox& folderBox() const { return folderBox_; }
  // The popup menu shown by the last right click, while it is open; null otherwise.
  QMenu* popup() const { return popup_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowPopup(const QPoint& position);
  void ChooseOutputFolderFor(const std::string& path);

  QWidget& window_;
  QTreeView& view_;
  FileListModel& model_;
  QComboBox& folderBox_;
  std::function<void(int)> runCommand_;
  std::function<void()> openChooser_;
  std::function<QMenu*()> popupMenu_;
  QTimer poll_;
  std::mutex pendingMutex_;
  std::vector<std::string> pending_;  // guarded by pendingMutex_
  // An output folder chosen while a worker ran; given to gJob once the worker has ended, as the
  // worker reads gJob's output folder.
  std::string deferredOutputFolder_;
  QMenu* popup_ = nullptr;
};

}  // namespace rk
