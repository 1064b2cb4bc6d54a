#include "ui/desktop_files.h"

#include <gtest/gtest.h>

#include <QTest>
#include <atomic>
#include <fstream>
#include <thread>

#include "base/instance_handover.h"
#include "tests/gui/file_list_support.h"

namespace rk::test {
namespace {

using DesktopFiles = FileListTest;

// A later start of the program, handing `paths` over from a thread of its own, as the second
// process does; the window's event loop runs meanwhile.
bool HandOverWhileTheWindowRuns(const std::string& socket, const std::vector<std::string>& paths) {
  std::atomic<int> result{-1};
  std::thread later([&] { result = HandToRunningInstance(socket, paths) ? 1 : 0; });
  for (int i = 0; i < 500 && result < 0; ++i) QTest::qWait(10);
  later.join();
  return result == 1;
}

TEST_F(DesktopFiles, ASecondStartWithTwoFilesAddsBothAndRaisesTheWindow) {
  const std::string socket = temp_ / "rk.socket";
  ASSERT_TRUE(ListenForLaterStarts(*window_, socket));
  const std::string a = Tga("in/a.tga");
  const std::string b = Tga("other/b.tga");
  window_->showMinimized();
  QTest::qWait(20);

  EXPECT_TRUE(HandOverWhileTheWindowRuns(socket, {a, b}));
  QTRY_COMPARE_WITH_TIMEOUT(Rows().size(), 2u, 3000);
  EXPECT_EQ(Rows(), (std::vector<std::string>{a, b}));
  EXPECT_FALSE(window_->isMinimized());
  EXPECT_TRUE(window_->isVisible());

  // A start without paths only brings the window up again; a third one adds to the list.
  window_->showMinimized();
  QTest::qWait(20);
  EXPECT_TRUE(HandOverWhileTheWindowRuns(socket, {}));
  QTRY_VERIFY_WITH_TIMEOUT(!window_->isMinimized(), 3000);
  const std::string c = Tga("c.tga");
  EXPECT_TRUE(HandOverWhileTheWindowRuns(socket, {c}));
  QTRY_COMPARE_WITH_TIMEOUT(Rows().size(), 3u, 3000);
}

TEST_F(DesktopFiles, FoldersAndListFilesAreImportedAndMissingPathsSkipped) {
  const std::string a = Tga("folder/a.tga");
  const std::string b = Tga("folder/sub/b.tga");
  const std::string c = Tga("listed/c.tga");
  const std::string list = temp_ / "files.lst";
  std::ofstream(list) << c << "\n";
  AddDesktopPaths(*window_, QStringList{QString::fromStdString(temp_ / "folder"),
                                        QString::fromStdString(temp_ / "gone.tga"),
                                        QString::fromStdString(list)});
  std::vector<std::string> rows = Rows();
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<std::string>{a, b, c}));
}

}  // namespace
}  // namespace rk::test
