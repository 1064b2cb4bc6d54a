#include "ui/main_window.h"

#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QDropEvent>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <algorithm>
#include <map>
#include <utility>

#include "base/path_util.h"
#include "engine/format_registry.h"
#include "i18n/string_table.h"
#include "settings/app_settings.h"
#include "ui/about_window.h"
#include "ui/add_chooser.h"
#include "ui/command_tables.h"
#include "ui/conversion_start.h"
#include "ui/file_drop.h"
#include "ui/file_list.h"
#include "ui/file_list_model.h"
#include "ui/find_converter_window.h"
#include "ui/icon_themes.h"
#include "ui/list_columns.h"
#include "ui/list_tasks.h"
#include "ui/output_history.h"
#include "ui/pixel_edges.h"
#include "ui/preview_pane.h"
#include "ui/preview_runner.h"
#include "ui/shell_open.h"
#include "ui/update_check.h"
#include "ui/window_icons.h"

namespace rk {

namespace {

constexpr int kMinimumWidth = 510;
constexpr int kMinimumHeight = 330;
constexpr int kSideButtonSize = 24;
// Between the list's bottom and the output folder's label.
constexpr int kListGap = 4;
// The preview pane's width when first shown, unless two thirds of the window is more.
constexpr int kPreviewDefaultWidth = 360;

bool IsListCommand(int command) {
  return command == kCommandCopy || command == kCommandDelete || command == kCommandSelectAll;
}

QString Text(const char* group, const char* key) {
  return QString::fromStdString(LookupText(group, key));
}

// A `Menu` text without its mnemonic marks, for tooltips.
QString PlainText(const char* key) {
  return QString::fromStdString(WithoutMnemonic(LookupText("Menu", key)));
}

// Cuts long texts at their end: a status reads from its start, while names and folders are cut
// in the middle so that both ends stay readable.
class EndElidingDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    option->textElideMode = Qt::ElideRight;
  }
};

}  // namespace

