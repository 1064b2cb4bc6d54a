/*
 * Drives the window-mode session from start to shutdown against a preferences folder. WindowRun
 * starts the session, which fills gSettings from the folder; it then builds, places and shows the
 * main window, and on Close ends the session, which writes config.ini there. The tests check the
 * bytes written, that the geometry comes back in a second run, that maximised and minimised states
 * leave the stored geometry alone, and that first starts, off-screen positions and oversized
 * stored windows end up inside the primary screen. gSettings is the state shared by every step, so
 * tests that reopen reset it to AppSettings{} first, leaving the file as the only carrier between
 * runs.
 */
#include "ui/window_session.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <filesystem>
#include <memory>

#include "settings/app_settings.h"
#include "settings/preferences_file.h"
#include "tests/support/test_files.h"
#include "ui/main_window.h"

namespace rk {
namespace {

using test::ReadFile;
using test::TempFolder;

// One run of the window mode up to its shutdown, against the preferences in `folder`.
class WindowRun {
 public:
  // The order matters: the session is started first so gSettings holds the stored preferences, and
  // only then is the window built and placed from gSettings.window.
  explicit WindowRun(const std::string& folder) {
    // The primary desktop size is handed in so the session can judge the stored geometry against
    // the screen before any window exists.
    StartWindowSession(gSettings, folder, PrimaryDesktopSize());
    window = std::make_unique<MainWindow>("Title 2.9");
    // Placement happens before CompleteSetUp and show, so the window is first shown already at its
    // restored size and place.
    PlaceWindow(*window, gSettings.window);
    window->CompleteSetUp();
    window->show();
    // Waiting until the window is exposed makes the later size() and pos() readings those of a
    // mapped window, not of one still being set up.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }

  // Closes the window and runs the end of the session; the failed paths are collected.
  bool Close() {
    // The window is closed first, then handed, still alive, to the shutdown, which takes the
    // closing state from it; the result is true on a clean save and false when a write failed, as
    // the blocked-folder test shows.
    window->close();
    // Each path that could not be written is passed to the callback, which keeps it in failures
    // for the test to inspect.
    return ShutdownWindowSession(gSettings, *window,
                                 [this](const std::string& path) { failures.push_back(path); });
  }

  // Owned by the run, so the window lives until the WindowRun goes out of scope, after Close, and
  // tests can still read its geometry.
  std::unique_ptr<MainWindow> window;
  // Filled only by Close; stays empty when every write succeeded.
  std::vector<std::string> failures;
};

// Only the start of the file is checked: enough to see the encoding mark and the line ending,
// whatever keys follow.
TEST(WindowSession, ClosingWritesThePreferencesWithAByteOrderMarkAndCrLf) {
  TempFolder temp;
  WindowRun run(temp.folder());
  ASSERT_TRUE(run.Close());
  const std::string bytes = ReadFile(temp / "config.ini");
  ASSERT_GE(bytes.size(), 6u);
  // The six bytes are the UTF-8 byte order mark, a CR LF pair, and the bracket that opens the
  // first section header.
  EXPECT_EQ(bytes.substr(0, 6), std::string("\xEF\xBB\xBF\r\n[", 6));
  EXPECT_TRUE(run.failures.empty());
}

// The inner scope destroys the first window before the second run starts, so the two windows never
// coexist.
TEST(WindowSession, ReopensAtTheSizeAndPlaceItWasClosedAt) {
  TempFolder temp;
  {
    WindowRun run(temp.folder());
    run.window->resize(700, 450);
    run.window->move(60, 70);
    ASSERT_TRUE(run.Close());
  }
  // Resetting gSettings means the 700 x 450 at (60,70) the second run shows can only have come
  // from config.ini.
  gSettings = AppSettings{};
  WindowRun again(temp.folder());
  EXPECT_EQ(again.window->size(), QSize(700, 450));
  EXPECT_EQ(again.window->pos(), QPoint(60, 70));
  EXPECT_EQ(gSettings.window.isMaximized, 0);
}

// The geometry captured before maximising is what the file must still hold: maximising sets only
// the flag.
TEST(WindowSession, MaximisedStoresTheFlagAndKeepsTheSizeAndPlace) {
  TempFolder temp;
  WindowRun run(temp.folder());
  // Copied right after placement, before showMaximized changes the window's real size.
  const WindowSettings before = gSettings.window;
  run.window->showMaximized();
  ASSERT_TRUE(run.Close());
  AppSettings saved;
  // The file is read back into a separate AppSettings so the check sees what was written, not the
  // live gSettings.
  ASSERT_TRUE(LoadPreferences(saved, temp / "config.ini"));
  EXPECT_EQ(saved.window.isMaximized, 1);
  EXPECT_EQ(saved.window.width, before.width);
  EXPECT_EQ(saved.window.height, before.height);
  EXPECT_EQ(saved.window.x, before.x);
  EXPECT_EQ(saved.window.y, before.y);
}

TEST(WindowSession, MinimisedChangesNoneOfTheGeometryKeys) {
  TempFolder temp;
  WindowRun run(temp.folder());
  // The fields run isMaximized, x, y, width, height. These hand-set values differ from the
  // window's own size, and the window is then resized to 900 x 600, so the file can only equal
  // them if the minimised close wrote none of the window's geometry.
  gSettings.window = {0, 31, 32, 611, 422};
  run.window->resize(900, 600);
  run.window->setWindowState(Qt::WindowMinimized);
  ASSERT_TRUE(run.Close());
  AppSettings saved;
  ASSERT_TRUE(LoadPreferences(saved, temp / "config.ini"));
  EXPECT_EQ(saved.window.isMaximized, 0);
  EXPECT_EQ(saved.window.x, 31);
  EXPECT_EQ(saved.window.y, 32);
  EXPECT_EQ(saved.window.width, 611);
  EXPECT_EQ(saved.window.height, 422);
}

// With no stored preferences the window takes the minimum size, 510 x 330, centred on the full
// screen geometry, not the available area: on a 1280 x 1024 screen that is (385, 347).
TEST(WindowSession, AFirstStartIsCentredOnThePrimaryScreenAtTheMinimumSize) {
  TempFolder temp;
  gSettings = AppSettings{};
  WindowRun run(temp.folder());
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  // The screen must be wider than the minimum size, or the centring formula would give a negative
  // x.
  ASSERT_GT(screen.width(), 510);
  EXPECT_EQ(run.window->size(), QSize(510, 330));
  EXPECT_EQ(run.window->pos(), QPoint((screen.width() - 510) / 2, (screen.height() - 330) / 2));
}

// A stored place at (5000, 5000) lies on no screen; the window must open inside the available area
// and keep its stored 600 x 400.
TEST(WindowSession, APositionOnNoScreenOpensCentredOnTheScreen) {
  TempFolder temp;
  AppSettings stored;
  // Filled with defaults first so that only the window geometry differs from an ordinary saved
  // file.
  SetDefaultSettings(stored, false);
  stored.window = {0, 5000, 5000, 600, 400};
  ASSERT_TRUE(SavePreferences(stored, temp / "config.ini"));
  WindowRun run(temp.folder());
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_TRUE(available.contains(QRect(run.window->pos(), run.window->size())))
      << run.window->pos().x() << ", " << run.window->pos().y();
  EXPECT_EQ(run.window->size(), QSize(600, 400));
}

// Stored geometries relative to the primary screen's available area (w x h at its top-left),
// and where the window must come back: inside the area, the size cut to it first.
struct ClampCase {
  const char* name;
  int x, y, width, height;    // stored
  bool fromFarEdge;           // x and y count from the area's right and bottom edges
  bool widthPlusScreen;       // stored width is the screen's width plus `width`
  bool heightPlusScreen;      // likewise for the height
  int wantX, wantY;           // -1: the far edge, the window flush with it
  int wantWidth, wantHeight;  // -1: the screen's width / height
};

// Each ClampCase row is one stored geometry turned into a config.ini and reopened.
class RestoredGeometry : public testing::TestWithParam<ClampCase> {};

// The test needs an available area larger than 600 x 400 so that the rows with a 600 x 400 window
// fit when moved inside.
TEST_P(RestoredGeometry, IsClampedToTheScreenItLandsOn) {
  const ClampCase& c = GetParam();
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  ASSERT_GT(area.width(), 600);
  ASSERT_GT(area.height(), 400);
  TempFolder temp;
  AppSettings stored;
  SetDefaultSettings(stored, false);
  // bottomRight() of a QRect is its last pixel, so adding (1,1) gives the first point past the
  // area; negative x and y then reach back from the far edges. In half_off_the_right_and_bottom
  // the window starts 300 left of the right edge, so half its 600 width sticks out.
  const QPoint origin = c.fromFarEdge ? area.bottomRight() + QPoint(1, 1) : area.topLeft();
  // A width of area.width() + 300 in larger_than_the_screen is always wider than the area,
  // whatever the test machine's screen.
  stored.window = {0, origin.x() + c.x, origin.y() + c.y,
                   c.widthPlusScreen ? area.width() + c.width : c.width,
                   c.heightPlusScreen ? area.height() + c.height : c.height};
  ASSERT_TRUE(SavePreferences(stored, temp / "config.ini"));
  WindowRun run(temp.folder());
  const QSize size = run.window->size();
  // The size is checked first because the expected place of a far-edge window depends on the size
  // it was cut to.
  EXPECT_EQ(size.width(), c.wantWidth < 0 ? area.width() : c.wantWidth);
  EXPECT_EQ(size.height(), c.wantHeight < 0 ? area.height() : c.wantHeight);
  // Flush with the far edge means the right edge at area.right() + 1, so x is that minus the
  // width; e.g. an area 1280 wide at x 0 and a 600-wide window give x 680.
  const QPoint want(c.wantX < 0 ? area.right() + 1 - size.width() : area.x() + c.wantX,
                    c.wantY < 0 ? area.bottom() + 1 - size.height() : area.y() + c.wantY);
  EXPECT_EQ(run.window->pos(), want);
  EXPECT_TRUE(area.contains(QRect(run.window->pos(), size)));
}

// In wider_only the stored width is area.width() + 50 at (40,30): the width is cut to the area, so
// x has to move to the area's left edge while y stays at 30 and the height at 400.
INSTANTIATE_TEST_SUITE_P(
    WindowSession, RestoredGeometry,
    testing::Values(
        // Closed at 700 x 500 at (200,150) at scale 1, reopened at scale 2 on an area of half
        // the size in device-independent pixels: larger than the screen.
        ClampCase{"larger_than_the_screen", 200, 150, 300, 200, false, true, true, 0, 0, -1, -1},
        ClampCase{"wider_only", 40, 30, 50, 400, false, true, false, 0, 30, -1, 400},
        ClampCase{"half_off_the_right_and_bottom", -300, -200, 600, 400, true, false, false, -1, -1,
                  600, 400},
        ClampCase{"half_off_the_top_left", -300, -200, 600, 400, false, false, false, 0, 0, 600,
                  400},
        ClampCase{"fits_and_stays", 60, 70, 600, 400, false, false, false, 60, 70, 600, 400}),
    [](const auto& p) { return std::string(p.param.name); });

// Turning saveWindowPosition off during the run makes the next start use the load defaults, 510 x
// 330 at (100,100), rather than the 700 x 450 the window had.
TEST(WindowSession, WithoutSaveWindowPositionItReopensAtTheLoadDefaults) {
  TempFolder temp;
  {
    WindowRun run(temp.folder());
    gSettings.general.saveWindowPosition = 0;
    run.window->resize(700, 450);
    ASSERT_TRUE(run.Close());
  }
  gSettings = AppSettings{};
  WindowRun again(temp.folder());
  EXPECT_EQ(again.window->size(), QSize(510, 330));
  EXPECT_EQ(again.window->pos(), QPoint(100, 100));
}

// recentOutFolders holds tab-separated folders; with outFoldersHistory at 0 the saved value is
// empty whatever the list held.
TEST(WindowSession, AnEmptyFolderHistoryIsSavedWhenTheHistoryIsOff) {
  TempFolder temp;
  WindowRun run(temp.folder());
  gSettings.file.recentOutFolders = "/a/\t/b/";
  gSettings.advanced.outFoldersHistory = 0;
  ASSERT_TRUE(run.Close());
  AppSettings saved;
  ASSERT_TRUE(LoadPreferences(saved, temp / "config.ini"));
  EXPECT_EQ(saved.file.recentOutFolders, "");
}

// Because the folder is a regular file, the save fails; Close returns false, exactly one path is
// reported, and the file standing in the folder's place still holds "old".
TEST(WindowSession, AFailedSaveIsReportedWithThePathAndTheOldFileStays) {
  TempFolder temp;
  // The folder is a regular file, so nothing can be written under it.
  test::WriteFile(temp / "blocked", "old");
  // The trailing slash makes the reported path the folder string followed by config.ini, as the
  // check below expects.
  WindowRun run(temp / "blocked/");
  EXPECT_FALSE(run.Close());
  ASSERT_EQ(run.failures.size(), 1u);
  EXPECT_EQ(run.failures[0], temp / "blocked/config.ini");
  EXPECT_EQ(ReadFile(temp / "blocked"), "old");
}

}  // namespace
}  // namespace rk
