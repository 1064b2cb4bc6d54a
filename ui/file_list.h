#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "ui/file_facts.h"
#include "ui/file_list_model.h"

class QComboBox;
class QLabel;
class QMenu;
class QTreeView;
class QWidget;

namespace rk {

class ListColumns;

// The window face's list of input files and the commands on it. Rows correspond one to one to
// the entries of gFileQueue; unsorted, they are shown in the queue's order. Workers add files
// through gShowAddedFile; only the GUI thread touches the widgets. Each added file's facts are
// read from its header on a thread of their own and shown as they come.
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
  // GUI thread: shows the facts read so far. Runs by itself a moment after facts arrive.
  void TakeFacts();
  // True while added files wait for their facts.
  bool ReadingFacts() const { return reader_.Busy(); }

  void Copy();
  void Delete();
  void SelectAll();
  // Copy, delete or select all by command number; other numbers go to the window.
  void RunListCommand(int command);
  // The New command: empties the queue, the list and the output-folder box's text; "Ready".
  void NewProject();

  // After a batch: marks the rows of the files it failed or skipped, with their texts
  // (path -> mark), and the files LastOutcomes() has as converted; the status bar shows the
  // batch's result beside the count of files. The marks go when the rows change.
  // `resultInStatus`: the status text tells the batch's counts, which the summary then leaves
  // out rather than say twice.
  void MarkOutcomes(std::unordered_map<std::string, RowMark> marks, bool resultInStatus = false);

  void SetStatus(const QString& text);
  // The status bar's text.
  QString Status() const;
  // True while the last batch's failures stand (the list has not changed since): a click on the
  // status text then shows them again.
  bool FailuresShowable() const;
  // The full paths of the rows, in the order shown.
  std::vector<std::string> Rows() const;
  FileListModel& model() const { return model_; }
  ListColumns& columns() const { return *columns_; }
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
  // Shows the count of files and their size, and the last batch's result while it stands.
  void ShowSummary();

  QWidget& window_;
  QTreeView& view_;
  FileListModel& model_;
  QComboBox& folderBox_;
  std::function<void(int)> runCommand_;
  std::function<void()> openChooser_;
  std::function<QMenu*()> popupMenu_;
  QTimer poll_;
  std::mutex pendingMutex_;
  std::vector<AddedFile> pending_;  // guarded by pendingMutex_
  // An output folder chosen while a worker ran; given to gJob once the worker has ended, as the
  // worker reads gJob's output folder.
  std::string deferredOutputFolder_;
  QMenu* popup_ = nullptr;
  QLabel* status_ = nullptr;     // the status bar's text
  bool resultShown_ = false;     // the status text tells a batch's result
  bool countsInStatus_ = false;  // ... with its counts
  ListColumns* columns_ = nullptr;
  // Facts are shown at most this often, so that a large import is not slowed by its facts.
  QTimer factsTimer_;
  FileFactsReader reader_;  // last: its thread ends before the members it reports to
};

}  // namespace rk
