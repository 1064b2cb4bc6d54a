// The second run over a tree: the output policy (replace, keep what exists, replace what is not
// up to date), the record of what made each output, the plan of what is left, and the
// accounting of skipped and empty files.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/run_binary.h"
#include "tests/support/test_support.h"

namespace rk {
namespace {

namespace fs = std::filesystem;
using test::Args;
using test::RunRasterkit;
using test::RunResult;
using test::TempFolder;

constexpr const char* kRecord = ".rasterkit-outputs";

// Every output below `folder` (the record left out), relative to it, with its bytes.
std::map<std::string, std::string> Outputs(const fs::path& folder) {
  std::map<std::string, std::string> files;
  if (!fs::exists(folder)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file() && entry.path().filename() != kRecord) {
      files[fs::relative(entry.path(), folder).string()] = test::ReadFile(entry.path().string());
    }
  }
  return files;
}

// The modification time of every output below `folder`.
std::map<std::string, fs::file_time_type> Times(const fs::path& folder) {
  std::map<std::string, fs::file_time_type> times;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file() && entry.path().filename() != kRecord) {
      times[fs::relative(entry.path(), folder).string()] = entry.last_write_time();
    }
  }
  return times;
}

bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The statuses of a report, in its order: "converted", "skipped" or "failed".
std::vector<std::string> Statuses(const std::string& report) {
  std::vector<std::string> statuses;
  for (const std::string& line : test::SplitLines(report)) {
    const size_t at = line.find("\"status\":\"");
    if (at == std::string::npos) continue;
    const size_t start = at + 10;
    statuses.push_back(line.substr(start, line.find('"', start) - start));
  }
  return statuses;
}

// A tree of four small Targa files in two folders, converted once into out/.
class Rerun : public ::testing::Test {
 protected:
  void SetUp() override {
    test::WritePatternTarga(work_ / "in/a.tga", 24);
    test::WritePatternTarga(work_ / "in/b.tga", 32);
    test::WritePatternTarga(work_ / "in/sub/c.tga", 16);
    test::WritePatternTarga(work_ / "in/sub/d.tga", 8);
    fs::create_directories(work_.path() / "out");
  }

  RunResult Run(const std::vector<std::string>& args) {
    return RunRasterkit(Args({"-i", "in", "-o", "out"}, args), work_.folder());
  }

  // Runs with a report and returns its statuses.
  std::vector<std::string> RunReported(const std::vector<std::string>& args, RunResult* result) {
    *result = Run(Args(args, {"--report=run.jsonl"}));
    return Statuses(test::ReadFile(work_ / "run.jsonl"));
  }

  TempFolder work_;
};

// The same settings again skip every file: nothing is written, nothing is printed as failed, and
// the counts and the report say so.
TEST_F(Rerun, TheSameSettingsSkipEveryFile) {
  ASSERT_EQ(Run({"-c", "png", "-q"}).exitCode, 0);
  ASSERT_TRUE(fs::exists(work_.path() / "out" / kRecord));
  const auto before = Outputs(work_.path() / "out");
  const auto times = Times(work_.path() / "out");

  RunResult again;
  const auto statuses = RunReported({"-c", "png", "--skip-up-to-date"}, &again);
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(statuses, std::vector<std::string>(4, "skipped"));
  EXPECT_TRUE(HasLine(again.outLines(), "Files converted: 0 of 4")) << again.out;
  EXPECT_TRUE(HasLine(again.outLines(), "Files skipped: 4 (up to date)")) << again.out;
  EXPECT_EQ(again.err, "");  // no "Failed:" line, no warning: every output has its record
  EXPECT_EQ(Outputs(work_.path() / "out"), before);
  EXPECT_EQ(Times(work_.path() / "out"), times);
  EXPECT_NE(test::ReadFile(work_ / "run.jsonl").find("\"reason\":\"up to date\""),
            std::string::npos);

  // Quiet too: nothing at all on either stream.
  const RunResult quiet = Run({"-c", "png", "--skip-up-to-date", "-q"});
  EXPECT_EQ(quiet.exitCode, 0);
  EXPECT_EQ(quiet.out + quiet.err, "");
}

// A change of any setting that changes the bytes written converts every file again.
struct SettingChange {
  const char* name;
  std::vector<std::string> first;   // the first run's options (format included)
  std::vector<std::string> second;  // the changed options
};

class RerunAfterChange : public Rerun, public ::testing::WithParamInterface<SettingChange> {};

