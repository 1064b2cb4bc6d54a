#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include "tests/cli/run_binary.h"
#include "tests/support/test_files.h"

namespace rk {
namespace {

namespace fs = std::filesystem;
using test::RunRasterkitWithin;
using test::TempFolder;

// Starts the built program's window face in the background, with the same per-run folders as
// RunRasterkit, and returns its process id.
pid_t StartWindowFace(const TempFolder& work) {
  const std::string runtime = work / ".runtime";
  const std::string config = work / ".config";
  fs::create_directories(runtime);
  fs::create_directories(config);
  fs::permissions(runtime, fs::perms::owner_all);  // as the system makes it
  const std::string program = test::BinaryPath();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    if (::chdir(work.path().c_str()) != 0) ::_exit(126);
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

// Waits up to ten seconds for `path` to appear.
bool AppearsSoon(const fs::path& path) {
  for (int i = 0; i < 200; ++i) {
    if (fs::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Sets or removes an environment variable for one scope, restoring it at the end.
class EnvironmentOverride {
 public:
  EnvironmentOverride(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvironmentOverride() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(WindowBinary, ASecondWindowFaceEndsSilentlyAndConsoleRunsGoOn) {
  TempFolder work;
  const fs::path userFolder = fs::path(work / ".config") / "Brightwell" / "rasterkit";
  const pid_t first = StartWindowFace(work);
  ASSERT_GT(first, 0);
  // The user folder is made after the lock is taken, so once it exists the first one holds it.
  ASSERT_TRUE(AppearsSoon(userFolder));

  const test::RunResult second = RunRasterkitWithin(5, {}, work.path().string());
  EXPECT_EQ(second.exitCode, 0);
  EXPECT_EQ(second.out, "");
  EXPECT_EQ(second.err, "");
  EXPECT_FALSE(fs::exists(userFolder / "config.ini"));

  const test::RunResult version = RunRasterkitWithin(5, {"-v"}, work.path().string());
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_NE(version.out.find("2.9"), std::string::npos) << version.out;

  // Once the first one is gone, whatever its end, a new window face starts and stays open.
  ::kill(first, SIGKILL);
  int status = 0;
  ::waitpid(first, &status, 0);
  const test::RunResult after = RunRasterkitWithin(3, {}, work.path().string());
  EXPECT_EQ(after.exitCode, 137) << after.err;  // still running when the limit killed it
}

TEST(WindowBinary, EndOfSessionSignalsCloseTheWindowAndSaveThePreferences) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    TempFolder work;
    const fs::path userFolder = fs::path(work / ".config") / "Brightwell" / "rasterkit";
    const pid_t face = StartWindowFace(work);
    ASSERT_GT(face, 0);
    ASSERT_TRUE(AppearsSoon(userFolder));
    // The folder appears before the window; give the event loop a moment to start.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ::kill(face, signal);
    int status = 0;
    ::waitpid(face, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string saved = test::ReadFile((userFolder / "config.ini").string());
    EXPECT_EQ(saved.substr(0, 3), "\xEF\xBB\xBF");
  }
}

TEST(WindowBinary, WithoutADisplayTheWindowModeEndsWithOneErrorLine) {
  TempFolder work;
  EnvironmentOverride platform("QT_QPA_PLATFORM", nullptr);
  EnvironmentOverride display("DISPLAY", nullptr);
  EnvironmentOverride wayland("WAYLAND_DISPLAY", nullptr);
  const test::RunResult run = RunRasterkitWithin(10, {}, work.path().string());
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.out, "");
  ASSERT_EQ(run.errLines().size(), 1u) << run.err;
  EXPECT_EQ(run.errLines()[0].rfind("Error: ", 0), 0u);
  EXPECT_NE(run.errLines()[0].find("display"), std::string::npos);
  EXPECT_FALSE(fs::exists(fs::path(work / ".config") / "Brightwell"));
}

}  // namespace
}  // namespace rk
