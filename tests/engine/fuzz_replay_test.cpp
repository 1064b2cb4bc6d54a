// Replays every input that ever crashed, hung or exhausted the Targa decoder through the whole
// pipeline in this process. The hostile set must fail cleanly with a reason and leave no output;
// a fuzz finding must either convert or fail the same way (some findings are sound images that
// only the unguarded decoder mishandled).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/conversion_job.h"
#include "engine/pipeline.h"
#include "settings/app_settings.h"
#include "tests/support/test_support.h"

namespace rk {
namespace {

namespace fs = std::filesystem;

// The files of tests/data/`folder`, without its README.
std::vector<std::string> ReplayInputs(const char* folder) {
  std::vector<std::string> inputs;
  for (const auto& entry : fs::directory_iterator(test::DataPath(folder))) {
    if (entry.is_regular_file() && entry.path().extension() != ".md") {
      inputs.push_back(entry.path().string());
    }
  }
  return inputs;
}

// Converts `input` to png in a fresh folder; returns whether it converted.
bool Replay(const std::string& input, const test::TempFolder& out) {
  gJob = ConversionJob{};
  StartBatch(gJob, "png", out.folder());
  gJob.inputPath = input;
  return ConvertCurrentFile();
}

class FuzzReplay : public testing::Test {
 protected:
  void SetUp() override {
    InitialiseImageLibraries();
    SetDefaultSettings(gSettings, true);
  }
};

TEST_F(FuzzReplay, EveryHostileInputFailsCleanlyWithAReason) {
  const std::vector<std::string> inputs = ReplayInputs("tga-hostile");
  ASSERT_GE(inputs.size(), 16u);
  for (const std::string& input : inputs) {
    test::TempFolder out;
    EXPECT_FALSE(Replay(input, out)) << input;
    EXPECT_FALSE(gJob.failureReason.empty()) << input;
    EXPECT_TRUE(fs::is_empty(out.path())) << input << " left a file behind";
  }
}

TEST_F(FuzzReplay, EveryFuzzFindingConvertsOrFailsWithAReason) {
  const std::vector<std::string> inputs = ReplayInputs("fuzz-findings");
  ASSERT_GE(inputs.size(), 1u);
  for (const std::string& input : inputs) {
    test::TempFolder out;
    if (Replay(input, out)) {
      EXPECT_TRUE(fs::exists(gJob.outputPath)) << input;
    } else {
      EXPECT_FALSE(gJob.failureReason.empty()) << input;
      EXPECT_TRUE(fs::is_empty(out.path())) << input << " left a file behind";
    }
  }
}

}  // namespace
}  // namespace rk
