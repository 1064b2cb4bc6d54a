#include "ui/list_tasks.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <QTreeView>
#include <filesystem>
#include <fstream>

#include "batch/input_collection.h"
#include "batch/progress_state.h"
#include "engine/conversion_job.h"
#include "tests/gui/conversion_support.h"
#include "tests/gui/file_list_support.h"
#include "tests/gui/timer_lateness.h"
#include "ui/add_chooser.h"
#include "ui/command_tables.h"
#include "ui/end_signals.h"
#include "ui/file_list.h"
#include "ui/file_list_model.h"
#include "ui/progress_task.h"

namespace rk::test {
namespace {

namespace fs = std::filesystem;

// The UTF-8 byte-order mark an export begins with.
const std::string kMark = "\xEF\xBB\xBF";

// Writes `count` small Targa files named 00000.tga... into `folder`, quickly.
void WriteTgas(const std::string& folder, int count) {
  fs::create_directories(folder);
  const std::string bytes = UncompressedTarga(1, 1, std::string("\xff\x00\x00", 3));
  for (int i = 0; i < count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%05d.tga", i);
    const std::string path = folder + name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
  }
}

// Calls `act` with the progress window once it is open (polled from the event loop).
class ProgressWatch {
 public:
  // `items`: the worker must have taken at least so many items first.
  explicit ProgressWatch(std::function<void(ProgressWindow&)> act, int items = 0)
      : act_(std::move(act)) {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this, items] {
      auto* window = qobject_cast<ProgressWindow*>(QApplication::activeModalWidget());
      if (window == nullptr || done_ || PollProgress().currentNumber < items) return;
      done_ = true;
      act_(*window);
    });
    timer_.start();
  }

 private:
  std::function<void(ProgressWindow&)> act_;
  QTimer timer_;
  bool done_ = false;
};

TEST_F(FileListTest, AFolderOf20000FilesImportsWhileTheWindowStaysResponsive) {
  WriteTgas(temp_.folder() + "big/", 20000);
  folder_ = QString::fromStdString(temp_ / "big");
  // Sorted by name, so that every batch of rows is merged into place as it comes.
  window_->fileList()->sortByColumn(kNameColumn, Qt::DescendingOrder);
  TimerLateness lateness;
  EXPECT_TRUE(AddFolderDialog(window_->files()));
  // The files' facts are read and shown after the import: the window answers meanwhile too.
  const QLabel* summary = window_->findChild<QLabel*>("listSummary");
  EXPECT_TRUE(
      QTest::qWaitFor([summary] { return summary->text() == "20000 files (410.2 KiB)"; }, 60000))
      << summary->text().toStdString();
  lateness.Stop();
  EXPECT_GT(lateness.ticks(), 0);  // the timer ran during the import
  EXPECT_LE(lateness.worst(), 250);
  ASSERT_EQ(Rows().size(), 20000u);
  EXPECT_EQ(Rows().front(), temp_.folder() + "big/19999.tga");
  EXPECT_EQ(Rows().back(), temp_.folder() + "big/00000.tga");
  window_->fileList()->sortByColumn(-1, Qt::AscendingOrder);
  EXPECT_EQ(Rows(), QueuedPaths());
  EXPECT_EQ(Rows().front(), temp_.folder() + "big/00000.tga");
  EXPECT_EQ(Status(), "Import complete, new files added: 20000");
  EXPECT_EQ(gJob.outputFolder, temp_.folder() + "big/");  // the first file chose it
}

TEST_F(FileListTest, AStopDuringADeepFirstSubfolderEndsAfterIt) {
  std::string deep = temp_.folder() + "base/a_deep/";
  for (int level = 0; level < 6; ++level) {
    WriteTgas(deep, 600);
    deep += "d/";
  }
  Tga("base/b.tga");
  WriteTgas(temp_.folder() + "base/c/", 10);
  BoxAnswerer yes(QMessageBox::Yes);
  // Closed once the worker has taken the first top-level item, the deep subfolder.
  ProgressWatch stop([](ProgressWindow& window) { window.close(); }, 1);
  folder_ = QString::fromStdString(temp_ / "base");
  AddFolderDialog(window_->files());
  EXPECT_EQ(yes.texts(), QStringList{"Do you want to break the import?"});
  EXPECT_EQ(Status(), "Import stopped");
  EXPECT_EQ(Rows().size(), 3600u);  // the whole first subfolder, nothing after it
  EXPECT_EQ(Rows(), QueuedPaths());
}

