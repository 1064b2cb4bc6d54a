#include "engine/safe_save.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace rk {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> FolderContent(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

using Writer = std::function<bool(const std::string&, std::string&)>;

struct FailingWrite {
  const char* name;
  Writer write;
  const char* reason;  // part of the error text
};

void PrintTo(const FailingWrite& c, std::ostream* out) { *out << c.name; }

class FailedSave : public testing::TestWithParam<FailingWrite> {};

TEST_P(FailedSave, KeepsTheOlderOutputAndLeavesNoTemporaryFile) {
  const auto& c = GetParam();
  test::TempFolder folder;
  const std::string final = folder / "picture.dds";
  const std::string temporary = folder / "rk-0001.tmp";
  test::WriteFile(final, "older output");
  test::WriteFile(temporary, "leftover of an interrupted run");

  std::string error;
  EXPECT_FALSE(SaveAtomically(final, temporary, c.write, error));
  EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  EXPECT_EQ(test::ReadFile(final), "older output");
  EXPECT_EQ(FolderContent(folder.path()), std::vector<std::string>{"picture.dds"});
}

INSTANTIATE_TEST_SUITE_P(
    Writers, FailedSave,
    testing::Values(FailingWrite{"fails_after_writing_part",
                                 [](const std::string& path, std::string& error) {
                                   test::WriteFile(path, "half");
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
                                   throw std::runtime_error("codec exploded");
                                 },
                                 "codec exploded"},
                    FailingWrite{"claims_success_without_a_file",
                                 [](const std::string&, std::string&) { return true; }, "no file"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(SafeSave, ReplacesAReadOnlyFileAndLeavesOnlyTheResult) {
  test::TempFolder folder;
  const std::string final = folder / "picture.pcx";
  const std::string temporary = folder / "rk-0002.tmp";
  test::WriteFile(final, "older output");
  ASSERT_EQ(::chmod(final.c_str(), 0444), 0);

  std::string writtenTo;
  std::string error;
  EXPECT_TRUE(SaveAtomically(
      final, temporary,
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
  fs::create_directory(final);
  bool called = false;
  std::string error;
  EXPECT_FALSE(SaveAtomically(
      final, folder / "rk-0003.tmp",
      [&](const std::string&, std::string&) { return called = true; }, error));
  EXPECT_FALSE(called);
  EXPECT_NE(error.find("folder"), std::string::npos) << error;
  EXPECT_TRUE(fs::is_directory(final));
  EXPECT_EQ(FolderContent(folder.path()), std::vector<std::string>{"picture.psd"});
}

TEST(SafeSave, ReportsTheSystemReasonWhenTheRenameFails) {
  test::TempFolder folder;
  const std::string final = folder / "gone/picture.psd";  // its folder does not exist
  const std::string temporary = folder / "rk-0004.tmp";
  std::string error;
  EXPECT_FALSE(SaveAtomically(
      final, temporary,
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
