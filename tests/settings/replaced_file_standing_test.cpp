// A file replaced whole (the preferences file, a report, an exported list, an output) keeps the
// mode and, where the system lets us, the owner of the file it replaces; a new file gets the
// usual mode of a new file.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "base/durable_file.h"
#include "settings/app_settings.h"
#include "settings/preferences_file.h"
#include "tests/support/test_files.h"

namespace rk {
namespace {

namespace fs = std::filesystem;

struct stat StatOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info;
}

mode_t ModeOf(const std::string& path) { return StatOf(path).st_mode & 07777; }

// The mode a new file gets from this process: 0666 less the umask.
mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

bool WriteWhole(const std::string& path, const std::string& bytes) {
  std::string error;
  return WriteFileAtomically(path, bytes, error);
}

// Writes `bytes` beside `path` under another name and renames it over `path`, as an output is
// put in place.
bool ReplaceWith(const std::string& path, const std::string& bytes) {
  const std::string temporary = path + ".new";
  test::WriteFile(temporary, bytes);
  std::string error;
  return ReplaceDurably(temporary, path, error);
}

bool SaveDefaultPreferences(const std::string& path) {
  AppSettings settings;
  SetDefaultSettings(settings, true);
  return SavePreferences(settings, path);
}

struct ReplacementCase {
  const char* name;
  std::function<bool(const std::string&)> replace;
};

class ReplacedFile : public testing::TestWithParam<ReplacementCase> {};

TEST_P(ReplacedFile, KeepsTheModeOfTheFileItReplaces) {
  for (const mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0604}, mode_t{0755}}) {
    SCOPED_TRACE(mode);
    test::TempFolder work;
    const std::string path = work / "file";
    test::WriteFile(path, "older");
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    ASSERT_TRUE(GetParam().replace(path));
    EXPECT_NE(test::ReadFile(path), "older");
    EXPECT_EQ(ModeOf(path), mode);
  }
}

TEST_P(ReplacedFile, DropsSetIdBitsAndGivesANewFileTheUsualMode) {
  test::TempFolder work;
  const std::string marked = work / "marked";
  test::WriteFile(marked, "older");
  ASSERT_EQ(::chmod(marked.c_str(), 06755), 0);
  ASSERT_TRUE(GetParam().replace(marked));
  EXPECT_EQ(ModeOf(marked), 0755u);

  const std::string fresh = work / "fresh";
  ASSERT_TRUE(GetParam().replace(fresh));
  EXPECT_EQ(ModeOf(fresh), NewFileMode());
}

TEST_P(ReplacedFile, KeepsTheOwnerWhereTheSystemLetsUs) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  test::TempFolder work;
  const std::string path = work / "file";
  test::WriteFile(path, "older");
  ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  ASSERT_TRUE(GetParam().replace(path));
  const struct stat info = StatOf(path);
  EXPECT_EQ(info.st_uid, 65534u);
  EXPECT_EQ(info.st_gid, 65534u);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Ways, ReplacedFile, testing::Values(
    ReplacementCase{"WrittenWhole", [](const std::string& p) { return WriteWhole(p, "newer"); }},
    ReplacementCase{"PutInPlace", [](const std::string& p) { return ReplaceWith(p, "newer"); }},
    ReplacementCase{"Preferences", SaveDefaultPreferences}),
    [](const auto& p) { return std::string(p.param.name); });
// clang-format on

TEST(ReplacedFileStanding, AFileReachedThroughALinkKeepsTheModeOfTheFileItLeadsTo) {
  test::TempFolder work;
  const std::string real = work / "real.ini";
  const std::string link = work / "config.ini";
  test::WriteFile(real, "older");
  ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
  fs::create_symlink(real, link);
  ASSERT_TRUE(SaveDefaultPreferences(link));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ModeOf(real), 0600u);
  EXPECT_NE(test::ReadFile(real), "older");
}

// A read-only file stays read-only: root, whom the system lets write it, replaces it keeping
// the mode; any other user is refused, as writing it in place would be, and it stays as it was.
TEST(ReplacedFileStanding, AReadOnlyFileStaysReadOnly) {
  test::TempFolder work;
  const std::string path = work / "config.ini";
  test::WriteFile(path, "older");
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  std::string error;
  const bool written = WriteFileAtomically(path, "newer", error);
  if (::geteuid() == 0) {
    EXPECT_TRUE(written) << error;
    EXPECT_EQ(test::ReadFile(path), "newer");
  } else {
    EXPECT_FALSE(written);
    EXPECT_EQ(error, "Permission denied");
    EXPECT_EQ(test::ReadFile(path), "older");
    EXPECT_EQ(test::EntryNames(work.path()).size(), 1u);
  }
  EXPECT_EQ(ModeOf(path), 0444u);
}

}  // namespace
}  // namespace rk
