/*
 * Checks that the command-line front end hands a window mode (screenshot by -T or -t, uninstall by
 * -U) to its callback only when that mode is the first parameter, and otherwise returns
 * std::nullopt. RecordingModes supplies callbacks that log each call along with the global
 * gRunMode as it stands during the call. Each case compares that log, the returned code and the
 * mode seen, then clears gRunMode because it is shared. When the window program is built, two more
 * tests run the binary itself, once copied alone and once in place with no display.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/process.h"
#include "tests/cli/run_binary.h"
#include "tests/support/test_files.h"

namespace rk {
namespace {

// Which window mode the front end ran, with what.
struct Ran {
  std::vector<std::string> calls;
  std::string runModeSeen;
};

// Each callback records its call and copies gRunMode at the moment it runs, which shows what mode
// the front end set before handing over. The lambdas hold `ran` by reference, so it must outlive
// the returned modes.
WindowModes RecordingModes(Ran& ran) {
  WindowModes modes;
  modes.uninstall = [&ran] {
    ran.calls.push_back("uninstall");
    ran.runModeSeen = gRunMode;
    return 0;
  };
  modes.screenshot = [&ran](const std::string& folder) {
    ran.calls.push_back("screenshot " + folder);
    ran.runModeSeen = gRunMode;
    // The screenshot cases expect this same 2 back from the front end, and uninstall expects 0,
    // which shows the front end returns the mode's own code.
    return 2;
  };
  return modes;
}

struct ModeCase {
  const char* name;
  Parameters params;
  std::vector<std::string> want;  // the calls made
  std::optional<int> wantCode;    // nothing: the window face starts
  const char* wantRunMode;
};

class FirstParameterModes : public testing::TestWithParam<ModeCase> {};

TEST_P(FirstParameterModes, RunOnlyAsTheFirstParameter) {
  const ModeCase& c = GetParam();
  Ran ran;
  EXPECT_EQ(CommandLineFrontEnd(c.params, RecordingModes(ran)), c.wantCode);
  EXPECT_EQ(ran.calls, c.want);
  EXPECT_EQ(ran.runModeSeen, c.wantRunMode);
  // gRunMode is global and the screenshot cases leave it at "T", so it is cleared here to give the
  // next case an empty start.
  gRunMode.clear();
}

INSTANTIATE_TEST_SUITE_P(
    FrontEnd, FirstParameterModes,
    testing::Values(
        ModeCase{
            "screenshot_into_a_folder", {"-T", "/tmp/shots"}, {"screenshot /tmp/shots"}, 2, "T"},
        ModeCase{"screenshot_lower_case_without_folder", {"-t"}, {"screenshot "}, 2, "T"},
        ModeCase{"screenshot_folder_given_long",
                 {"-T", "--x=/tmp/a b"},
                 {"screenshot /tmp/a b"},
                 2,
                 "T"},
        ModeCase{"uninstall", {"-U", "ignored"}, {"uninstall"}, 0, ""},
        ModeCase{"not_first", {"-q", "-T", "/tmp"}, {}, std::nullopt, ""},
        ModeCase{"uninstall_not_first", {"-d", "-U"}, {}, std::nullopt, ""}),
    [](const auto& p) { return std::string(p.param.name); });

// With no WindowModes passed in, -T and -U start nothing and the result is std::nullopt, the same
// as in the not-first cases.
TEST(FirstParameterModes, WithoutTheWindowFaceTheyReadAsUnknownOptions) {
  EXPECT_EQ(CommandLineFrontEnd({"-T", "/tmp"}), std::nullopt);
  EXPECT_EQ(CommandLineFrontEnd({"-U"}), std::nullopt);
}

#ifdef RK_WINDOW_PROGRAM_BUILT
// The console program hands every window mode to the window program beside it; copied away from
// it, the console program says that the window face is missing instead of failing silently.
TEST(WindowProgram, WithoutItEveryWindowModeEndsWithAnErrorLine) {
  test::TempFolder folder;
  const std::filesystem::path alone = folder.path() / "rasterkit";
  std::filesystem::copy_file(test::BinaryPath(), alone);
  // The three argument lists are none, a screenshot folder and uninstall. Each needs the window
  // program, which the lone copy cannot find.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{}, {"-T", folder.path().string()}, {"-U"}}) {
    const test::RunResult run = test::RunProgram(alone.string(), args, folder.path().string());
    EXPECT_EQ(run.exitCode, kExitError) << args.size();
    EXPECT_EQ(run.err.rfind("Error: the window face is not installed (rasterkit-window", 0), 0u)
        << run.err;
    EXPECT_NE(run.err.find("it comes with the package rasterkit-gui)"), std::string::npos)
        << run.err;
  }
}

// Beside it, the window program answers: without a display, with its own error line.
TEST(WindowProgram, BesideItTheWindowProgramAnswers) {
  test::TempFolder folder;
  const std::string program = test::BinaryPath();
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  ::unsetenv("QT_QPA_PLATFORM");
  // With the display variables cleared above, the window program cannot open a display, so its own
  // error line shows that the console program reached it.
  const test::RunResult run = test::RunProgram(program, {}, folder.path().string());
  EXPECT_EQ(run.exitCode, kExitError);
  EXPECT_EQ(run.err.rfind("Error: no display", 0), 0u) << run.err;
}
#endif

}  // namespace
}  // namespace rk
