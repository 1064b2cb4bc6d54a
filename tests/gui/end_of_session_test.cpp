// The end of a session closes the window face and saves the settings even while a question is
// open, as at start-up when the update check is due.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "tests/cli/run_binary.h"
#include "tests/support/test_files.h"

namespace rk {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

// Starts the built program's window face in `work`, its per-user folders inside it.
pid_t StartWindowFaceIn(const TempFolder& work) {
  const std::string runtime = work / ".runtime";
  const std::string config = work / ".config";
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

// Waits up to `seconds` for `pid` to end; its wait status, or nothing when it still runs (it is
// then killed).
std::optional<int> EndsWithin(pid_t pid, int seconds) {
  for (int i = 0; i < seconds * 20; ++i) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return std::nullopt;
}

TEST(EndOfSession, ASignalEndsTheWindowFaceWhileTheStartUpQuestionIsOpen) {
  for (const int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    TempFolder work;
    fs::create_directories(work / ".runtime");
    fs::permissions(work / ".runtime", fs::perms::owner_all);
    const fs::path userFolder = fs::path(work / ".config") / "Brightwell" / "rasterkit";
    fs::create_directories(userFolder);
    // An unreadable date makes the update check due: the question comes once the window shows.
    test::WriteFile((userFolder / "config.ini").string(), "[General]\r\nUpdate Date=garbage\r\n");
    const pid_t face = StartWindowFaceIn(work);
    ASSERT_GT(face, 0);
    // Time for the window to show and ask; a signal before that closes it anyway.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ::kill(face, signal);
    const std::optional<int> status = EndsWithin(face, 10);
    ASSERT_TRUE(status.has_value()) << "the window face kept running after the signal";
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    const std::string saved = test::ReadFile((userFolder / "config.ini").string());
    EXPECT_EQ(saved.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_EQ(saved.find("garbage"), std::string::npos) << saved;
  }
}

}  // namespace
}  // namespace rk