void FillFormatBox(QComboBox& box, bool withDescriptions, const std::string& selected) {
  box.clear();
  const std::vector<std::string>& formats = OutputFormats();
  int chosen = 0;
  for (size_t i = 0; i < formats.size(); ++i) {
    const std::string& extension = formats[i];
    if (extension.empty()) continue;
    std::string text = withDescriptions ? OutputFormatLabel(extension) : extension;
    if (!withDescriptions) {
      for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    box.addItem(MenuIcon(CurrentWindowIcons(), "New"), QString::fromStdString(text),
                static_cast<int>(i));
    if (extension == selected) chosen = box.count() - 1;
  }
  box.setCurrentIndex(chosen);
}

MainWindow::MainWindow(const std::string& title, QWidget* parent)
    : QMainWindow(parent), title_(title) {
  setWindowTitle(QString::fromStdString(title));
  setMinimumSize(kMinimumWidth, kMinimumHeight);
  setAcceptDrops(true);
  BuildMenus();
  BuildToolBar();
  auto* status = new QLabel(this);
  status->setObjectName("statusText");
  statusBar()->addWidget(status, 1);
  // The count of files and their size, and after a batch its result.
  auto* summary = new QLabel(this);
  summary->setObjectName("listSummary");
  statusBar()->addPermanentWidget(summary);
  statusBar()->setSizeGripEnabled(true);
  BuildControls();
  files_ = new FileList(
      *this, *fileList_, *fileModel_, *folderBox_, [this](int command) { RunCommand(command); },
      [this] { RunCommand(kCommandAddInputFiles); }, [this] { return listPopup_; });
}

QAction* MainWindow::AddMenuRow(QMenu& menu, const MenuRow& row) {
  QAction* action =
      menu.addAction(MenuIcon(CurrentWindowIcons(), row.image), Text("Menu", row.key));
  action->setData(row.command);
  if (row.shortcut[0] != '\0') {
    QList<QKeySequence> keys{QKeySequence(QString::fromLatin1(row.shortcut))};
    // Ctrl+Q ends the program too, as elsewhere on the desktop; the menu shows Alt+X.
    if (row.command == kCommandExit) keys.append(QKeySequence(Qt::CTRL | Qt::Key_Q));
    action->setShortcuts(keys);
    if (IsListCommand(row.command)) {
      // Copy, delete and select all belong to the list: their keys act only while it has
      // the focus (Ctrl+C in the format box must not copy file paths).
      action->setShortcutContext(Qt::WidgetShortcut);
    } else {
      action->setShortcutContext(Qt::WindowShortcut);
    }
  }
  const int command = row.command;
  connect(action, &QAction::triggered, this, [this, command] { RunCommand(command); });
  if (row.separatorAfter) menu.addSeparator();
  return action;
}

void MainWindow::BuildMenus() {
  // Rebuilt as a whole: the old menus go with their actions (and their keys on the list).
  menuBar()->clear();
  qDeleteAll(menus_);
  menus_.clear();
  delete listPopup_;
  listActions_.clear();
  std::map<std::string, QMenu*> menus;
  for (const MenuRow& row : MainMenuRows()) {
    QMenu*& menu = menus[row.menu];
    if (menu == nullptr) {
      menu = menuBar()->addMenu(Text("Menu", row.menu));
      menus_.append(menu);
    }
    QAction* action = AddMenuRow(*menu, row);
    if (IsListCommand(row.command)) listActions_.append(action);
    if (row.command == kCommandPreview) {
      previewAction_ = action;
      action->setCheckable(true);
      action->setChecked(PreviewShown());
    }
  }
  listPopup_ = new QMenu(this);
  listPopup_->setObjectName("listPopup");
  for (const MenuRow& row : ListPopupRows()) {
    QAction* action = AddMenuRow(*listPopup_, row);
    // The keys are the Edit menu's; the popup's items only show them. The popup belongs to the
    // list, so its items act on it without asking for the focus.
    action->setShortcutContext(Qt::WidgetShortcut);
    action->disconnect(this);
    const int command = row.command;
    connect(action, &QAction::triggered, this,
            [this, command] { files_->RunListCommand(command); });
  }
  if (fileList_ != nullptr) fileList_->addActions(listActions_);
}

void MainWindow::BuildToolBar() {
  if (toolBar_ != nullptr) {
    removeToolBar(toolBar_);
    delete toolBar_;
  }
  toolBar_ = new QToolBar(this);
  toolBar_->setObjectName("mainToolBar");
  toolBar_->setMovable(false);
  toolBar_->setFloatable(false);
  for (const ToolbarRow& row : ToolbarRows()) {
    if (row.image == nullptr) {
      toolBar_->addSeparator();
      continue;
    }
    QAction* action =
        toolBar_->addAction(ToolbarIcon(CurrentWindowIcons(), row.image), PlainText(row.key));
    action->setToolTip(PlainText(row.key));
    action->setData(row.command);
    const int command = row.command;
    connect(action, &QAction::triggered, this, [this, command] { RunCommand(command); });
  }
  const int size = ToolbarIconSize(gSettings.interface.uiSize);
  toolBar_->setIconSize(QSize(size, size));
  addToolBar(Qt::TopToolBarArea, toolBar_);
}

void MainWindow::BuildControls() {
  auto* client = new QWidget(this);
  setCentralWidget(client);
  client->installEventFilter(this);
  panel_ = new QWidget(client);
  panel_->setObjectName("panel");

  fileModel_ = new FileListModel(this);
  fileList_ = new QTreeView(panel_);
  fileList_->setHeader(NewFileTableHeader(fileList_));
  fileList_->setModel(fileModel_);
  fileList_->setRootIsDecorated(false);
  fileList_->setUniformRowHeights(true);
  fileList_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  fileList_->setSelectionBehavior(QAbstractItemView::SelectRows);
  fileList_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  fileList_->setAllColumnsShowFocus(true);
  fileList_->setTextElideMode(Qt::ElideMiddle);
  fileList_->setItemDelegateForColumn(kStatusColumn, new EndElidingDelegate(fileList_));
  // A click on a title sorts by that column, a second the other way, a third goes back to the
  // order of adding, which is the order a conversion takes.
  fileList_->header()->setSortIndicatorClearable(true);
  fileList_->header()->setSortIndicator(-1, Qt::AscendingOrder);
  fileList_->setSortingEnabled(true);
  fileList_->setGeometry(10, 10, 380, 100);
  fileList_->addActions(listActions_);

  folderLabel_ = new QLabel(Text("General", "Output Folder"), panel_);
  folderLabel_->setGeometry(10, 115, 380, 20);
  folderBox_ = new QComboBox(panel_);
  folderBox_->setGeometry(10, 130, 380, 21);

  folderButton_ = new QToolButton(panel_);
  folderButton_->setAutoRaise(true);
  folderButton_->setIconSize(QSize(16, 16));
  folderButton_->setToolTip(PlainText("Select Output Folder"));
  connect(folderButton_, &QToolButton::clicked, this,
          [this] { RunCommand(kCommandSelectOutputFolder); });
  optionsButton_ = new QToolButton(panel_);
  optionsButton_->setAutoRaise(true);
  optionsButton_->setIconSize(QSize(16, 16));
  optionsButton_->setToolTip(PlainText("Output Format Options"));
  connect(optionsButton_, &QToolButton::clicked, this,
          [this] { RunCommand(kCommandOutputFormatOptions); });
  folderButton_->setGeometry(396, 129, kSideButtonSize, kSideButtonSize);

  formatLabel_ = new QLabel(Text("General", "Output Format"), panel_);
  formatLabel_->setGeometry(10, 155, 380, 20);
  formatBox_ = new QComboBox(panel_);
  formatBox_->setGeometry(10, 170, 380, 21);
  optionsButton_->setGeometry(396, 169, kSideButtonSize, kSideButtonSize);

  convertButton_ = new QPushButton(panel_);
  convertButton_->setGeometry(400, 10, 100, 100);
  convertButton_->setToolTip(PlainText("Convert"));
  convertButton_->setIconSize(QSize(64, 64));
  connect(convertButton_, &QPushButton::clicked, this, [this] { RunCommand(kCommandConvert); });
  ApplyControlImages();
}

void MainWindow::ApplyControlImages() {
  const WindowIcons& icons = CurrentWindowIcons();
  convertButton_->setIcon(ButtonIcon(icons, "Convert"));
  folderButton_->setIcon(MenuIcon(icons, "OutFolder"));
  optionsButton_->setIcon(MenuIcon(icons, "OutFormat"));
  const QIcon folder = MenuIcon(icons, "FavFolder");
  for (int i = 0; i < folderBox_->count(); ++i) folderBox_->setItemIcon(i, folder);
  const QIcon format = MenuIcon(icons, "New");
  for (int i = 0; i < formatBox_->count(); ++i) formatBox_->setItemIcon(i, format);
}

void MainWindow::ApplyInterfaceChanges(int& request) {
  SettingsChanged();
  if (request == kIconSizeChanged) {
    ReloadToolbarIcons(CurrentWindowIcons(), gSettings.interface);
    BuildToolBar();
    LayoutMainWindow();
  } else if (request == kIconThemeChanged) {
    ReloadThemeIcons(CurrentWindowIcons(), gSettings.interface);
    BuildMenus();
    BuildToolBar();
    ApplyControlImages();
    LayoutMainWindow();
  }
  request = kNoInterfaceChange;
  // The preferences window stores the format it shows; the box follows it.
  const std::vector<std::string>& formats = OutputFormats();
  for (int i = 0; i < formatBox_->count(); ++i) {
    const int position = formatBox_->itemData(i).toInt();
    if (position >= 0 && static_cast<size_t>(position) < formats.size() &&
        formats[static_cast<size_t>(position)] == gSettings.output.format) {
      formatBox_->setCurrentIndex(i);
      break;
    }
  }
  if (folderBox_->count() != gSettings.advanced.outFoldersNumber)
    RefreshOutputFolderBox(*folderBox_);
}

void MainWindow::CompleteSetUp() {
  if (gSettings.window.isMaximized == 1) setWindowState(windowState() | Qt::WindowMaximized);

  folderBox_->clear();
  const QString history = QString::fromStdString(gSettings.file.recentOutFolders);
  if (history.isEmpty()) {
    folderBox_->addItem(QString());
  } else {
    for (const QString& folder : history.split(QLatin1Char('\t'), Qt::SkipEmptyParts)) {
      folderBox_->addItem(folder);
    }
  }

  FillFormatBox(*formatBox_, /*withDescriptions=*/true, gSettings.output.format);
  // A choice takes effect at once, so that it is saved with the preferences.
  connect(formatBox_, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (index < 0) return;
    const int position = formatBox_->itemData(index).toInt();
    const std::vector<std::string>& formats = OutputFormats();
    if (position >= 0 && position < static_cast<int>(formats.size())) {
      gSettings.output.format = formats[static_cast<size_t>(position)];
    }
  });
  connect(formatBox_, &QComboBox::currentIndexChanged, this, [this] { RefreshPreview(); });
  if (gSettings.window.preview == 1) SetPreviewShown(true, /*growWindow=*/false);

  ApplyControlImages();
  files_->NewProject();
  LayoutMainWindow();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == centralWidget() && event->type() == QEvent::Resize) LayoutMainWindow();
  if (watched == previewDock_ && event->type() == QEvent::Resize && PreviewShown()) {
    gSettings.window.previewWidth = previewDock_->width();
  }
  return QMainWindow::eventFilter(watched, event);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (!DroppedLocalPaths(*event->mimeData()).isEmpty()) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
  }
}

