#pragma once

#include <QDialog>

class QToolButton;

namespace rk {

class FileList;

// The small window that asks whether to add files or a folder: two image buttons with their
// texts under them. Window-modal over the main window; Escape and the close box close it.
class AddChooserWindow : public QDialog {
  Q_OBJECT

 public:
  explicit AddChooserWindow(FileList& list);

  QToolButton* filesButton() const { return filesButton_; }
  QToolButton* folderButton() const { return folderButton_; }

 private:
  QToolButton* filesButton_ = nullptr;
  QToolButton* folderButton_ = nullptr;
};

// Opens a new chooser over the list's window and returns it; it deletes itself when closed.
AddChooserWindow* OpenAddChooser(FileList& list);

// Asks for input files and adds them in the order returned. True when at least one was added.
bool AddFilesDialog(FileList& list);

// Asks for an input folder and imports it with all its subfolders. True when a folder was chosen.
bool AddFolderDialog(FileList& list);

// The filter of the input-file requester: all accepted extensions, then one entry per input
// description, then all files; in the "Name|patterns|" form.
std::string InputFileFilter();

}  // namespace rk
