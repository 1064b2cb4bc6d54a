/*
 * Drives the main window's file list through its commands and events: adding files by requester,
 * chooser, drop and folder pick, and copying, deleting, selecting and keeping the output folder
 * history. Each test starts from the FileListTest fixture, whose requesters answer from files_,
 * folder_ and the like. The tests then check the rows shown against the paths in gFileQueue, which
 * the list keeps in step. The parameterised suites table the delete cases and the history cases,
 * each test named for its case.
 */
#include "ui/file_list.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>

#include "batch/file_queue.h"
#include "engine/conversion_job.h"
#include "settings/app_settings.h"
#include "tests/gui/file_list_support.h"
#include "ui/add_chooser.h"
#include "ui/command_tables.h"
#include "ui/output_history.h"
#include "ui/progress_task.h"
#include "ui/requesters.h"

namespace rk::test {
namespace {

// Converts paths for the requester stubs, keeping their order and any duplicates, so a test can
// feed the same path twice.
QStringList Q(const std::vector<std::string>& paths) {
  QStringList list;
  for (const std::string& path : paths) list.append(QString::fromStdString(path));
  return list;
}

TEST_F(FileListTest, AddsEachPathOnceAndLetterCaseMakesAnotherFile) {
  const std::string lower = Tga("in/a.tga");
  const std::string upper = Tga("in/A.TGA");
  // The same path given twice gives one row, while A.TGA differs from a.tga only in letter case
  // and gets its own row.
  files_ = Q({lower, lower, upper});
  EXPECT_TRUE(AddFilesDialog(window_->files()));
  EXPECT_EQ(Rows(), (std::vector<std::string>{lower, upper}));
  EXPECT_EQ(QueuedPaths(), Rows());
  EXPECT_EQ(gJob.inputPath, upper);  // the last one picked starts the next requester
  // The requester lists upper-case extensions too.
  EXPECT_TRUE(lastFilter_.contains("*.tga")) << lastFilter_.toStdString();
  EXPECT_TRUE(lastFilter_.contains("*.TGA")) << lastFilter_.toStdString();
  EXPECT_TRUE(lastFilter_.contains("*.targa")) << lastFilter_.toStdString();
}

TEST_F(FileListTest, TheFirstFileAfterNewChoosesItsFolderAndHeadsTheBox) {
  gSettings.file.recentOutFolders = "/elsewhere/old/";
  // New empties the output folder box, so the first file added afterwards decides the folder.
  window_->RunCommand(kCommandNew);
  EXPECT_TRUE(window_->outputFolderBox()->currentText().isEmpty());
  files_ = Q({Tga("in/a.tga")});
  AddFilesDialog(window_->files());
  const std::string folder = temp_.folder() + "in/";
  EXPECT_EQ(gJob.outputFolder, folder);
  EXPECT_EQ(window_->outputFolderBox()->currentText().toStdString(), folder);
  EXPECT_EQ(window_->outputFolderBox()->itemText(0).toStdString(), folder);
  // The new folder goes to the head of the tab-separated history, ahead of the stored one.
  EXPECT_EQ(gSettings.file.recentOutFolders, folder + "\t/elsewhere/old/");
  // Later files keep it.
  files_ = Q({Tga("other/b.tga")});
  AddFilesDialog(window_->files());
  EXPECT_EQ(gJob.outputFolder, folder);
  EXPECT_EQ(Status(), "Ready");
}

TEST_F(FileListTest, CopyPutsTheSelectedRowsOnTheClipboardWithoutAFinalLineEnd) {
  files_ = Q({Tga("1.tga"), Tga("2.tga"), Tga("3.tga")});
  AddFilesDialog(window_->files());
  Select({0, 2});
  RunListCommand(kCommandCopy);
  // Rows 0 and 2 are joined by one newline, with none after the last.
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), Rows()[0] + "\n" + Rows()[2]);
}

struct DeleteCase {
  const char* name;
  // The number of files added before the delete, named 0.tga upward.
  int rows;
  std::vector<int> selected;
  std::vector<int> kept;  // original positions left
  int current;            // -1 for none
};
class DeleteRows : public FileListTest, public testing::WithParamInterface<DeleteCase> {};

TEST_P(DeleteRows, RemovesRowsAndEntriesAndMovesTheCurrentRow) {
  const DeleteCase& c = GetParam();
  for (int i = 0; i < c.rows; ++i)
    files_.append(QString::fromStdString(Tga(std::to_string(i) + ".tga")));
  AddFilesDialog(window_->files());
  const std::vector<std::string> before = Rows();
  Select(c.selected);
  RunListCommand(kCommandDelete);
  std::vector<std::string> kept;
  // Kept positions index the rows as they were before the delete, so the expected list follows the
  // list's own order.
  for (const int i : c.kept) kept.push_back(before[static_cast<size_t>(i)]);
  EXPECT_EQ(Rows(), kept);
  EXPECT_EQ(QueuedPaths(), kept);
  EXPECT_EQ(window_->fileList()->currentIndex().row(), c.current);
}

