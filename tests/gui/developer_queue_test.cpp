/*
 * Tests QueueFromEnvironment, which takes the RASTERKIT_QUEUE variable as a folder tree or a list
 * file, adds the Targa files it names to gFileQueue and passes each added path to gShowAddedFile.
 * SetUp and TearDown reset the project state, send shown paths into shown_ and unset the variable,
 * so no test sees another's queue.
 */
#include "ui/developer_queue.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "batch/file_queue.h"
#include "batch/input_collection.h"
#include "tests/support/test_files.h"

namespace rk {
namespace {

class DeveloperQueue : public testing::Test {
 protected:
  void SetUp() override {
    ResetProjectState();
    gShowAddedFile = [this](const std::string& path) { shown_.push_back(path); };
  }
  void TearDown() override {
    ::unsetenv("RASTERKIT_QUEUE");
    gShowAddedFile = nullptr;
    ResetProjectState();
  }
  std::vector<std::string> shown_;
  test::TempFolder temp_;
};

TEST_F(DeveloperQueue, AddsAFolderTreeAndShowsEachFile) {
  test::WriteFile(temp_ / "in/a.tga", "x");
  test::WriteFile(temp_ / "in/sub/b.TGA", "x");
  test::WriteFile(temp_ / "in/c.png", "x");
  ::setenv("RASTERKIT_QUEUE", (temp_ / "in").c_str(), 1);
  // Only the two Targa files count, whatever their extension's letter case; c.png is left out.
  EXPECT_EQ(QueueFromEnvironment(), 2);
  EXPECT_EQ(shown_, (std::vector<std::string>{temp_ / "in/a.tga", temp_ / "in/sub/b.TGA"}));
  EXPECT_EQ(gFileQueue.Size(), 2u);
}

TEST_F(DeveloperQueue, ReadsAListAndIgnoresAnUnsetVariable) {
  // While the variable is unset nothing is queued and the call returns 0.
  EXPECT_EQ(QueueFromEnvironment(), 0);
  test::WriteFile(temp_ / "a.tga", "x");
  // The list ends its lines with CRLF and names a file that does not exist, so only one path is
  // queued.
  test::WriteFile(temp_ / "list.txt", temp_ / "a.tga" + "\r\n" + temp_ / "missing.tga" + "\r\n");
  ::setenv("RASTERKIT_QUEUE", (temp_ / "list.txt").c_str(), 1);
  EXPECT_EQ(QueueFromEnvironment(), 1);
  EXPECT_EQ(shown_, std::vector<std::string>{temp_ / "a.tga"});
}

}  // namespace
}  // namespace rk
