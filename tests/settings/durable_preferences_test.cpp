// Files the program replaces whole (the preferences file, the report) are written under a fresh
// name and renamed over the old file only when every byte reached the disk.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/durable_file.h"
#include "settings/app_settings.h"
#include "settings/preferences_file.h"
#include "tests/support/test_files.h"

namespace rk {
namespace {

namespace fs = std::filesystem;

// Runs `save` in a child process whose files may not grow past `limit` bytes (the way a quota or
// `ulimit -f` cuts a write short); returns the child's exit code.
template <typename Save>
int UnderFileSizeLimit(rlim_t limit, Save save) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit bounds{limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &bounds);
    ::_exit(save());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(DurableFiles, ACutOffWriteKeepsTheOlderFileAndLeavesNoTemporaryFile) {
  test::TempFolder folder;
  const std::string path = folder / "config.ini";
  test::WriteFile(path, "older preferences");

  const int code = UnderFileSizeLimit(512, [&] {
    std::string error;
    const bool written = WriteFileAtomically(path, std::string(4096, 'x'), error);
    return written ? 0 : error == "File too large" ? 1 : 2;
  });
  EXPECT_EQ(code, 1);
  EXPECT_EQ(test::ReadFile(path), "older preferences");
  EXPECT_EQ(test::EntryNames(folder.path()), std::vector<std::string>{"config.ini"});
}

TEST(DurableFiles, PreferencesThatCannotBeWrittenWholeLeaveTheOldFile) {
  test::TempFolder folder;
  const std::string path = folder / "config.ini";
  test::WriteFile(path, "older preferences");

  const int code = UnderFileSizeLimit(256, [&] {
    AppSettings settings;
    SetDefaultSettings(settings, false);
    return SavePreferences(settings, path) ? 0 : 1;
  });
  EXPECT_EQ(code, 1);
  EXPECT_EQ(test::ReadFile(path), "older preferences");
  EXPECT_EQ(test::EntryNames(folder.path()), std::vector<std::string>{"config.ini"});

  AppSettings settings;
  SetDefaultSettings(settings, false);
  ASSERT_TRUE(SavePreferences(settings, path));
  EXPECT_GT(test::ReadFile(path).size(), 256u);
  EXPECT_EQ(test::EntryNames(folder.path()), std::vector<std::string>{"config.ini"});
}

TEST(DurableFiles, ALinkKeepsPointingAtTheReplacedFile) {
  test::TempFolder folder;
  test::WriteFile(folder / "real.json", "old");
  fs::create_symlink(folder / "real.json", folder / "link.json");
  std::string error;
  ASSERT_TRUE(WriteFileAtomically(folder / "link.json", "new", error)) << error;
  EXPECT_TRUE(fs::is_symlink(folder / "link.json"));
  EXPECT_EQ(test::ReadFile(folder / "real.json"), "new");
  EXPECT_EQ(test::EntryNames(folder.path()), (std::vector<std::string>{"link.json", "real.json"}));
}

// Reading never waits on a pipe or a device that carries the preferences file's name: the
// settings fall back to their defaults at once.
TEST(DurableFiles, APipeNamedLikeThePreferencesFileIsNotWaitedOn) {
  test::TempFolder folder;
  const std::string path = folder / "config.ini";
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  AppSettings settings;
  settings.output.jpgQuality = 12;
  EXPECT_FALSE(LoadPreferences(settings, path));
  AppSettings defaults;
  SetDefaultSettings(defaults, false);
  EXPECT_EQ(settings.output.jpgQuality, defaults.output.jpgQuality);
}

}  // namespace
}  // namespace rk
