/*
 * Tests of the main window: each test gets default settings, the string table and requesters that
 * return nothing, and `Open` builds a shown window at a given client size. Geometry tests check
 * exact widget rectangles against the central widget's size at several sizes and after an
 * enlargement. Other tests check that the format box and the menus follow their tables and the
 * stored format. A command observer records what toolbar actions and key presses run, without the
 * commands having to do anything visible.
 */
#include "ui/main_window.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <utility>

#include "i18n/string_table.h"
#include "settings/app_settings.h"
#include "ui/command_tables.h"
#include "ui/icon_themes.h"
#include "ui/requesters.h"

namespace rk {
namespace {

class MainWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    // Runs before every test body, so a format stored by one test (as `FormatSelection` does
    // before `Open`) never leaks into the next.
    SetDefaultSettings(gSettings, false);
    LoadStringTable("");
    // Commands that ask for files or folders get a cancelled requester.
    gRequesters.openFiles = [](QWidget*, const QString&, const QString&, const QString&) {
      return QStringList();
    };
    gRequesters.openFile = [](QWidget*, const QString&, const QString&, const QString&) {
      return QString();
    };
    // Same signature as `openFile`, so the cancelling lambda is reused: any save request gets an
    // empty path.
    gRequesters.saveFile = gRequesters.openFile;
    gRequesters.folder = [](QWidget*, const QString&, const QString&) { return QString(); };
  }
  // Puts the standard requesters back so tests outside this fixture do not inherit the cancelling
  // ones.
  void TearDown() override { UseStandardRequesters(); }

  // A shown window at client size `w` x `h`, laid out.
  std::unique_ptr<MainWindow> Open(int w = 510, int h = 330) {
    auto window = std::make_unique<MainWindow>("Brightwell TGA to IMAGE 2.9");
    window->CompleteSetUp();
    window->resize(w, h);
    window->show();
    // `EXPECT` rather than `ASSERT`, because googletest's fatal assertions only compile in
    // functions returning void.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    return window;
  }
};

// The default size `Open` uses is exactly the minimum, so the 300 x 200 resize below must be
// clamped back to 510 x 330.
TEST_F(MainWindowTest, HasTheTitleAndTheMinimumSize) {
  auto window = Open();
  EXPECT_EQ(window->windowTitle(), "Brightwell TGA to IMAGE 2.9");
  EXPECT_EQ(window->minimumSize(), QSize(510, 330));
  window->resize(300, 200);
  EXPECT_EQ(window->size(), QSize(510, 330));
}

struct LayoutCase {
  const char* name;
  int width;
  int height;
};
class Layout : public MainWindowTest, public testing::WithParamInterface<LayoutCase> {};

TEST_P(Layout, FollowsTheClientSize) {
  const LayoutCase& c = GetParam();
  auto window = Open(c.width, c.height);
  // The client size as the window got it (a window manager at a scale of 1.5 may round it).
  const int w = window->centralWidget()->width();
  const int a = window->centralWidget()->height();
  // `a` is the central widget's height, what is left once the menu bar, toolbar and status bar are
  // taken from the window.
  ASSERT_LT(a, c.height - 30);  // menu, toolbar and status bar take their share
  // The boxes and their buttons keep their height along the bottom edge; the Convert button
  // stands beside them, as tall as the two rows with their labels.
  EXPECT_EQ(window->outputFolderBox()->geometry(), QRect(10, a - 79, w - 160, 21));
  EXPECT_EQ(window->formatBox()->geometry(), QRect(10, a - 39, w - 160, 21));
  EXPECT_EQ(window->outputFolderButton()->geometry(), QRect(w - 144, a - 80, 24, 24));
  EXPECT_EQ(window->optionsButton()->geometry(), QRect(w - 144, a - 40, 24, 24));
  const QRect convert = window->convertButton()->geometry();
  EXPECT_EQ(convert.left(), w - 110);
  EXPECT_EQ(convert.width(), 100);
  EXPECT_EQ(convert.bottom(), window->formatBox()->geometry().bottom());
  // 64 for the picture plus 4 pixels of margin above and below it.
  EXPECT_GE(convert.height(), 64 + 8) << "the 64-pixel picture fits with its margins";
  // The list takes the rest: the full width above the controls, no strip beside it.
  const QRect list = window->fileList()->geometry();
  EXPECT_EQ(list.topLeft(), QPoint(10, 10));
  // A pixel or two less where a fractional scale would lose its right border.
  EXPECT_LE(list.width(), w - 20);
  EXPECT_GE(list.width(), w - 23);
  EXPECT_LT(list.bottom(), convert.top());
  // The list ends above Convert but within 10 pixels of it, so the gap is at most the margin.
  EXPECT_GE(list.bottom() + 10, convert.top()) << "no empty band under the list";
  // The columns fill the list: the name column takes what the others leave, no strip beside.
  EXPECT_EQ(window->fileList()->header()->length(), window->fileList()->viewport()->width());
  // Each label stands on its box, its text whole above the box's top border, below the list.
  for (const auto& [text, box] : {std::pair{"Output Folder:", window->outputFolderBox()},
                                  {"Output Format:", window->formatBox()}}) {
    const QLabel* label = nullptr;
    for (const QLabel* candidate : window->findChildren<QLabel*>()) {
      if (candidate->text() == text) label = candidate;
    }
    ASSERT_NE(label, nullptr) << text;
    // `QRect::bottom()` is top + height - 1, so adding one makes the label's lower edge touch the
    // box's top edge.
    EXPECT_EQ(label->geometry().bottom() + 1, box->y()) << text;
    EXPECT_GE(label->height(), label->fontMetrics().height()) << text;
    EXPECT_GT(label->y(), list.bottom()) << text;
    EXPECT_GE(label->y(), convert.top()) << text;
  }
}