// For rows_apart, rows 0 and 2 of four go, 1 and 3 stay, and the current row is index 1; with
// every row gone there is no current row, hence -1.
INSTANTIATE_TEST_SUITE_P(FileList, DeleteRows,
                         testing::Values(DeleteCase{"selected_last_row", 3, {2}, {0, 1}, 1},
                                         DeleteCase{"first_row", 3, {0}, {1, 2}, 0},
                                         DeleteCase{"rows_apart", 4, {0, 2}, {1, 3}, 1},
                                         DeleteCase{"every_row", 2, {0, 1}, {}, -1},
                                         DeleteCase{"nothing_selected", 2, {}, {0, 1}, 0}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(FileListTest, DeleteKeyAndSelectAllActOnTheFocusedList) {
  files_ = Q({Tga("1.tga"), Tga("2.tga"), Tga("3.tga")});
  AddFilesDialog(window_->files());
  RunListCommand(kCommandSelectAll);
  EXPECT_EQ(window_->fileList()->selectionModel()->selectedRows().size(), 3);
  Select({1});
  // A Delete key press on the focused list removes the selected row, leaving two of the three.
  QTest::keyClick(window_->fileList(), Qt::Key_Delete);
  EXPECT_EQ(Rows().size(), 2u);
  // Not focused: nothing happens.
  window_->formatBox()->setFocus();
  window_->RunCommand(kCommandSelectAll);
  // Select All run while the format box has focus leaves the selection at the one row picked
  // before.
  EXPECT_EQ(window_->fileList()->selectionModel()->selectedRows().size(), 1);
}

TEST_F(FileListTest, DoubleClickOpensTheChooserAndEscapeClosesIt) {
  // A double click on the empty list opens the add chooser; its size and button geometry are
  // checked exactly.
  QTest::mouseDClick(window_->fileList()->viewport(), Qt::LeftButton);
  auto* chooser = window_->findChild<AddChooserWindow*>();
  ASSERT_NE(chooser, nullptr);
  EXPECT_TRUE(chooser->isVisible());
  EXPECT_EQ(chooser->size(), QSize(270, 160));
  EXPECT_EQ(chooser->filesButton()->geometry(), QRect(30, 30, 80, 80));
  QTest::keyClick(chooser, Qt::Key_Escape);
  // The test polls until the window has no chooser child left after Escape.
  EXPECT_TRUE(
      QTest::qWaitFor([this] { return window_->findChild<AddChooserWindow*>() == nullptr; }));
}

TEST_F(FileListTest, TheChoosersFilesButtonAddsFiles) {
  files_ = Q({Tga("a.tga")});
  window_->RunCommand(kCommandAddInputFiles);
  auto* chooser = window_->findChild<AddChooserWindow*>();
  ASSERT_NE(chooser, nullptr);
  // The Files button adds at once: the row is there as soon as the click returns.
  chooser->filesButton()->click();
  EXPECT_EQ(Rows().size(), 1u);
  EXPECT_TRUE(
      QTest::qWaitFor([this] { return window_->findChild<AddChooserWindow*>() == nullptr; }));
}

TEST_F(FileListTest, RightClickShowsThePopupOnlyWithACurrentRow) {
  QWidget* viewport = window_->fileList()->viewport();
  QContextMenuEvent empty(QContextMenuEvent::Mouse, QPoint(5, 5),
                          viewport->mapToGlobal(QPoint(5, 5)));
  // With no rows and no current index, the context menu event opens no popup.
  QApplication::sendEvent(viewport, &empty);
  EXPECT_EQ(window_->files().popup(), nullptr);

  files_ = Q({Tga("a.tga")});
  AddFilesDialog(window_->files());
  window_->fileList()->setCurrentIndex(window_->fileList()->model()->index(0, 0));
  QContextMenuEvent onRow(QContextMenuEvent::Mouse, QPoint(5, 5),
                          viewport->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(viewport, &onRow);
  QMenu* popup = window_->files().popup();
  ASSERT_NE(popup, nullptr);
  ASSERT_EQ(popup->actions().size(), 4);  // Copy, Delete, a separator, Select All
  // The ampersand marks the menu item's keyboard accelerator.
  EXPECT_EQ(popup->actions()[3]->text(), "Select &All");
  popup->close();
}

TEST_F(FileListTest, ADropAddsInDropOrderAfterItReturnsAndCountsBothTrees) {
  const std::string first = Tga("drop/z.tga");
  const std::string second = Tga("drop/b.tga");
  Tga("tree1/a.tga");
  Tga("tree1/sub/deep/b.tga");
  Tga("tree2/c.TGA");
  WriteFile(temp_ / "drop/x.png", "png");
  QMimeData data;
  // The drop mixes two loose Targa files, two folders, a PNG, a missing path and a remote URL;
  // only the loose Targa files and those found in the trees are added, five in all.
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(first)),
                QUrl::fromLocalFile(QString::fromStdString(second)),
                QUrl::fromLocalFile(QString::fromStdString(temp_ / "tree1")),
                QUrl::fromLocalFile(QString::fromStdString(temp_ / "tree2")),
                QUrl::fromLocalFile(QString::fromStdString(temp_ / "drop/x.png")),
                QUrl::fromLocalFile(QString::fromStdString(temp_ / "missing.tga")),
                QUrl("https://example.invalid/remote.tga")});
  QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                        Qt::NoModifier);
  QApplication::sendEvent(window_.get(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(50, 50), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                  Qt::NoModifier);
  QApplication::sendEvent(window_.get(), &drop);
  EXPECT_TRUE(drop.isAccepted());
  // The drop is taken as a copy, though a move is offered too.
  EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
  EXPECT_TRUE(Rows().empty());  // nothing is added inside the drop itself
  // No progress window opens during the drop itself.
  EXPECT_EQ(window_->findChild<ProgressWindow*>(), nullptr);

  // Every row the drop added is counted, the loose files with the trees.
  EXPECT_TRUE(
      QTest::qWaitFor([this] { return Status() == "Import complete, new files added: 5"; }, 20000))
      << Status().toStdString();
  // Rows keep the drop order: the loose files first, then each tree's files in the order the
  // folders were dropped.
  EXPECT_EQ(Rows(),
            (std::vector<std::string>{first, second, temp_ / "tree1/a.tga",
                                      temp_ / "tree1/sub/deep/b.tga", temp_ / "tree2/c.TGA"}));
  EXPECT_EQ(QueuedPaths(), Rows());

  // A delete makes the import's count untrue of the list: it goes.
  window_->fileList()->setFocus();
  window_->fileList()->setCurrentIndex(window_->fileList()->model()->index(0, 0));
  // Delete acts on the current row, here the first; the status then goes back to Ready.
  window_->files().Delete();
  EXPECT_EQ(Rows().size(), 4u);
  EXPECT_EQ(Status(), "Ready");
}

