// Replays every input that ever crashed, hung or exhausted the Targa decoder (the hostile set
// and every fuzz finding) through the whole pipeline in this process: each must fail cleanly
// with a reason and leave no output.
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

std::vector<std::string> ReplayInputs() {
  std::vector<std::string> inputs;
  for (const char* folder : {"tga-hostile", "fuzz-findings"}) {
    const fs::path path = test::DataPath(folder);
    if (!fs::exists(path)) continue;
    for (const auto& entry : fs::directory_iterator(path)) {
      if (entry.is_regular_file() && entry.path().extension() != ".md") {
        inputs.push_back(entry.path().string());
      }
    }
  }
  return inputs;
}

TEST(FuzzReplay, EveryKnownBadInputFailsCleanlyWithAReason) {
  InitialiseImageLibraries();
  SetDefaultSettings(gSettings, true);
  const std::vector<std::string> inputs = ReplayInputs();
  ASSERT_GE(inputs.size(), 16u);
  for (const std::string& input : inputs) {
    test::TempFolder out;
    gJob = ConversionJob{};
    StartBatch(gJob, "png", out.folder());
    gJob.inputPath = input;
    EXPECT_FALSE(ConvertCurrentFile()) << input;
    EXPECT_FALSE(gJob.failureReason.empty()) << input;
    EXPECT_TRUE(fs::is_empty(out.path())) << input << " left a file behind";
  }
}

}  // namespace
}  // namespace rk
