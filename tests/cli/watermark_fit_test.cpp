#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/run_binary.h"
#include "tests/support/test_files.h"

namespace rk {
namespace {

struct FitCase {
  const char* name;
  std::vector<std::string> options;
  const char* warning;  // the start of the warning the report must carry
};

class WatermarkFit : public testing::TestWithParam<FitCase> {};

// A text watermark far larger than a small picture: the file is converted either way, and its
// report line says what became of the watermark.
TEST_P(WatermarkFit, ConvertsTheFileAndReportsTheWatermark) {
  test::TempFolder work;
  test::WritePatternTarga(work / "in/small.tga");  // 64 x 40
  std::filesystem::create_directories(work / "out");
  std::vector<std::string> args = {"-i",
                                   work / "in/",
                                   "-o",
                                   work / "out/",
                                   "-c",
                                   "png",
                                   "-q",
                                   "--report=" + (work / "report.txt"),
                                   "--wm-text=A notice far wider than the picture"};
  for (const std::string& option : GetParam().options) args.push_back(option);
  const test::RunResult run = test::RunRasterkit(args, work.path().string());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(std::filesystem::exists(work / "out/small.png"));
  const std::string report = test::ReadFile(work / "report.txt");
  EXPECT_NE(report.find("\"status\":\"converted\""), std::string::npos) << report;
  EXPECT_NE(report.find(std::string("\"warnings\":[\"") + GetParam().warning), std::string::npos)
      << report;
}

INSTANTIATE_TEST_SUITE_P(
    Console, WatermarkFit,
    testing::Values(FitCase{"scaled_down", {}, "watermark scaled down from "},
                    FitCase{"no_room_left", {"--wm-text-x-offset=64"}, "watermark left out"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace rk
