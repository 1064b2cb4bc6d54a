#pragma once

#include <QMainWindow>
#include <functional>
#include <string>

#include "ui/command_tables.h"

class QComboBox;
class QDockWidget;
class QLabel;
class QMenu;
class QPushButton;
class QToolBar;
class QToolButton;
class QTreeView;

namespace rk {

class FileList;
class FileListModel;
class PreviewPane;
struct UpdateQuery;

// What the preferences window leaves for ApplyInterfaceChanges.
enum InterfaceChange : int {
  kNoInterfaceChange = 0,
  kIconThemeChanged = 1,  // all three icon sets are reloaded
  kIconSizeChanged = 2,   // only the toolbar images, at the new size
};

// The main window of the window face: the file list, the output folder and format boxes and
// the Convert button under a menu bar and a toolbar, above a one-field status bar.
class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit MainWindow(const std::string& title, QWidget* parent = nullptr);

  // The set-up after opening: maximise when stored so, the format box, "Ready".
  void CompleteSetUp();

  // Moves and sizes the controls for the current client size.
  void LayoutMainWindow();

  // Runs command `number` of the command table; commands not built yet do nothing.
  void RunCommand(int number);

  // After the preferences were stored: reloads the icons `request` names and rebuilds what
  // shows them, selects the stored output format, then sets `request` to kNoInterfaceChange.
  void ApplyInterfaceChanges(int& request);

  // The folder of the program, ending with the separator, where the manual is looked for first.
  void SetProgramFolder(std::string folder) { programFolder_ = std::move(folder); }

  // This program's version number, which the update check compares with.
  void SetVersionNumber(int number) { versionNumber_ = number; }

  // What the update check asks for: the update-information address, the caption as the
  // agent, the version number.
  UpdateQuery UpdateCheckQuery() const;
  // Opens the preferences window at a page (0 General .. 8 Advanced); the window lives above
  // this layer, so the window face's start hands it in. Without one the commands do nothing.
  void SetPreferencesOpener(std::function<void(MainWindow&, int)> opener) {
    preferencesOpener_ = std::move(opener);
  }
  // The executable that converts files in helper processes; empty converts in this process.
  void SetHelperProgram(std::string program) { helperProgram_ = std::move(program); }

  // Called with each command number run (for callers that follow the commands).
  void SetCommandObserver(std::function<void(int)> observer) { observer_ = std::move(observer); }

  QTreeView* fileList() const { return fileList_; }
  QComboBox* outputFolderBox() const { return folderBox_; }
  QComboBox* formatBox() const { return formatBox_; }
  QPushButton* convertButton() const { return convertButton_; }
  QToolButton* outputFolderButton() const { return folderButton_; }
  QToolButton* optionsButton() const { return optionsButton_; }
  QToolBar* mainToolBar() const { return toolBar_; }
  // The file list's popup menu: Copy, Delete, Select All.
  QMenu* listPopup() const { return listPopup_; }
  FileList& files() const { return *files_; }
  // The preview pane; null until it was first shown.
  PreviewPane* previewPane() const { return preview_; }
  QDockWidget* previewDock() const { return previewDock_; }

  // Shows or hides the preview pane beside the table (View > Preview). `growWindow`: a window
  // that is not maximised grows (or shrinks) by the pane's width, so the table keeps its room.
  void SetPreviewShown(bool shown, bool growWindow = true);
  bool PreviewShown() const;
  // The settings may have changed (the preferences were stored): the preview follows.
  void SettingsChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void BuildMenus();
  void BuildToolBar();
  void BuildControls();
  // Adds the item of `row` to `menu` with its image, shortcut and command.
  QAction* AddMenuRow(QMenu& menu, const MenuRow& row);
  // Puts the current images on the Convert button, the one-button toolbars and the box items.
  void ApplyControlImages();
  // Asks the preview pane for the file of the list's current row, with the chosen format.
  void RefreshPreview();

  QWidget* panel_ = nullptr;
  QTreeView* fileList_ = nullptr;
  FileListModel* fileModel_ = nullptr;
  FileList* files_ = nullptr;
  QLabel* folderLabel_ = nullptr;
  QComboBox* folderBox_ = nullptr;
  QToolButton* folderButton_ = nullptr;
  QLabel* formatLabel_ = nullptr;
  QComboBox* formatBox_ = nullptr;
  QToolButton* optionsButton_ = nullptr;
  QPushButton* convertButton_ = nullptr;
  QToolBar* toolBar_ = nullptr;
  QList<QMenu*> menus_;  // the menu bar's menus, rebuilt as a whole
  QMenu* listPopup_ = nullptr;
  QDockWidget* previewDock_ = nullptr;
  PreviewPane* preview_ = nullptr;
  QAction* previewAction_ = nullptr;
  std::string title_;
  std::string programFolder_;
  int versionNumber_ = 0;
  std::string helperProgram_;
  // Edit actions whose shortcuts act only while the file list has the focus.
  QList<QAction*> listActions_;
  std::function<void(int)> observer_;
  std::function<void(MainWindow&, int)> preferencesOpener_;
};

// Fills `box` with one item per output format, in the registry's order, each with its position
// as item data: the extension in upper case, followed with descriptions by " (description)".
// Selects the item of `selected`, else the first.
void FillFormatBox(QComboBox& box, bool withDescriptions, const std::string& selected);

}  // namespace rk