TEST_F(FileListTest, ABreakQuestionAnsweredNoLetsTheImportFinish) {
  WriteTgas(temp_.folder() + "base/a/", 3000);
  WriteTgas(temp_.folder() + "base/b/", 10);
  BoxAnswerer no(QMessageBox::No);
  ProgressWatch escape([](ProgressWindow& window) { QTest::keyClick(&window, Qt::Key_Escape); });
  folder_ = QString::fromStdString(temp_ / "base");
  AddFolderDialog(window_->files());
  EXPECT_EQ(no.texts().size(), 1);
  EXPECT_EQ(Status(), "Import complete, new files added: 3010");
}

TEST_F(FileListTest, AnEndSignalStopsAnImportWithoutAQuestionAndTheWindowsCloseTogether) {
  // Signalled while the import runs, and while its break question is open (which the signal
  // answers as No): either way the import stops as Yes would, and the main window closes after
  // the progress window, never before it.
  for (const bool questionOpen : {false, true}) {
    SCOPED_TRACE(questionOpen ? "question open" : "no question");
    window_->show();
    window_->RunCommand(kCommandNew);
    const std::string base = temp_.folder() + (questionOpen ? "q/" : "n/");
    WriteTgas(base + "a/", 3000);
    WriteTgas(base + "b/", 10);
    CatchEndSignals();
    CloseOnEndSignals(*window_);
    QStringList asked;
    MessageBoxAnswerer previous = SetMessageBoxAnswerer([&](QMessageBox& box) {
      asked.append(box.text());
      ::raise(SIGTERM);
      QTest::qWait(100);  // the event loop sees the signal
      return static_cast<int>(QMessageBox::No);
    });
    bool alone = false;  // the progress window was seen without the main window
    QTimer lookout;
    lookout.setInterval(2);
    QObject::connect(&lookout, &QTimer::timeout, [&] {
      if (QApplication::activeModalWidget() != nullptr && !window_->isVisible()) alone = true;
    });
    lookout.start();
    // Once the worker is in the first subfolder.
    ProgressWatch end(
        [questionOpen](ProgressWindow& window) {
          // Held while a shot is taken, so that the import cannot end meanwhile.
          gProgress.paused = true;
          ShootWhenAsked(questionOpen ? "import-q" : "import");
          gProgress.paused = false;
          if (questionOpen) {
            window.close();  // asks; the signal comes while the question is open
          } else {
            ::raise(SIGTERM);  // as a logout sends
          }
        },
        1);
    folder_ = QString::fromStdString(base);
    AddFolderDialog(window_->files());
    SetMessageBoxAnswerer(std::move(previous));
    EXPECT_EQ(asked,
              questionOpen ? QStringList{"Do you want to break the import?"} : QStringList{});
    EXPECT_EQ(Status(), "Import stopped");
    EXPECT_EQ(Rows().size(), 3000u);  // the subfolder in work finished, the next one not begun
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window_->isVisible(); }, 5000));
    EXPECT_FALSE(alone);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  }
}

TEST_F(FileListTest, AFolderImportNamesWhatItCouldNotRead) {
  Tga("base/a.tga");
  fs::create_symlink("loop.tga", temp_ / "base/loop.tga");  // a link to itself
  BoxAnswerer ok(QMessageBox::Ok);
  folder_ = QString::fromStdString(temp_ / "base");
  AddFolderDialog(window_->files());
  ASSERT_EQ(ok.texts().size(), 1);
  EXPECT_TRUE(ok.texts()[0].contains(QString::fromStdString(temp_ / "base/loop.tga")))
      << ok.texts()[0].toStdString();
  EXPECT_EQ(Rows().size(), 1u);
}

TEST_F(FileListTest, ExportWritesTheMarkAndCrLfLinesAndAddsTxt) {
  files_ = {QString::fromStdString(Tga("1.tga")), QString::fromStdString(Tga("2.tga")),
            QString::fromStdString(Tga("3.tga"))};
  AddFilesDialog(window_->files());
  saveName_ = QString::fromStdString(temp_ / "list");
  EXPECT_TRUE(ExportList(window_->files()));
  const std::vector<std::string> rows = Rows();
  EXPECT_EQ(ReadFile(temp_ / "list.txt"),
            kMark + rows[0] + "\r\n" + rows[1] + "\r\n" + rows[2] + "\r\n");
  EXPECT_EQ(Status(), "Export complete, entries saved: 3");
  EXPECT_EQ(gJob.inputPath, temp_ / "list.txt");
}

