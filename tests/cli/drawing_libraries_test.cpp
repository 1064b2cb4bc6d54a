#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/run_binary.h"
#include "tests/support/test_files.h"
#include "tests/support/test_support.h"

namespace rk {
namespace {

// A machine without one of the drawing libraries (the console package only recommends them):
// the loader is told to look for a name no system has.
struct MissingCase {
  const char* name;
  const char* missing;  // sonames the loader cannot find, separated by commas
  std::vector<std::string> options;
  const char* reason;  // what each file's failure says; nullptr when the files convert
};

class MissingDrawingLibrary : public testing::TestWithParam<MissingCase> {};

TEST_P(MissingDrawingLibrary, FailsTheFileNamingThePackageOrConverts) {
  const MissingCase& c = GetParam();
  test::TempFolder work;
  test::WritePatternTarga(work / "in/a.tga");
  test::WritePatternTarga(work / "in/b.tga", 32);
  test::WritePatternPng(work / "mark.png");
  std::filesystem::create_directories(work / "out");
  std::vector<std::string> args = {"-i", work / "in/", "-o", work / "out/", "-c", "png", "-q"};
  for (const std::string& option : c.options) {
    args.push_back(option == "MARK" ? "--wm-image=" + (work / "mark.png") : option);
  }
  const test::ScopedEnvironment missing("RASTERKIT_TEST_MISSING_LIBRARY", c.missing);
  const test::RunResult run = test::RunRasterkit(args, work.path().string());

  if (c.reason == nullptr) {
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(std::filesystem::exists(work / "out/a.png"));
    EXPECT_TRUE(std::filesystem::exists(work / "out/b.png"));
    return;
  }
  // Every file fails on its own line with the library and the package; no crash, nothing
  // written without its frame or watermark.
  EXPECT_EQ(run.exitCode, 1) << run.err;
  const std::string reason = std::string("frames and watermarks need the drawing ") + c.reason;
  int failed = 0;
  for (const std::string& line : run.errLines()) {
    if (line.rfind("Failed: ", 0) != 0) continue;
    ++failed;
    EXPECT_NE(line.find(reason), std::string::npos) << line;
  }
  EXPECT_EQ(failed, 2) << run.err;
  EXPECT_FALSE(std::filesystem::exists(work / "out/a.png"));
  EXPECT_FALSE(std::filesystem::exists(work / "out/b.png"));
}

INSTANTIATE_TEST_SUITE_P(
    Console, MissingDrawingLibrary,
    testing::Values(
        MissingCase{
            "frame_without_cairo",
            "libcairo.so.2",
            {"--fr-solid-left=3"},
            "library libcairo.so.2, which cannot be loaded (install the package libcairo2)"},
        MissingCase{"text_without_pangocairo",
                    "libpangocairo-1.0.so.0",
                    {"--wm-text=Draft"},
                    "library libpangocairo-1.0.so.0, which cannot be loaded (install the package "
                    "libpangocairo-1.0-0)"},
        MissingCase{"text_without_fontconfig",
                    "libfontconfig.so.1",
                    {"--wm-text=Draft", "--wm-font=No Such Family"},
                    "library libfontconfig.so.1, which cannot be loaded (install the package "
                    "libfontconfig1)"},
        MissingCase{
            "picture_without_cairo",
            "libcairo.so.2",
            {"MARK"},
            "library libcairo.so.2, which cannot be loaded (install the package libcairo2)"},
        // A node installed without the recommended packages lacks them all: one reason names
        // every package, each once.
        MissingCase{
            "frame_without_any",
            "libglib-2.0.so.0,libgobject-2.0.so.0,libcairo.so.2",
            {"--fr-solid-left=3"},
            "libraries libglib-2.0.so.0, libgobject-2.0.so.0, libcairo.so.2, which cannot be "
            "loaded (install the packages libglib2.0-0 libcairo2)"},
        MissingCase{"plain_conversion_needs_none", "libcairo.so.2", {"--greyscale"}, nullptr}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace rk