TEST_P(RerunAfterChange, ConvertsEveryFileAgain) {
  const SettingChange& change = GetParam();
  test::WritePatternPng(work_ / "mark.png", 24, 16, 32);
  ASSERT_EQ(Run(Args(change.first, {"-q"})).exitCode, 0);
  if (std::string(change.name) == "watermark_picture") {
    test::WritePatternPng(work_ / "mark.png", 16, 24, 24);  // the same name, another picture
  }
  RunResult again;
  const auto statuses = RunReported(Args(change.second, {"--skip-up-to-date", "-q"}), &again);
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(statuses, std::vector<std::string>(4, "converted")) << again.err;

  // ...and once converted with the new settings, they are up to date for them.
  const auto statusesAfter = RunReported(Args(change.second, {"--skip-up-to-date", "-q"}), &again);
  EXPECT_EQ(statusesAfter, std::vector<std::string>(4, "skipped")) << again.err;
}

const std::vector<std::string> kPng = {"-c", "png"};

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Settings, RerunAfterChange,
    ::testing::Values(
        SettingChange{"quality",     {"-c", "jpg"}, {"-c", "jpg", "--jpg-quality=60"}},
        SettingChange{"depth",       kPng, Args(kPng, {"--png-bpp=8"})},
        SettingChange{"compression", kPng, Args(kPng, {"--png-compression=zlib1"})},
        SettingChange{"resize",      kPng, Args(kPng, {"--width=50", "--height=50", "--width-unit=percent", "--height-unit=percent"})},
        SettingChange{"rotation",    kPng, Args(kPng, {"--rotation=180"})},
        SettingChange{"flip",        kPng, Args(kPng, {"--flip-horizontal"})},
        SettingChange{"colour",      kPng, Args(kPng, {"--brightness=20"})},
        SettingChange{"threshold",   kPng, Args(kPng, {"--threshold=100"})},
        SettingChange{"frame",       kPng, Args(kPng, {"--fr-solid-left=3"})},
        SettingChange{"watermark_text", Args(kPng, {"--wm-text=one"}), Args(kPng, {"--wm-text=two"})},
        SettingChange{"watermark_picture", Args(kPng, {"--wm-image=mark.png"}), Args(kPng, {"--wm-image=mark.png"})},
        SettingChange{"format",      kPng, {"-c", "bmp"}},
        SettingChange{"mask",        kPng, Args(kPng, {"--filename-mask=%filename%-v2.%ext%"})}),
    [](const ::testing::TestParamInfo<SettingChange>& row) { return std::string(row.param.name); });
// clang-format on

// A touched input, and an output cut short, emptied or replaced by another file, are converted
// again; the others stay.
TEST_F(Rerun, OnlyChangedInputsAndDamagedOutputsAreConvertedAgain) {
  ASSERT_EQ(Run({"-c", "png", "-q"}).exitCode, 0);
  const fs::path out = work_.path() / "out";
  const auto whole = Outputs(out);

  fs::last_write_time(work_.path() / "in/a.tga",
                      fs::last_write_time(work_.path() / "in/a.tga") + std::chrono::seconds(5));
  fs::resize_file(out / "b.png", fs::file_size(out / "b.png") / 2);
  fs::resize_file(out / "sub/c.png", 0);
  // Another output's bytes under d's name (a picture of the same size, another depth).
  test::WriteFile((out / "sub/d.png").string(), whole.at("b.png"));

  RunResult again;
  const auto statuses = RunReported({"-c", "png", "--skip-up-to-date", "-q"}, &again);
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(statuses, std::vector<std::string>(4, "converted"));
  EXPECT_EQ(Outputs(out), whole);

  // One more touch: only that file.
  fs::last_write_time(work_.path() / "in/sub/c.tga",
                      fs::last_write_time(work_.path() / "in/sub/c.tga") + std::chrono::seconds(5));
  const auto one = RunReported({"-c", "png", "--skip-up-to-date", "-q"}, &again);
  EXPECT_EQ(one, (std::vector<std::string>{"skipped", "skipped", "converted", "skipped"}));
}

// A copy of the output folder (new times on every file) is still up to date: the contents
// decide when the times differ.
TEST_F(Rerun, ACopiedOutputFolderStaysUpToDate) {
  ASSERT_EQ(Run({"-c", "png", "-q"}).exitCode, 0);
  fs::copy(work_.path() / "out", work_.path() / "copy", fs::copy_options::recursive);
  for (const auto& [name, time] : Times(work_.path() / "copy")) {
    fs::last_write_time(work_.path() / "copy" / name, time + std::chrono::hours(2));
  }
  const RunResult again = RunRasterkit(
      {"-i", "in", "-o", "copy", "-c", "png", "--skip-up-to-date", "--report=copy.jsonl"},
      work_.folder());
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(Statuses(test::ReadFile(work_ / "copy.jsonl")), std::vector<std::string>(4, "skipped"));
}

