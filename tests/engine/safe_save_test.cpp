/*
 * Tests SaveAtomically, which takes a final path, a source of temporary names and a writer
 * callback; the writer fills a temporary file, and that file replaces the final path only when the
 * save succeeds. The failure cases (a false return, a throw, an empty or missing file, a failed
 * rename, a folder as the target) must keep the older output and leave no temporary file behind.
 * Other cases check that files already holding a drawn name are skipped untouched and that
 * read-only targets are still replaced. Names feeds the temporary names in turn, and FolderContent
 * shows what a save left in the folder.
 */
#include "engine/writers/safe_save.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace rk {
namespace {

namespace fs = std::filesystem;

// Entries come in directory-iterator order, which is unspecified, so callers comparing more than
// one name sort them with Sorted first.
std::vector<std::string> FolderContent(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

using Writer = std::function<bool(const std::string&, std::string&)>;

// One way a writer can fail, with a piece of text the resulting error must contain.
struct FailingWrite {
  const char* name;
  Writer write;
  const char* reason;  // part of the error text
};

// Lets googletest print a parameter by its name rather than as raw bytes.
void PrintTo(const FailingWrite& c, std::ostream* out) { *out << c.name; }

class FailedSave : public testing::TestWithParam<FailingWrite> {};

// Hands out the given names in turn, as a name source for a save.
std::function<std::string()> Names(std::vector<std::string> names) {
  // The position lives behind a shared_ptr so that every copy of the returned function advances
  // the same counter.
  auto at = std::make_shared<size_t>(0);
  // Once past the last name it keeps returning the last one: with two names, calls give names 0,
  // 1, 1 and so on. The list must not be empty, or size() - 1 wraps around.
  return [names, at] { return names[std::min(names.size() - 1, (*at)++)]; };
}

std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// Whatever the writer did, the final path keeps its older text and the folder holds nothing else,
// so even a half-written temporary is removed.
TEST_P(FailedSave, KeepsTheOlderOutputAndLeavesNoTemporaryFile) {
  const auto& c = GetParam();
  test::TempFolder folder;
  const std::string final = folder / "picture.dds";
  test::WriteFile(final, "older output");

  std::string error;
  EXPECT_FALSE(SaveAtomically(final, Names({folder / "rk-0001.tmp"}), c.write, error));
  EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  EXPECT_EQ(test::ReadFile(final), "older output");
  EXPECT_EQ(FolderContent(folder.path()), std::vector<std::string>{"picture.dds"});
}

// A file under a drawn name belongs to someone else (another run, or a leftover the user may
// still want): it is never written or removed, and another name is drawn.
TEST(SafeSave, NeverTouchesAFileThatHoldsADrawnName) {
  test::TempFolder folder;
  const std::string final = folder / "picture.png";
  test::WriteFile(folder / "rk-0001.tmp", "someone else's");
  // The link points at a path that never exists, so a save writing through the link would create
  // it; the test later checks that it does not.
  fs::create_symlink(folder / "elsewhere", folder / "rk-0002.tmp");

  std::string writtenTo;
  std::string error;
  EXPECT_TRUE(SaveAtomically(
      final, Names({folder / "rk-0001.tmp", folder / "rk-0002.tmp", folder / "rk-0003.tmp"}),
      [&](const std::string& path, std::string&) {
        writtenTo = path;
        test::WriteFile(path, "new output");
        return true;
      },
      error))
      << error;
  // rk-0001 is a regular file and rk-0002 a link, so the third name is the first free one.
  EXPECT_EQ(writtenTo, folder / "rk-0003.tmp");
  EXPECT_EQ(test::ReadFile(folder / "rk-0001.tmp"), "someone else's");
  EXPECT_FALSE(fs::exists(folder / "elsewhere"));
  EXPECT_EQ(Sorted(FolderContent(folder.path())),
            (std::vector<std::string>{"picture.png", "rk-0001.tmp", "rk-0002.tmp"}));
}

TEST(SafeSave, AWriterThatLeavesAnEmptyFileFails) {
  test::TempFolder folder;
  const std::string final = folder / "picture.png";
  test::WriteFile(final, "older output");
  std::string error;
  EXPECT_FALSE(SaveAtomically(
      final, Names({folder / "rk-0001.tmp"}), [](const std::string&, std::string&) { return true; },
      error));
  // The temporary exists when the writer is called, since a writer that writes nothing yields
  // "empty file" rather than "no file"; a true return alone is not enough.
  EXPECT_NE(error.find("empty file"), std::string::npos) << error;
  EXPECT_EQ(test::ReadFile(final), "older output");
  EXPECT_EQ(FolderContent(folder.path()), std::vector<std::string>{"picture.png"});
}

INSTANTIATE_TEST_SUITE_P(
    Writers, FailedSave,
    testing::Values(FailingWrite{"fails_after_writing_part",
                                 [](const std::string& path, std::string& error) {
                                   test::WriteFile(path, "half");
                                   // The writer's own error text must reach the caller unchanged.
                                   error = "disk full";
                                   return false;
                                 },
                                 "disk full"},
                    FailingWrite{"fails_without_reason",
                                 [](const std::string&, std::string&) { return false; },
                                 "could not"},
                    FailingWrite{"throws",
                                 [](const std::string& path, std::string&) -> bool {
                                   test::WriteFile(path, "half");
                                   // The exception is caught, its message becomes the error, and
                                   // the partial file is removed.
                                   throw std::runtime_error("codec exploded");
                                 },
                                 "codec exploded"},
                    FailingWrite{"claims_success_but_removes_the_file",
                                 [](const std::string& path, std::string&) {
                                   // The writer reports success, but the file is gone.
                                   fs::remove(path);
                                   return true;
                                 },
                                 "no file"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(SafeSave, ReplacesAReadOnlyFileAndLeavesOnlyTheResult) {
  test::TempFolder folder;
  const std::string final = folder / "picture.pcx";
  const std::string temporary = folder / "rk-0002.tmp";
  test::WriteFile(final, "older output");
  // Rename needs write permission on the folder, not on the file, so a 0444 target can still be
  // replaced.
  ASSERT_EQ(::chmod(final.c_str(), 0444), 0);

  std::string writtenTo;
  std::string error;
  EXPECT_TRUE(SaveAtomically(
      final, Names({temporary}),
      [&](const std::string& path, std::string&) {
        writtenTo = path;
        test::WriteFile(path, "new output");
        return true;
      },
      error))
      << error;
  EXPECT_EQ(writtenTo, temporary);
  EXPECT_EQ(test::ReadFile(final), "new output");
  EXPECT_EQ(FolderContent(folder.path()), std::vector<std::string>{"picture.pcx"});
}

TEST(SafeSave, RefusesAFolderAsTheOutputWithoutWriting) {
  test::TempFolder folder;
  const std::string final = folder / "picture.psd";
  // With a folder at the final path, the save must refuse before calling the writer and leave the
  // folder in place.
  fs::create_directory(final);
  bool called = false;
  std::string error;
  EXPECT_FALSE(SaveAtomically(
      final, Names({folder / "rk-0003.tmp"}),
      [&](const std::string&, std::string&) { return called = true; }, error));
  EXPECT_FALSE(called);
  EXPECT_NE(error.find("folder"), std::string::npos) << error;
  EXPECT_TRUE(fs::is_directory(final));
  EXPECT_EQ(FolderContent(folder.path()), std::vector<std::string>{"picture.psd"});
}

TEST(SafeSave, ReportsTheSystemReasonWhenTheRenameFails) {
  test::TempFolder folder;
  // The rename into a missing folder fails with ENOENT; the temporary must still be removed, so
  // the folder ends empty.
  const std::string final = folder / "gone/picture.psd";  // its folder does not exist
  const std::string temporary = folder / "rk-0004.tmp";
  std::string error;
  EXPECT_FALSE(SaveAtomically(
      final, Names({temporary}),
      [](const std::string& path, std::string&) {
        test::WriteFile(path, "new output");
        return true;
      },
      error));
  EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
  EXPECT_TRUE(FolderContent(folder.path()).empty());
}

}  // namespace
}  // namespace rk
