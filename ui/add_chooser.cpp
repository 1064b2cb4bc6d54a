/*
 * Builds the window-modal chooser that offers adding input files or an input folder, and the two
 * requesters behind its buttons. OpenAddChooser creates and shows the chooser, which deletes
 * itself when closed and hands activation back to the list's window; each button hides the
 * chooser, runs AddFilesDialog or AddFolderDialog, then accepts. AddFilesDialog filters its
 * requester with InputFileFilter and stores the last picked path in gJob.inputPath, which
 * AddFolderDialog uses as its start when gInputBaseFolder is empty. AddFolderDialog resets
 * gProgress.resultCount under its mutex before setting gInputBaseFolder and calling FolderImport.
 */
#include "ui/add_chooser.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPixmap>
#include <QToolButton>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/path_util.h"
#include "batch/input_collection.h"
#include "batch/progress_state.h"
#include "engine/conversion_job.h"
#include "engine/format_registry.h"
#include "i18n/string_table.h"
#include "ui/command_tables.h"
#include "ui/dialog_keys.h"
#include "ui/file_list.h"
#include "ui/list_tasks.h"
#include "ui/requesters.h"
#include "ui/window_icons.h"

namespace rk {

namespace {

// Side of each square button in pixels; with a 48-pixel image inside, (80 - 48) / 2 leaves a
// 16-pixel margin on each side.
constexpr int kButtonSide = 80;
constexpr int kButtonImage = 48;

QString Text(const char* group, const char* key) {
  return QString::fromStdString(LookupText(group, key));
}

// The button sits at horizontal position x, 30 pixels from the top, showing the named image from
// the current window icons.
QToolButton* ImageButton(QWidget* parent, const char* image, int x) {
  auto* button = new QToolButton(parent);
  button->setGeometry(x, 30, kButtonSide, kButtonSide);
  button->setIcon(ButtonIcon(CurrentWindowIcons(), image));
  button->setIconSize(QSize(kButtonImage, kButtonImage));
  return button;
}

QString PlainText(const char* key) {
  return QString::fromStdString(WithoutMnemonic(LookupText("Menu", key)));
}

// The caption under `button`; its mnemonic (Alt and the underlined letter) clicks the button.
void CaptionUnder(QWidget* parent, QToolButton* button, const QString& text, int x) {
  auto* label = new QLabel(text, parent);
  label->setBuddy(button);
  // The 120-pixel caption starts 20 pixels left of its 80-pixel button (10 against 30, 140 against
  // 160), so both share a centre line: 10 + 60 = 30 + 40 = 70.
  label->setGeometry(x, 120, 120, 30);
  label->setAlignment(Qt::AlignCenter);
}

}  // namespace

AddChooserWindow::AddChooserWindow(FileList& list) : QDialog(&list.window()) {
  setWindowTitle(PlainText("Select Input Files"));
  setWindowModality(Qt::WindowModal);
  // Fits both buttons and their captions: the right caption ends at 140 + 120 = 260 and the
  // captions' bottom at 120 + 30 = 150.
  setFixedSize(270, 160);
  filesButton_ = ImageButton(this, "InFiles", 30);
  CaptionUnder(this, filesButton_, Text("Menu", "Select Input File"), 10);
  folderButton_ = ImageButton(this, "InFolder", 160);
  CaptionUnder(this, folderButton_, Text("Menu", "Select Input Folder"), 140);
  filesButton_->setToolTip(PlainText("Select Input File"));
  folderButton_->setToolTip(PlainText("Select Input Folder"));
  ClickFocusedButtonOnReturn(*this);
  // Each button hides the chooser first, so that the requester stands alone over the window.
  connect(filesButton_, &QToolButton::clicked, this, [this, &list] {
    hide();
    AddFilesDialog(list);
    // Accepting only after the requester returns means finished fires, and the main window is
    // reactivated, once the requester has closed.
    accept();
  });
  connect(folderButton_, &QToolButton::clicked, this, [this, &list] {
    hide();
    AddFolderDialog(list);
    accept();
  });
}

AddChooserWindow* OpenAddChooser(FileList& list) {
  auto* chooser = new AddChooserWindow(list);
  chooser->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(chooser, &QDialog::finished, &list.window(),
                   [&list] { list.window().activateWindow(); });
  // open() shows the chooser window-modal and returns at once, so this function never waits for a
  // choice.
  chooser->open();
  chooser->activateWindow();
  chooser->filesButton()->setFocus();
  return chooser;
}

std::string InputFileFilter() {
  std::string all;
  // Description -> its patterns, the description groups in the order first met.
  std::vector<std::pair<std::string, std::string>> groups;
  for (const std::string& extension : AcceptedInputExtensions()) {
    std::string pattern = "*.";
    pattern += extension;
    // Semicolons go only between patterns, so an empty extension list leaves all empty.
    if (!all.empty()) all += ';';
    all += pattern;
    const std::string description = InputDescription(extension);
    auto group = std::find_if(groups.begin(), groups.end(),
                              [&](const auto& g) { return g.first == description; });
    if (group == groups.end()) {
      groups.emplace_back(description, pattern);
    } else {
      // A further extension of a group comes first.
      group->second = pattern + ";" + group->second;
    }
  }
  // Each name and pattern list is followed by "|", and the all-files pair closes the string with
  // no trailing "|".
  std::string filter = LookupText("Dialog", "All Supported Files");
  filter.append("|").append(all).append("|");
  for (const auto& [description, patterns] : groups) {
    filter.append(description).append("|").append(patterns).append("|");
  }
  filter.append(LookupText("Dialog", "All Files")).append(" (*.*)|*.*");
  return filter;
}

bool AddFilesDialog(FileList& list) {
  // The requester starts at the last path picked in an earlier call.
  const QStringList files =
      gRequesters.openFiles(&list.window(), Text("Dialog", "Select Input Files"),
                            QString::fromStdString(gJob.inputPath), QtFilter(InputFileFilter()));
  bool added = false;
  for (const QString& file : files) {
    // A file removed since it was picked is not queued.
    const std::string path = file.toStdString();
    // AddInputFile comes first in the ||, so it runs for every file even after one was added; the
    // result is true if any call returned true.
    if (KindOf(path) == PathKind::kFile) added = AddInputFile(path) || added;
    // Long adds keep the window painted; no command can start meanwhile.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 2);
  }
  // The last picked path becomes the next start even when that file was not added.
  if (!files.isEmpty()) gJob.inputPath = files.last().toStdString();
  return added;
}

bool AddFolderDialog(FileList& list) {
  std::string start = gInputBaseFolder;
  // Without a base folder from an earlier folder import, it starts in the folder of the last
  // picked file.
  if (start.empty() && !gJob.inputPath.empty()) start = FolderPart(gJob.inputPath);
  const std::string folder =
      RequestFolder(&list.window(), Text("Dialog", "Select Input Folder"), start);
  // An empty answer means the requester was cancelled; either way gInputBaseFolder and the result
  // count stay untouched.
  if (folder.empty() || KindOf(folder) != PathKind::kFolder) return false;
  {
    // The count is reset under gProgress.mutex, which guards it, before the import begins.
    std::lock_guard<std::mutex> lock(gProgress.mutex);
    gProgress.resultCount = 0;
  }
  gInputBaseFolder = folder;
  FolderImport(list);
  return true;
}

}  // namespace rk