// Keep-existing never writes over an output, whatever its state, and converts only the files
// whose outputs are missing.
TEST_F(Rerun, KeepExistingNeverWritesOverAnything) {
  ASSERT_EQ(Run({"-c", "png", "-q"}).exitCode, 0);
  const fs::path out = work_.path() / "out";
  fs::remove(out / "sub/c.png");
  fs::resize_file(out / "b.png", 10);
  test::WriteFile((out / "a.png").string(), "not a picture");
  const auto kept = Outputs(out);
  const auto times = Times(out);

  RunResult again;
  const auto statuses = RunReported({"-c", "png", "--skip-existing", "--width=10", "--height=10",
                                     "--width-unit=percent", "--height-unit=percent"},
                                    &again);
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(statuses, (std::vector<std::string>{"skipped", "skipped", "converted", "skipped"}));
  EXPECT_TRUE(HasLine(again.outLines(), "Files converted: 1 of 4")) << again.out;
  EXPECT_TRUE(HasLine(again.outLines(), "Files skipped: 3 (output exists)")) << again.out;
  EXPECT_EQ(again.err, "");
  for (const auto& [name, bytes] : kept) {
    EXPECT_EQ(test::ReadFile((out / name).string()), bytes) << name;
    EXPECT_EQ(fs::last_write_time(out / name), times.at(name)) << name;
  }
  EXPECT_TRUE(fs::exists(out / "sub/c.png"));
  EXPECT_NE(test::ReadFile(work_ / "run.jsonl").find("\"reason\":\"exists\""), std::string::npos);

  // The same through the policy's own option and a profile file.
  test::WriteFile((work_.path() / "profile.ini").string(),
                  "[CLI]\n--output-policy = skip-existing\n");
  const auto byProfile = RunReported({"-c", "png", "--profile=profile.ini"}, &again);
  EXPECT_EQ(byProfile, std::vector<std::string>(4, "skipped")) << again.err;
}

// A mask with the output's size or depth names the file the run writes, so a run with a resize
// or a rotation resumes like any other.
TEST_F(Rerun, ASizeMaskSkipsOnTheSecondRun) {
  const std::vector<std::vector<std::string>> changes = {
      {"--width=50", "--height=50", "--width-unit=percent", "--height-unit=percent"},
      {"--rotation=90"},
  };
  for (const auto& change : changes) {
    const auto options =
        Args(Args({"-c", "png", "--filename-mask=%filename%-%width%x%height%-%bpp%.%ext%"}, change),
             {"--skip-up-to-date", "-q"});
    RunResult first;
    EXPECT_EQ(RunReported(options, &first), std::vector<std::string>(4, "converted"))
        << change[0] << first.err;
    RunResult second;
    EXPECT_EQ(RunReported(options, &second), std::vector<std::string>(4, "skipped"))
        << change[0] << second.err;
  }
  EXPECT_TRUE(fs::exists(work_.path() / "out/a-40x64-24.png"));
}

// The plan of a half-done run lists exactly the unfinished files as Convert or Replace and the
// rest as Skip, and the run after it converts exactly those.
TEST_F(Rerun, TheDryRunShowsWhatIsLeft) {
  ASSERT_EQ(Run({"-c", "png", "-q"}).exitCode, 0);
  const std::string in = (work_.path() / "in").string();
  const std::string out = (work_.path() / "out").string();
  fs::remove(out + "/b.png");
  fs::resize_file(out + "/sub/d.png", 3);

  const RunResult plan = Run({"-c", "png", "--skip-up-to-date", "--dry-run"});
  EXPECT_EQ(plan.exitCode, 0) << plan.err;
  const auto lines = plan.outLines();
  EXPECT_TRUE(HasLine(lines, "Skip: " + in + "/a.tga -> " + out + "/a.png (up to date)"))
      << plan.out;
  EXPECT_TRUE(HasLine(lines, "Convert: " + in + "/b.tga -> " + out + "/b.png")) << plan.out;
  EXPECT_TRUE(HasLine(lines, "Skip: " + in + "/sub/c.tga -> " + out + "/sub/c.png (up to date)"));
  EXPECT_TRUE(
      HasLine(lines, "Replace: " + in + "/sub/d.tga -> " + out + "/sub/d.png (output damaged)"));
  EXPECT_TRUE(HasLine(lines, "Plan: 1 to convert, 1 to replace, 2 to skip")) << plan.out;

  // Changed settings: every output is to be replaced, and says why.
  const RunResult changed = Run({"-c", "png", "--skip-up-to-date", "--dry-run", "--invert"});
  EXPECT_TRUE(HasLine(changed.outLines(),
                      "Replace: " + in + "/a.tga -> " + out + "/a.png (settings changed)"))
      << changed.out;

  RunResult run;
  EXPECT_EQ(RunReported({"-c", "png", "--skip-up-to-date", "-q"}, &run),
            (std::vector<std::string>{"skipped", "converted", "skipped", "converted"}));
  const RunResult done = Run({"-c", "png", "--skip-up-to-date", "--dry-run"});
  EXPECT_TRUE(HasLine(done.outLines(), "Plan: 0 to convert, 0 to replace, 4 to skip")) << done.out;

  // A file whose output cannot be written is counted among those the run would fail, not as
  // one to convert.
  const RunResult overInput =
      RunRasterkit({"-i", "in", "-o", "in", "-c", "tga", "--dry-run"}, work_.folder());
  EXPECT_EQ(overInput.exitCode, 1);
  EXPECT_TRUE(
      HasLine(overInput.outLines(), "Plan: 0 to convert, 0 to replace, 0 to skip, 4 to fail"))
      << overInput.out;
}