void MainWindow::dragMoveEvent(QDragMoveEvent* event) {
  if (!DroppedLocalPaths(*event->mimeData()).isEmpty()) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
  }
}

void MainWindow::dropEvent(QDropEvent* event) {
  const QStringList paths = DroppedLocalPaths(*event->mimeData());
  event->setDropAction(Qt::CopyAction);
  event->accept();
  // The drop returns at once: an import run inside it would hold up the file manager that
  // started the drag.
  QTimer::singleShot(0, this, [this, paths] { AddDroppedPaths(*files_, paths); });
}

void MainWindow::LayoutMainWindow() {
  // W is the client width (less the preview pane's); A the height between the toolbar and the
  // status bar. The list takes all the room the other controls leave, which keep their size:
  // below it the two boxes with their labels and buttons, and beside those the Convert button,
  // as tall as the two rows together. Nothing stands beside the list, so an enlarged window
  // leaves no empty column next to it.
  const int w = centralWidget()->width();
  const int a = centralWidget()->height();
  panel_->setGeometry(0, 0, w, a - 10);
  const int boxWidth = w - 160;
  const int buttonLeft = w - 144;
  folderBox_->setGeometry(10, a - 79, boxWidth, folderBox_->height());
  folderButton_->setGeometry(buttonLeft, a - 80, kSideButtonSize, kSideButtonSize);
  formatBox_->setGeometry(10, a - 39, boxWidth, formatBox_->height());
  optionsButton_->setGeometry(buttonLeft, a - 40, kSideButtonSize, kSideButtonSize);
  // Each label stands on its box, its text's full height above the box's top border: a label
  // 20 pixels high, its text centred, would reach into the box.
  for (const auto& [label, box] :
       {std::pair{folderLabel_, folderBox_}, {formatLabel_, formatBox_}}) {
    const int height = label->fontMetrics().height() + 1;
    label->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    label->setGeometry(10, box->y() - height, boxWidth, height);
  }
  const int rowsTop = folderLabel_->y();
  const int rowsBottom = formatBox_->geometry().bottom() + 1;
  convertButton_->setGeometry(w - 110, rowsTop, 100, rowsBottom - rowsTop);
  // The name column takes the width the other columns leave (ListColumns).
  SetFramedGeometry(*fileList_, QRect(10, 10, w - 20, std::max(0, rowsTop - kListGap - 10)));
  update();
}