TEST_F(FileListTest, ExportAsksBeforeReplacingAFileThatHoldsSomething) {
  files_ = {QString::fromStdString(Tga("1.tga"))};
  AddFilesDialog(window_->files());
  WriteFile(temp_ / "old.txt", "keep me");
  saveName_ = QString::fromStdString(temp_ / "old.txt");
  {
    BoxAnswerer no(QMessageBox::No);
    EXPECT_FALSE(ExportList(window_->files()));
    EXPECT_EQ(no.texts(), QStringList{"The file already exist. Do you want to overwrite it?"});
  }
  EXPECT_EQ(ReadFile(temp_ / "old.txt"), "keep me");
  BoxAnswerer yes(QMessageBox::Yes);
  EXPECT_TRUE(ExportList(window_->files()));
  EXPECT_EQ(ReadFile(temp_ / "old.txt"), kMark + Rows()[0] + "\r\n");
}

TEST_F(FileListTest, ExportOfAnEmptyListWarnsAndAsksForNoName) {
  BoxAnswerer ok(QMessageBox::Ok);
  window_->RunCommand(kCommandExportList);
  EXPECT_EQ(ok.texts(),
            QStringList{"No input file(s) found. Please, add valid file(s) and try again!"});
  EXPECT_EQ(requests_, 0);
}

TEST_F(FileListTest, ExportLeavesOutPathsHoldingLineBreaks) {
  files_ = {QString::fromStdString(Tga("a.tga")), QString::fromStdString(Tga("two\nlines.tga")),
            QString::fromStdString(Tga("b.tga"))};
  AddFilesDialog(window_->files());
  ASSERT_EQ(Rows().size(), 3u);
  saveName_ = QString::fromStdString(temp_ / "out.lst");
  ExportList(window_->files());
  EXPECT_EQ(ReadFile(temp_ / "out.lst"), kMark + Rows()[0] + "\r\n" + Rows()[2] + "\r\n");
  EXPECT_EQ(Status(), "Export complete, entries saved: 2");
}

TEST_F(FileListTest, AnExportThatCannotBeWrittenSaysSoAndKeepsTheOldFile) {
  files_ = {QString::fromStdString(Tga("a.tga"))};
  AddFilesDialog(window_->files());
  saveName_ = QString::fromStdString(temp_ / "no-such-folder/list.txt");
  BoxAnswerer ok(QMessageBox::Ok);
  EXPECT_TRUE(ExportList(window_->files()));
  ASSERT_EQ(ok.texts().size(), 1);
  EXPECT_TRUE(ok.texts()[0].startsWith(QString::fromStdString(
      std::string("Unable to save the file: ") + (temp_ / "no-such-folder/list.txt"))))
      << ok.texts()[0].toStdString();
  EXPECT_EQ(Status(), "Export stopped");
}

TEST_F(FileListTest, ImportListTakesExistingPathsAndScansFolders) {
  const std::string a = Tga("in/a.tga");
  const std::string b = Tga("in/b.tga");
  Tga("folder/x/c.tga");
  const std::string list = temp_ / "list.txt";
  WriteFile(list, kMark + a + "\r\n\r\n   " + b + "  \n" + temp_ / "missing.tga" + "\n" +
                      temp_ / "folder" + "\n");
  openName_ = QString::fromStdString(list);
  int maximum = 0;
  ProgressWatch watch([&maximum](ProgressWindow& window) { maximum = window.bar()->maximum(); });
  EXPECT_TRUE(ImportList(window_->files()));
  EXPECT_EQ(maximum, 6);  // five line feeds, plus one
  EXPECT_EQ(Rows(), (std::vector<std::string>{a, b, temp_ / "folder/x/c.tga"}));
  EXPECT_EQ(Rows(), QueuedPaths());
  EXPECT_EQ(Status(), "Import complete, new files added: 3");
  EXPECT_EQ(gJob.inputPath, list);
}

TEST_F(FileListTest, AnUnreadableListSaysSoAndReportsTheStop) {
  std::string list = temp_ / "locked.txt";
  WriteFile(list, "/x.tga\n");
  ::chmod(list.c_str(), 0);
  if (::access(list.c_str(), R_OK) == 0) {
    // Permissions do not hold for this user; a kernel attribute that refuses every reader does.
    list = "/sys/bus/pci/rescan";
    if (::access(list.c_str(), F_OK) != 0 || std::ifstream(list).good()) {
      GTEST_SKIP() << "no unreadable file can be made here";
    }
  }
  openName_ = QString::fromStdString(list);
  BoxAnswerer ok(QMessageBox::Ok);
  EXPECT_TRUE(ImportList(window_->files()));
  EXPECT_EQ(
      ok.texts(),
      QStringList{QString::fromStdString(std::string("Unable to open the file: ") + list + "!")});
  EXPECT_EQ(Status(), "Import stopped");
  EXPECT_TRUE(Rows().empty());
}

}  // namespace
}  // namespace rk::test