// Outputs without a record (an older version wrote them) are judged by their times, said once.
TEST_F(Rerun, OutputsWithoutARecordAreJudgedByTheirTimes) {
  ASSERT_EQ(Run({"-c", "png", "-q"}).exitCode, 0);
  const fs::path out = work_.path() / "out";
  fs::remove(out / kRecord);
  // One output older than its input; one empty.
  fs::last_write_time(out / "a.png",
                      fs::last_write_time(work_.path() / "in/a.tga") - std::chrono::hours(1));
  fs::resize_file(out / "b.png", 0);

  RunResult again;
  const auto statuses = RunReported({"-c", "png", "--skip-up-to-date"}, &again);
  EXPECT_EQ(statuses, (std::vector<std::string>{"converted", "converted", "skipped", "skipped"}));
  const auto warnings = again.errLines();
  ASSERT_EQ(warnings.size(), 1u) << again.err;
  EXPECT_EQ(warnings[0].rfind("Warning: 2 existing outputs have no record", 0), 0u) << again.err;
}

// Two shares writing into one output folder at once keep every line of the record.
TEST_F(Rerun, TwoSharesAtOnceKeepAWholeRecord) {
  for (int i = 0; i < 40; ++i) {
    test::WritePatternTarga(work_ / ("in/many/f" + std::to_string(i) + ".tga"), 24);
  }
  {
    test::BackgroundRun one({"-i", "in", "-o", "out", "-c", "png", "-q", "--shard=1/2"},
                            work_.folder());
    test::BackgroundRun two({"-i", "in", "-o", "out", "-c", "png", "-q", "--shard=2/2"},
                            work_.folder());
    EXPECT_EQ(one.Wait(), 0) << one.Errors();
    EXPECT_EQ(two.Wait(), 0) << two.Errors();
  }
  const auto record = test::SplitLines(test::ReadFile(work_ / ("out/" + std::string(kRecord))));
  EXPECT_EQ(record.size(), 44u);

  RunResult again;
  const auto statuses = RunReported({"-c", "png", "--skip-up-to-date"}, &again);
  EXPECT_EQ(statuses, std::vector<std::string>(44, "skipped"));
  EXPECT_EQ(again.err, "");
}

// An empty Targa file inside a folder fails with its reason like a broken one: on standard
// error, in the counts and in the report.
TEST_F(Rerun, AnEmptyFileInAFolderFailsAndIsNamed) {
  test::WriteFile((work_.path() / "in/sub/empty.tga").string(), "");
  RunResult run;
  const auto statuses = RunReported({"-c", "png"}, &run);
  EXPECT_EQ(run.exitCode, 1);
  const std::string empty = (work_.path() / "in/sub/empty.tga").string();
  EXPECT_TRUE(HasLine(run.errLines(), "Failed: " + empty +
                                          ": refused by the Targa check: the "
                                          "file is empty"))
      << run.err;
  EXPECT_TRUE(HasLine(run.outLines(), "Files converted: 4 of 5")) << run.out;
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "failed"), 1);
}

// A misspelt policy stops the run instead of replacing every output.
TEST_F(Rerun, AnUnknownPolicyIsRefused) {
  const RunResult run = Run({"-c", "png", "--output-policy=skip-exisitng"});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_TRUE(HasLine(run.errLines(), "Error: Invalid output-policy value")) << run.err;
  EXPECT_FALSE(fs::exists(work_.path() / "out/a.png"));
}

}  // namespace
}  // namespace rk