bool MainWindow::PreviewShown() const {
  return previewDock_ != nullptr && !previewDock_->isHidden();
}

void MainWindow::SetPreviewShown(bool shown, bool growWindow) {
  if (shown && preview_ == nullptr) {
    // Made when first shown: by then the window knows the program that makes previews.
    preview_ = new PreviewPane(helperProgram_, CurrentBatch, this);
    preview_->SetLayout(static_cast<PreviewLayout>(
        std::clamp(gSettings.window.previewLayout, 0, static_cast<int32_t>(kResultOnly))));
    connect(preview_, &PreviewPane::LayoutChosen, this,
            [](int layout) { gSettings.window.previewLayout = layout; });
    previewDock_ = new QDockWidget(Text("Preview", "Title"), this);
    previewDock_->setObjectName("previewDock");
    previewDock_->setFeatures(QDockWidget::NoDockWidgetFeatures);
    previewDock_->setWidget(preview_);
    previewDock_->installEventFilter(this);
    previewDock_->hide();
    addDockWidget(Qt::RightDockWidgetArea, previewDock_);
    connect(fileList_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { RefreshPreview(); });
    connect(fileModel_, &QAbstractItemModel::modelReset, this, [this] { RefreshPreview(); });
    connect(fileModel_, &QAbstractItemModel::rowsRemoved, this, [this] { RefreshPreview(); });
  }
  if (previewDock_ == nullptr || shown == PreviewShown()) {
    if (previewAction_) previewAction_->setChecked(shown);
    return;
  }
  const int paneWidth = gSettings.window.previewWidth > 0
                            ? gSettings.window.previewWidth
                            : std::max(kPreviewDefaultWidth, width() * 2 / 3);
  const bool grow = growWindow && !isMaximized() && !isFullScreen();
  previewDock_->setVisible(shown);
  if (shown) resizeDocks({previewDock_}, {paneWidth}, Qt::Horizontal);
  if (grow) {
    const QRect room = screen() != nullptr ? screen()->availableGeometry() : QRect();
    int wanted = shown ? width() + paneWidth : width() - previewDock_->width();
    if (room.isValid())
      wanted = std::min(wanted, room.width() - (frameGeometry().width() - width()));
    resize(std::max(wanted, minimumWidth()), height());
  }
  gSettings.window.preview = shown ? 1 : 0;
  if (previewAction_) previewAction_->setChecked(shown);
  RefreshPreview();
}

