#include "ui/screenshot_mode.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <QImageReader>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "i18n/string_table.h"
#include "settings/app_settings.h"
#include "tests/cli/run_binary.h"
#include "tests/gui/xvfb_display.h"
#include "tests/support/test_files.h"

namespace rk {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

constexpr char kTitle[] = "Brightwell TGA to IMAGE 2.9";

// The size of the JPEG picture at `path`, read as a JPEG (invalid when it is not one).
QSize JpegSize(const std::string& path) {
  QImageReader reader(QString::fromStdString(path));
  reader.setDecideFormatFromContent(true);
  if (reader.format() != "jpeg") return {};
  return reader.read().size();
}

bool StartsLikeJpeg(const std::string& path) {
  return test::ReadFile(path).rfind("\xFF\xD8\xFF", 0) == 0;
}

TEST(ScreenshotSamples, AreTheSevenRowsAndTheFolder) {
  const std::vector<std::string> want = {
      "/home/user/images/pic0102.tga",     "/home/user/images/picture_a.tga",
      "/home/user/images/picture_b.tga",   "/home/user/images/brightwell.tga",
      "/home/user/images/layout-haus.tga", "/home/user/images/summer.tga",
      "/home/user/images/winter.tga"};
  EXPECT_EQ(ScreenshotSampleRows(), want);
  EXPECT_EQ(ScreenshotSampleFolder(), "/home/user/converted/");
}

TEST(ScreenshotStamp, DrawsTheAddressInBlackNearTheBottomRight) {
  QImage picture(510, 330, QImage::Format_RGB32);
  picture.fill(Qt::white);
  StampWebAddress(picture);
  QRect inked;
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      const QColor c = picture.pixelColor(x, y);
      if (c != Qt::white) {
        EXPECT_TRUE(c.red() == c.green() && c.green() == c.blue()) << x << "," << y;
        inked |= QRect(x, y, 1, 1);
      }
    }
  }
  ASSERT_FALSE(inked.isEmpty());
  // The text ends 35 pixels from the right edge and sits in the band 26 pixels above the bottom.
  EXPECT_NEAR(inked.right(), 510 - 35, 3);
  EXPECT_GE(inked.top(), 330 - 26);
  EXPECT_LT(inked.bottom(), 330 - 10);
  EXPECT_LT(inked.height(), 16);
}

class Screenshot : public testing::Test {
 protected:
  void SetUp() override {
    SetDefaultSettings(gSettings, true);
    LoadStringTable("");
  }
};

TEST_F(Screenshot, WritesTheWindowAndItsSmallCopy) {
  TempFolder out;
  // Given without its separator; the program folder is not used.
  EXPECT_EQ(ScreenshotMode(out.path().string(), kTitle, "/nonexistent/"), "");
  EXPECT_EQ(JpegSize(out / "rasterkit1.jpg"), QSize(510, 330));
  EXPECT_EQ(JpegSize(out / "rasterkit1x.jpg"), QSize(180, 116));
  EXPECT_TRUE(StartsLikeJpeg(out / "rasterkit1.jpg"));
  EXPECT_EQ(test::EntryNames(out.path()),
            (std::vector<std::string>{"rasterkit1.jpg", "rasterkit1x.jpg"}));
}

TEST_F(Screenshot, AnEmptyFolderMeansTheProgramFolder) {
  TempFolder program;
  EXPECT_EQ(ScreenshotMode("", kTitle, program.folder()), "");
  EXPECT_EQ(JpegSize(program / "rasterkit1x.jpg"), QSize(180, 116));
}

TEST_F(Screenshot, AMissingFolderIsNamedAndNothingIsWritten) {
  TempFolder work;
  const std::string missing = work / "missing";
  const std::string error = ScreenshotMode(missing, kTitle, work.folder());
  EXPECT_NE(error.find(missing + "/"), std::string::npos) << error;
  EXPECT_TRUE(test::EntryNames(work.path()).empty());
}

TEST_F(Screenshot, AnUnwritableFileIsNamed) {
  TempFolder out;
  // A folder in the way of the small picture: the large one is written, the small one fails.
  fs::create_directory(out / "rasterkit1x.jpg");
  const std::string error = ScreenshotMode(out.folder(), kTitle, "");
  EXPECT_NE(error.find(out / "rasterkit1x.jpg"), std::string::npos) << error;
  EXPECT_TRUE(fs::is_directory(out / "rasterkit1x.jpg"));
}

// The built program on a virtual X server, as a user's desktop would run it; Qt's offscreen
// platform when Xvfb cannot be started.
class WindowModesBinary : public testing::Test {
 protected:
  void SetUp() override {
    if (!xvfb_.display().empty()) {
      display_.emplace("DISPLAY", xvfb_.display().c_str());
      platform_.emplace("QT_QPA_PLATFORM", nullptr);
    } else {
      platform_.emplace("QT_QPA_PLATFORM", "offscreen");
    }
  }

  // A work folder with the per-run folders the program is pointed at, made as the system
  // makes them.
  static void PrepareWork(const TempFolder& work) {
    fs::create_directories(work / ".runtime");
    fs::permissions(work / ".runtime", fs::perms::owner_all);
    fs::create_directories(work / ".config");
  }

  test::XvfbDisplay xvfb_;
  std::optional<test::ScopedEnvironment> display_;
  std::optional<test::ScopedEnvironment> platform_;
};

TEST_F(WindowModesBinary, ScreenshotModeWritesBothPicturesAndNoPreferences) {
  TempFolder work;
  PrepareWork(work);
  const std::string out = work / "shots";
  fs::create_directory(out);
  const test::RunResult run = test::RunRasterkitWithin(30, {"-T", out}, work.path().string());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(JpegSize(out + "/rasterkit1.jpg"), QSize(510, 330));
  EXPECT_EQ(JpegSize(out + "/rasterkit1x.jpg"), QSize(180, 116));
  EXPECT_FALSE(fs::exists(fs::path(work / ".config") / "Brightwell"));
}

TEST_F(WindowModesBinary, ScreenshotModeIntoAMissingFolderFailsWithOneLine) {
  TempFolder work;
  PrepareWork(work);
  const std::string missing = work / "missing";
  const test::RunResult run = test::RunRasterkitWithin(30, {"-t", missing}, work.path().string());
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.out, "");
  ASSERT_EQ(run.errLines().size(), 1u) << run.err;
  EXPECT_EQ(run.errLines()[0].rfind("Error: ", 0), 0u);
  EXPECT_NE(run.errLines()[0].find(missing), std::string::npos);
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_FALSE(fs::exists(fs::path(work / ".config") / "Brightwell"));
}

// True once process `pid` has a handler for `signal` (its caught-signal mask says so).
bool CatchesSignal(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigCgt:", 0) != 0) continue;
    const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
    return (mask >> (signal - 1)) & 1u;
  }
  return false;
}

TEST_F(WindowModesBinary, UninstallModeEndsWithZeroAndMakesNoUserFolder) {
  TempFolder work;
  PrepareWork(work);
  const std::string config = work / ".config";
  const std::string program = test::BinaryPath();
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ::execl(program.c_str(), program.c_str(), "-U", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // The window's close box is what a SIGTERM stands for once the window mode catches it.
  bool catches = false;
  for (int i = 0; i < 200 && !catches; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    catches = CatchesSignal(pid, SIGTERM);
  }
  EXPECT_TRUE(catches);
  // Still open: it waits for the user.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "ended without being closed";
  ::kill(pid, SIGTERM);
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(fs::exists(fs::path(config) / "Brightwell"));
}

}  // namespace
}  // namespace rk