// The generator names each instance after its case, for example `.../minimum`, so a failure names
// the size it came from.
INSTANTIATE_TEST_SUITE_P(MainWindow, Layout,
                         testing::Values(LayoutCase{"minimum", 510, 330},
                                         LayoutCase{"large", 900, 600},
                                         LayoutCase{"tall", 510, 1200}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(MainWindowTest, AnEnlargedWindowGivesAllItsNewRoomToTheList) {
  auto window = Open(510, 330);
  const QSize list = window->fileList()->size();
  const QRect convert = window->convertButton()->geometry();
  const QSize box = window->formatBox()->size();
  // 800 wider and 600 taller than the size opened at.
  window->resize(1310, 930);
  // Lets the resize and the relayout it triggers be processed before sizes are read.
  QTest::qWait(20);
  ASSERT_EQ(window->size(), QSize(1310, 930));
  // 800 more pixels each way: every one goes to the list; the controls keep their size and
  // follow the bottom and right edges.
  EXPECT_EQ(window->fileList()->size(), list + QSize(800, 600));
  EXPECT_EQ(window->convertButton()->geometry(), convert.translated(800, 600));
  EXPECT_EQ(window->formatBox()->height(), box.height());
  // The box grows by the full 800 because its width is `w - 160`, while its height stays 21.
  EXPECT_EQ(window->formatBox()->width(), box.width() + 800);
}

TEST_F(MainWindowTest, FormatBoxListsTheRegistryWithBmpFirst) {
  auto window = Open();
  QComboBox* box = window->formatBox();
  // Each item's data is its own index: 0 is BMP, 9 jpg, 15 PNG and 22 xpm, as the tests below rely
  // on.
  ASSERT_EQ(box->count(), 23);
  EXPECT_EQ(box->itemText(0), "BMP (Windows or OS/2 Bitmap)");
  EXPECT_TRUE(box->itemText(15).startsWith("PNG ("));
  for (int i = 0; i < box->count(); ++i) EXPECT_EQ(box->itemData(i).toInt(), i);
  EXPECT_EQ(box->currentIndex(), 0);  // bmp is the default
}

struct FormatChoice {
  const char* stored;
  int index;
};
class FormatSelection : public MainWindowTest, public testing::WithParamInterface<FormatChoice> {};

// A stored name not found in the format list, such as "xyz", falls back to index 0.
TEST_P(FormatSelection, SelectsTheStoredFormatElseTheFirst) {
  gSettings.output.format = GetParam().stored;
  auto window = Open();
  EXPECT_EQ(window->formatBox()->currentIndex(), GetParam().index);
}

INSTANTIATE_TEST_SUITE_P(MainWindow, FormatSelection,
                         testing::Values(FormatChoice{"png", 15}, FormatChoice{"xyz", 0},
                                         FormatChoice{"xpm", 22}),
                         [](const auto& p) { return std::string(p.param.stored); });

TEST_F(MainWindowTest, ChoosingAFormatStoresItAtOnce) {
  auto window = Open();
  // Changing the selection writes the format's name into `gSettings` at once, with no confirming
  // step.
  window->formatBox()->setCurrentIndex(9);
  EXPECT_EQ(gSettings.output.format, "jpg");
}

TEST_F(MainWindowTest, MenusFollowTheTableWithTextsShortcutsAndCommands) {
  auto window = Open();
  const QList<QAction*> titles = window->menuBar()->actions();
  // Five titles, only three of which are checked by text.
  ASSERT_EQ(titles.size(), 5);
  EXPECT_EQ(titles[0]->text(), "&File");
  EXPECT_EQ(titles[2]->text(), "&View");
  EXPECT_EQ(titles[4]->text(), "&Help");
  std::vector<QAction*> items;
  int separators = 0;
  for (QAction* title : titles) {
    for (QAction* item : title->menu()->actions()) {
      if (item->isSeparator()) {
        ++separators;
      } else {
        items.push_back(item);
      }
    }
  }
  // Menu items, separators excluded, must match the table's rows one for one and in order. The
  // eight separators are counted apart.
  ASSERT_EQ(items.size(), MainMenuRows().size());
  EXPECT_EQ(separators, 8);
  for (size_t i = 0; i < items.size(); ++i) {
    const MenuRow& row = MainMenuRows()[i];
    SCOPED_TRACE(row.key);
    EXPECT_EQ(items[i]->text().toStdString(), LookupText("Menu", row.key));
    EXPECT_EQ(items[i]->data().toInt(), row.command);
    // The table's shortcut text is parsed the same way, so a row whose shortcut string parses to
    // an empty sequence must have an action without a shortcut.
    EXPECT_EQ(items[i]->shortcut(), QKeySequence(QString::fromLatin1(row.shortcut)));
  }
  EXPECT_EQ(items[1]->text(), "&Add Input Files...");
}

TEST_F(MainWindowTest, ToolbarButtonsRunTheirCommands) {
  auto window = Open();
  std::vector<int> run;
  window->SetCommandObserver([&run](int command) { run.push_back(command); });
  std::vector<int> expected;
  for (const ToolbarRow& row : ToolbarRows()) {
    // Only rows with an image become buttons, so the expected commands skip the others. The 12
    // actions counted below include separators.
    if (row.image != nullptr) expected.push_back(row.command);
  }
  for (QAction* action : window->mainToolBar()->actions()) {
    if (!action->isSeparator()) action->trigger();
  }
  EXPECT_EQ(run, expected);
  EXPECT_EQ(window->mainToolBar()->actions().size(), 12);
  EXPECT_EQ(window->mainToolBar()->iconSize(), QSize(32, 32));  // UI Size 2
}

TEST_F(MainWindowTest, ToolbarIconSizeFollowsTheUiSize) {
  // UI sizes outside 0 to 4, such as 9 and -1, fall back to 16 pixels.
  const std::pair<int, int> sizes[] = {{0, 16}, {1, 24}, {2, 32}, {3, 48},
                                       {4, 64}, {9, 16}, {-1, 16}};
  for (const auto& [uiSize, pixels] : sizes) EXPECT_EQ(ToolbarIconSize(uiSize), pixels) << uiSize;
}

TEST_F(MainWindowTest, WindowShortcutsRunTheirCommands) {
  auto window = Open();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  std::vector<int> run;
  window->SetCommandObserver([&run](int command) { run.push_back(command); });
  QTest::keyClick(window.get(), Qt::Key_N, Qt::ControlModifier);
  QTest::keyClick(window.get(), Qt::Key_F5);
  QTest::keyClick(window.get(), Qt::Key_F1);
  QTest::keyClick(window.get(), Qt::Key_X, Qt::AltModifier);
  EXPECT_EQ(run, (std::vector<int>{kCommandNew, kCommandConvert, kCommandManual, kCommandExit}));
  // Exit runs last, since after it the window is hidden and takes no more keys.
  EXPECT_FALSE(window->isVisible());  // Alt+X ends the window
}

TEST_F(MainWindowTest, ListKeysActOnlyWhileTheListHasTheFocus) {
  auto window = Open();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  std::vector<int> run;
  window->SetCommandObserver([&run](int command) { run.push_back(command); });

  // With the focus on the format box, Ctrl+C and Ctrl+A must reach the box rather than run list
  // commands.
  window->formatBox()->setFocus();
  QTest::keyClick(window->formatBox(), Qt::Key_C, Qt::ControlModifier);
  QTest::keyClick(window->formatBox(), Qt::Key_A, Qt::ControlModifier);
  EXPECT_TRUE(run.empty());

  window->fileList()->setFocus();
  QTest::keyClick(window->fileList(), Qt::Key_C, Qt::ControlModifier);
  // Ctrl+Delete, not plain Delete, is the key for the delete command.
  QTest::keyClick(window->fileList(), Qt::Key_Delete, Qt::ControlModifier);
  QTest::keyClick(window->fileList(), Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(run, (std::vector<int>{kCommandCopy, kCommandDelete, kCommandSelectAll}));
}

TEST_F(MainWindowTest, ExitClosesTheWindow) {
  auto window = Open();
  window->RunCommand(kCommandExit);
  EXPECT_FALSE(window->isVisible());
}

}  // namespace
}  // namespace rk