void MainWindow::SettingsChanged() {
  if (PreviewShown()) preview_->SettingsChanged();
}

void MainWindow::RefreshPreview() {
  if (preview_ == nullptr) return;
  const QModelIndex current = fileList_->selectionModel()->currentIndex();
  const std::string extension = ChosenExtension(*formatBox_);
  if (!PreviewShown() || !current.isValid() || extension.empty()) {
    preview_->Show(std::nullopt);
    return;
  }
  const int row = current.row();
  PreviewTarget target;
  target.inputPath = fileModel_->PathAt(row);
  target.inputSubfolder = WithTrailingSeparator(fileModel_->FolderAt(row));
  if (fileModel_->FolderAt(row).empty()) target.inputSubfolder.clear();
  target.counter = fileModel_->AddedPosition(row) + 1;
  target.extension = extension;
  preview_->Show(target);
}

UpdateQuery MainWindow::UpdateCheckQuery() const {
  return UpdateQuery{UpdateInfoAddress(), title_, versionNumber_};
}

void MainWindow::RunCommand(int number) {
  if (observer_) observer_(number);
  switch (number) {
    case kCommandNew:
      files_->NewProject();
      break;
    case kCommandExit:
      close();
      break;
    case kCommandManual:
      OpenWithShell(ManualPath(programFolder_));
      break;
    case kCommandSendFeedback:
      OpenWithShell(FeedbackAddress(title_));
      break;
    case kCommandVisitHomepage:
      OpenWithShell(HomepageAddress());
      break;
    case kCommandAddInputFiles:
      OpenAddChooser(*files_);
      break;
    case kCommandSelectOutputFolder:
      SelectOutputFolder(this, *folderBox_);
      break;
    case kCommandImportList:
      ImportList(*files_);
      break;
    case kCommandExportList:
      ExportList(*files_);
      break;
    case kCommandConvert:
      StartConversion(*files_, *formatBox_, helperProgram_);
      break;
    case kCommandCopy:
    case kCommandDelete:
    case kCommandSelectAll:
      if (fileList_->hasFocus()) files_->RunListCommand(number);
      break;
    case kCommandFindConverter:
      RunFindConverterWindow(this);
      break;
    case kCommandCheckForUpdate:
      CheckForUpdate(UpdateCheckQuery());
      break;
    case kCommandAbout:
      RunAboutWindow(this, title_);
      break;
    case kCommandPreview:
      SetPreviewShown(!PreviewShown());
      break;
    case kCommandOutputFormatOptions:
    case kCommandPreferences:
      // The options button and Output Format Options open the Output page, Preferences the
      // General page.
      if (preferencesOpener_) preferencesOpener_(*this, number == kCommandPreferences ? 0 : 3);
      break;
    default:
      // Any other number names no command of this window.
      break;
  }
}

}  // namespace rk
