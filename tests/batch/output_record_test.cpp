#include "batch/output_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

#include "batch/file_queue.h"
#include "engine/conversion_job.h"
#include "settings/app_settings.h"
#include "tests/support/test_support.h"

namespace rk {
namespace {

namespace fs = std::filesystem;

// One input and the outputs written for it into out/, with the record of that folder.
class OutputRecordTest : public testing::Test {
 protected:
  void SetUp() override {
    SetDefaultSettings(gSettings, true);
    gJob = ConversionJob{};
    gJob.outputExtension = "png";
    gJob.outputFolder = work_.folder() + "out/";
    fs::create_directories(work_.path() / "out");
    test::WriteFile(work_ / "in/a.tga", "input bytes");
    entry_ = {work_ / "in/a.tga", "", work_.folder() + "in/"};
  }

  // Writes `bytes` as the output `name` and records it.
  std::string Written(const std::string& name, const std::string& bytes) {
    const std::string output = work_ / ("out/" + name);
    test::WriteFile(output, bytes);
    std::string error;
    EXPECT_TRUE(RecordOutput(entry_, output, error)) << error;
    return output;
  }

  std::string Record() const { return test::ReadFile(work_ / "out/.rasterkit-outputs"); }
  size_t LineCount() const {
    const std::string record = Record();
    return static_cast<size_t>(std::count(record.begin(), record.end(), '\n'));
  }

  test::TempFolder work_;
  QueuedFile entry_;
};

// A line cut off by a crash while it was appended is ignored, and the next line appended after
// it is read on its own.
TEST_F(OutputRecordTest, ALineCutOffByACrashDoesNotSpoilTheNextOne) {
  OpenOutputRecord();
  const std::string first = Written("a.png", "first output");
  test::WriteFile(work_ / "out/.rasterkit-outputs", Record() + "1\tb.png\ta.tga\t11\t12");

  OpenOutputRecord();
  const std::string second = Written("c.png", "second output");
  OpenOutputRecord();
  EXPECT_EQ(JudgeOutput(entry_, first), OutputState::kUpToDate);
  EXPECT_EQ(JudgeOutput(entry_, second), OutputState::kUpToDate);
  EXPECT_EQ(JudgeOutput(entry_, work_ / "out/b.png"), OutputState::kMissing);
  std::string error;
  EXPECT_TRUE(CloseOutputRecord(error)) << error;
}

// Names holding tabs, line ends and "%" are kept apart from the line's own separators.
TEST_F(OutputRecordTest, NamesWithSeparatorsInThemAreReadBackExactly) {
  OpenOutputRecord();
  const std::string odd = Written("we%09ird\tna\nme%.png", "odd");
  const std::string plain = Written("we%09ird.png", "plain");
  OpenOutputRecord();
  EXPECT_EQ(JudgeOutput(entry_, odd), OutputState::kUpToDate);
  EXPECT_EQ(JudgeOutput(entry_, plain), OutputState::kUpToDate);
  EXPECT_EQ(LineCount(), 2u);
}

// A record of many rewrites of the same outputs shrinks to one line per output, and what the
// lines say stays the same.
TEST_F(OutputRecordTest, OldLinesAreDroppedWhenTheyMakeUpMostOfTheRecord) {
  OpenOutputRecord();
  std::string output;
  for (int i = 0; i < 300; ++i) output = Written("a.png", "take " + std::to_string(i % 7));
  Written("b.png", "another");
  EXPECT_EQ(LineCount(), 301u);

  OpenOutputRecord();
  EXPECT_EQ(LineCount(), 2u);
  EXPECT_EQ(JudgeOutput(entry_, output), OutputState::kUpToDate);
  // A run that appends afterwards appends to the new file.
  Written("c.png", "third");
  OpenOutputRecord();
  EXPECT_EQ(LineCount(), 3u);
  EXPECT_EQ(JudgeOutput(entry_, work_ / "out/c.png"), OutputState::kUpToDate);
}

// Each part of "up to date" on its own: the input, the settings, the output's size and bytes.
TEST_F(OutputRecordTest, EachDifferenceHasItsOwnState) {
  OpenOutputRecord();
  const std::string output = Written("a.png", "the output");
  OpenOutputRecord();
  ASSERT_EQ(JudgeOutput(entry_, output), OutputState::kUpToDate);

  test::WriteFile(output, "the OUTPUT");  // same size, other bytes, another time
  fs::last_write_time(output, fs::last_write_time(output) + std::chrono::seconds(3));
  EXPECT_EQ(JudgeOutput(entry_, output), OutputState::kDamaged);
  test::WriteFile(output, "the output");
  fs::last_write_time(output, fs::last_write_time(output) + std::chrono::seconds(3));
  EXPECT_EQ(JudgeOutput(entry_, output), OutputState::kUpToDate);  // copied back: same bytes

  gSettings.transform.doImageFlipVertical = 1;
  OpenOutputRecord();
  EXPECT_EQ(JudgeOutput(entry_, output), OutputState::kSettingsChanged);
  gSettings.transform.doImageFlipVertical = 0;
  gSettings.transform.imageRotation = 45;  // rotation is off: not a change of the output
  OpenOutputRecord();
  EXPECT_EQ(JudgeOutput(entry_, output), OutputState::kUpToDate);

  test::WriteFile(entry_.path, "input bytes, longer");
  EXPECT_EQ(JudgeOutput(entry_, output), OutputState::kInputChanged);
}

}  // namespace
}  // namespace rk