struct HistoryCase {
  const char* name;
  // The tab-separated history as stored in the settings before the push.
  const char* stored;
  // The most folders the history keeps.
  int number;
  const char* pushed;
  const char* want;
};
class OutputHistory : public FileListTest, public testing::WithParamInterface<HistoryCase> {};

TEST_P(OutputHistory, PushPutsTheFolderAtTheHeadAndKeepsTheNumber) {
  const HistoryCase& c = GetParam();
  gSettings.file.recentOutFolders = c.stored;
  gSettings.advanced.outFoldersNumber = static_cast<int8_t>(c.number);
  // After the push the box is refilled, and it must show one item for each stored entry.
  EXPECT_TRUE(PushOutputFolder(c.pushed));
  EXPECT_EQ(gSettings.file.recentOutFolders, c.want);
  RefreshOutputFolderBox(*window_->outputFolderBox());
  EXPECT_EQ(window_->outputFolderBox()->count(), QString(c.want).split('\t').size());
}

// In stored_eight_number_five, /9/ goes on top and the list is cut to five, so /5/ to /8/ are
// dropped; blanks_and_empty_entries trims the spaces and drops the empty entry between the tabs.
INSTANTIATE_TEST_SUITE_P(
    FileList, OutputHistory,
    testing::Values(
        HistoryCase{"same_folder_twice", "/o/a/\t/o/b/", 5, "/o/a/", "/o/a/\t/o/b/"},
        HistoryCase{"letter_case_is_another_folder", "/o/a/", 5, "/o/A/", "/o/A/\t/o/a/"},
        HistoryCase{"number_one_keeps_the_latest", "/o/a/\t/o/b/", 1, "/o/c/", "/o/c/"},
        HistoryCase{"stored_eight_number_five", "/1/\t/2/\t/3/\t/4/\t/5/\t/6/\t/7/\t/8/", 5, "/9/",
                    "/9/\t/1/\t/2/\t/3/\t/4/"},
        HistoryCase{"blanks_and_empty_entries", " /o/a/ \t\t/o/b/", 5, "/o/c/",
                    "/o/c/\t/o/a/\t/o/b/"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(FileListTest, SelectOutputFolderTakesAnExistingFolderWithItsSeparator) {
  // An empty folder is refused.
  EXPECT_FALSE(PushOutputFolder(""));
  std::filesystem::create_directories(temp_ / "out");
  folder_ = QString::fromStdString(temp_ / "out");
  window_->RunCommand(kCommandSelectOutputFolder);
  // The chosen folder is stored with a trailing separator added.
  const std::string chosen = temp_.folder() + "out/";
  EXPECT_EQ(gJob.outputFolder, chosen);
  EXPECT_EQ(window_->outputFolderBox()->currentText().toStdString(), chosen);
  // A folder that does not exist changes nothing.
  folder_ = QString::fromStdString(temp_ / "gone");
  window_->RunCommand(kCommandSelectOutputFolder);
  EXPECT_EQ(gJob.outputFolder, chosen);
  // Each run asked the requester once, so the count is 2 even though the second run changed
  // nothing.
  EXPECT_EQ(requests_, 2);
}

}  // namespace
}  // namespace rk::test
