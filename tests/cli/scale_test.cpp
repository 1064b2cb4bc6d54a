// Runs spread over several helpers (--jobs), resumed runs (--skip-up-to-date), shares of one run
// on several machines (--shard) and outputs read back before they count (--verify): what a user
// sees must not depend on how the work was spread.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "engine/format_registry.h"
#include "tests/cli/run_binary.h"
#include "tests/support/test_support.h"

namespace rk {
namespace {

namespace fs = std::filesystem;
using test::RunRasterkit;
using test::RunResult;
using test::TempFolder;

// Every regular file below `folder`, relative to it, with its bytes.
std::map<std::string, std::string> Files(const fs::path& folder) {
  std::map<std::string, std::string> files;
  if (!fs::exists(folder)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    // The record of what made the outputs holds their times: it differs between any two runs.
    if (entry.is_regular_file() && entry.path().filename() != ".rasterkit-outputs") {
      files[fs::relative(entry.path(), folder).string()] = test::ReadFile(entry.path().string());
    }
  }
  return files;
}

std::vector<std::string> Names(const std::map<std::string, std::string>& files) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : files) names.push_back(name);
  return names;
}

// A Targa whose header promises more pixels than the file holds.
void WriteTruncatedTarga(const std::string& path) {
  std::string bytes(18, '\0');
  bytes[2] = 2;
  bytes[12] = 64;
  bytes[14] = 40;
  bytes[16] = 24;
  bytes += std::string(100, '\x7f');
  test::WriteFile(path, bytes);
}

// A tree of good Targa files at several depths in nested folders, and two broken ones.
void WriteTree(const TempFolder& work, int files) {
  const unsigned depths[] = {24, 32, 16, 8};
  for (int i = 0; i < files; ++i) {
    const std::string folder = i % 3 == 0 ? "in/" : (i % 3 == 1 ? "in/a/" : "in/a/b/");
    test::WritePatternTarga(work / (folder + "f" + std::to_string(100 + i) + ".tga"),
                            depths[i % 4]);
  }
  WriteTruncatedTarga(work / "in/a/broken.tga");
  WriteTruncatedTarga(work / "in/zz-broken.tga");
}

// `text` with the work folder's path replaced and the per-file times removed, so that runs in
// two folders can be compared.
std::string Comparable(std::string text, const TempFolder& work) {
  const std::string folder = work.path().string();
  for (size_t at = text.find(folder); at != std::string::npos; at = text.find(folder, at)) {
    text.replace(at, folder.size(), "WORK");
  }
  return std::regex_replace(text, std::regex("\"milliseconds\":[0-9]+"), "\"milliseconds\":0");
}

// The per-file lines of a report: all but the first, the run record.
std::vector<std::string> FileLines(const std::string& report) {
  std::vector<std::string> lines = test::SplitLines(report);
  EXPECT_FALSE(lines.empty());
  if (!lines.empty()) lines.erase(lines.begin());
  return lines;
}

// ---- --jobs ----

struct Spread {
  const char* name;
  const char* jobs;
};

class JobsRun : public testing::TestWithParam<Spread> {};

// Runs the program converting in its own process, one file after the other with nothing
// converted ahead: the reference for every spread run.
RunResult RunInTurn(const std::vector<std::string>& args, const std::string& folder) {
  ::setenv("RASTERKIT_IN_PROCESS", "1", 1);
  RunResult run = RunRasterkit(args, folder);
  ::unsetenv("RASTERKIT_IN_PROCESS");
  return run;
}

// The same tree converted in turn and spread over helpers gives the same files under the same
// names, the same lines, report and exit code; a counter mask shows that the names are handed
// out in queue order, whatever order the files finish in. "1" is the default run, whose helper
// converts the next file while the one before is put in place.
TEST_P(JobsRun, MatchesTheRunInTurn) {
  TempFolder one;
  TempFolder many;
  for (const TempFolder* work : {&one, &many}) {
    WriteTree(*work, 14);
    fs::create_directories(work->path() / "out");
  }
  const std::vector<std::string> args = {"-i",
                                         "in",
                                         "-o",
                                         "out",
                                         "-c",
                                         "png",
                                         "-d",
                                         "--filename-mask=%n%_%filename%_%width%.%ext%",
                                         "--report=run.jsonl"};
  // Small per-file limits, so that every helper asked for fits into any test machine's memory.
  const test::ScopedEnvironment limit("RASTERKIT_MEMORY_LIMIT_MB", "256");
  const RunResult inTurn = RunInTurn(args, one.folder());
  std::vector<std::string> spread = args;
  spread.push_back(std::string("--jobs=") + GetParam().jobs);
  const RunResult spreadRun = RunRasterkit(spread, many.folder());

  EXPECT_EQ(inTurn.exitCode, 1) << inTurn.err;  // two files fail
  EXPECT_EQ(spreadRun.exitCode, inTurn.exitCode) << spreadRun.err;
  EXPECT_EQ(Comparable(spreadRun.err, many), Comparable(inTurn.err, one));
  std::vector<std::string> lines = test::SplitLines(Comparable(spreadRun.out, many));
  // The one line the spread run adds to the debug report.
  const auto jobsLine = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.rfind("Jobs: ", 0) == 0;
  });
  if (std::string(GetParam().jobs) == "1") {
    EXPECT_EQ(jobsLine, lines.end());
  } else {
    ASSERT_NE(jobsLine, lines.end());
    EXPECT_NE(*jobsLine, "Jobs: 1");
    lines.erase(jobsLine);
  }
  EXPECT_EQ(lines, test::SplitLines(Comparable(inTurn.out, one)));
  EXPECT_EQ(FileLines(Comparable(test::ReadFile(many / "run.jsonl"), many)),
            FileLines(Comparable(test::ReadFile(one / "run.jsonl"), one)));

  const auto expected = Files(one.path() / "out");
  ASSERT_EQ(expected.size(), 14u);
  EXPECT_EQ(expected.count("a/b/00001_f102_64.png"), 1u) << testing::PrintToString(Names(expected));
  EXPECT_EQ(expected.count("00014_f112_64.png"), 1u);
  EXPECT_TRUE(Files(many.path() / "out") == expected)
      << testing::PrintToString(Names(Files(many.path() / "out")));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Scale, JobsRun, testing::Values(
    Spread{"one",         "1"},
    Spread{"two",         "2"},
    Spread{"five",        "5"},
    Spread{"one_per_core", "0"}),
    [](const testing::TestParamInfo<Spread>& p) { return std::string(p.param.name); });
// clang-format on

// A watermark text with "%n%" draws the counter of the files converted before into the pixels,
// so a file is not converted before the one ahead of it is done: with a file failing in the
// middle, every picture matches the run in turn byte for byte, with one helper or several.
TEST(Scale, AWatermarkCounterIsDrawnAsInTurn) {
  TempFolder one;
  TempFolder many;
  for (const TempFolder* work : {&one, &many}) {
    WriteTree(*work, 6);
    fs::create_directories(work->path() / "out");
  }
  const std::vector<std::string> args = {
      "-i", "in", "-o", "out", "-c", "bmp", "-q", "--wm-text=%n%", "--wm-font-size=10"};
  const RunResult inTurn = RunInTurn(args, one.folder());
  ASSERT_EQ(inTurn.exitCode, 1) << inTurn.err;
  const auto expected = Files(one.path() / "out");
  ASSERT_EQ(expected.size(), 6u);
  for (const char* jobs : {"--jobs=1", "--jobs=2"}) {
    fs::remove_all(many.path() / "out");
    fs::create_directories(many.path() / "out");
    std::vector<std::string> spread = args;
    spread.push_back(jobs);
    const RunResult run = RunRasterkit(spread, many.folder());
    EXPECT_EQ(run.exitCode, 1) << jobs << run.err;
    EXPECT_TRUE(Files(many.path() / "out") == expected) << jobs;
  }
}

// A stop while a file is held in a helper lets the files in flight end but commits none after
// the held one: the outputs are exactly the first files of the queue, numbered without a gap,
// and no temporary file stays.
TEST(Scale, AStopLeavesOnlyTheFilesBeforeTheOneInWork) {
  TempFolder work;
  // The last files sit in a subfolder, whose output folder is made when they are handed out.
  for (int i = 1; i <= 8; ++i) {
    test::WritePatternTarga(work / ((i <= 4 ? "in/f" : "in/later/f") + std::to_string(i) + ".tga"));
  }
  fs::create_directories(work.path() / "out");
  ::setenv("RASTERKIT_TEST_FAULT_IN_SAVE", "hang:f3.tga", 1);
  test::BackgroundRun run({"-i", "in", "-o", "out", "-c", "png", "--jobs=2",
                           "--filename-mask=%n%_%filename%.%ext%", "--report=run.jsonl"},
                          work.folder());
  ::unsetenv("RASTERKIT_TEST_FAULT_IN_SAVE");
  // The two files before the held one are in place, and the other helper has had time to
  // finish files after it.
  ASSERT_TRUE(test::WaitUntil([&] {
    const auto names = test::EntryNames(work.path() / "out");
    return std::count_if(names.begin(), names.end(), [](const std::string& name) {
             return name.rfind("rasterkit", 0) != 0 && name.rfind('.', 0) != 0;
           }) >= 2;
  }));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait(), 143) << run.Errors();

  EXPECT_EQ(Names(Files(work.path() / "out")),
            (std::vector<std::string>{"00001_f1.png", "00002_f2.png"}));
  // No empty folder stays for the files that were never put in place; the record of the two
  // outputs does.
  EXPECT_EQ(test::EntryNames(work.path() / "out"),
            (std::vector<std::string>{".rasterkit-outputs", "00001_f1.png", "00002_f2.png"}));
  const auto report = FileLines(test::ReadFile(work / "run.jsonl"));
  ASSERT_EQ(report.size(), 8u);
  for (size_t i = 0; i < report.size(); ++i) {
    const bool converted = report[i].find("\"status\":\"converted\"") != std::string::npos;
    EXPECT_EQ(converted, i < 2) << report[i];
    if (!converted) {
      EXPECT_NE(report[i].find("run interrupted"), std::string::npos) << report[i];
    }
  }
}

// ---- --skip-up-to-date ----

// A run stopped halfway and resumed converts only the files it had not converted, and the
// outputs are those of one whole run; a further run converts nothing, and a changed input is
// converted again.
TEST(Scale, AResumedRunConvertsOnlyTheRest) {
  TempFolder work;
  for (int i = 1; i <= 6; ++i) {
    test::WritePatternTarga(work / ("in/f" + std::to_string(i) + ".tga"), i % 2 ? 24 : 32);
  }
  fs::create_directories(work.path() / "out");
  fs::create_directories(work.path() / "whole");
  ASSERT_EQ(RunRasterkit({"-i", "in", "-o", "whole", "-c", "png", "-q"}, work.folder()).exitCode,
            0);

  ::setenv("RASTERKIT_TEST_FAULT_IN_SAVE", "hang:f4.tga", 1);
  test::BackgroundRun stopped({"-i", "in", "-o", "out", "-c", "png", "-q"}, work.folder());
  ::unsetenv("RASTERKIT_TEST_FAULT_IN_SAVE");
  ASSERT_TRUE(test::WaitUntil([&] { return fs::exists(work.path() / "out/f3.png"); }));
  stopped.Signal(SIGINT);
  EXPECT_EQ(stopped.Wait(), 130);
  const auto firstThree = Files(work.path() / "out");
  ASSERT_EQ(Names(firstThree), (std::vector<std::string>{"f1.png", "f2.png", "f3.png"}));

  const RunResult resumed = RunRasterkit(
      {"-i", "in", "-o", "out", "-c", "png", "--skip-up-to-date", "--report=resumed.jsonl"},
      work.folder());
  EXPECT_EQ(resumed.exitCode, 0) << resumed.err;
  const auto out = resumed.outLines();
  EXPECT_NE(std::find(out.begin(), out.end(), "Files converted: 3 of 6"), out.end()) << resumed.out;
  EXPECT_NE(std::find(out.begin(), out.end(), "Files skipped: 3 (up to date)"), out.end());
  const auto report = FileLines(test::ReadFile(work / "resumed.jsonl"));
  ASSERT_EQ(report.size(), 6u);
  for (size_t i = 0; i < report.size(); ++i) {
    EXPECT_NE(report[i].find(i < 3 ? "\"status\":\"skipped\"" : "\"status\":\"converted\""),
              std::string::npos)
        << report[i];
  }
  EXPECT_TRUE(Files(work.path() / "out") == Files(work.path() / "whole"));

  const auto before = fs::last_write_time(work.path() / "out/f5.png");
  const RunResult again =
      RunRasterkit({"-i", "in", "-o", "out", "-c", "png", "--skip-up-to-date"}, work.folder());
  EXPECT_EQ(again.exitCode, 0) << again.err;
  const auto againLines = again.outLines();
  EXPECT_NE(std::find(againLines.begin(), againLines.end(), "Files converted: 0 of 6"),
            againLines.end())
      << again.out;
  EXPECT_EQ(fs::last_write_time(work.path() / "out/f5.png"), before);

  // An input changed after its output was written is converted again.
  fs::last_write_time(work.path() / "in/f2.tga", before + std::chrono::hours(1));
  const RunResult changed = RunRasterkit(
      {"-i", "in", "-o", "out", "-c", "png", "--skip-up-to-date", "-q", "--report=changed.jsonl"},
      work.folder());
  EXPECT_EQ(changed.exitCode, 0) << changed.err;
  const auto changedReport = FileLines(test::ReadFile(work / "changed.jsonl"));
  ASSERT_EQ(changedReport.size(), 6u);
  EXPECT_NE(changedReport[1].find("\"status\":\"converted\""), std::string::npos);
  EXPECT_NE(changedReport[0].find("\"status\":\"skipped\""), std::string::npos);
}

// ---- --shard ----

// The inputs a run converted, relative to the input folder `in`, from its report.
std::vector<std::string> ConvertedInputs(const std::string& report, const std::string& in) {
  std::vector<std::string> inputs;
  const std::regex line("\"input\":\"([^\"]*)\".*\"status\":\"converted\"");
  for (const std::string& text : test::SplitLines(report)) {
    std::smatch match;
    if (std::regex_search(text, match, line)) {
      inputs.push_back(fs::relative(match[1].str(), in).string());
    }
  }
  std::sort(inputs.begin(), inputs.end());
  return inputs;
}

// For every count of shares from 1 to 5, the shares together write exactly the files of the
// whole run, byte for byte, and no file is written by two shares.
TEST(Scale, TheSharesTogetherWriteTheWholeRun) {
  TempFolder work;
  WriteTree(work, 23);
  fs::create_directories(work.path() / "whole");
  RunRasterkit({"-i", "in", "-o", "whole", "-c", "png", "-q"}, work.folder());
  const auto whole = Files(work.path() / "whole");
  ASSERT_EQ(whole.size(), 23u);

  for (int count = 1; count <= 5; ++count) {
    std::map<std::string, std::string> together;
    size_t written = 0;
    for (int share = 1; share <= count; ++share) {
      const std::string out = "out-" + std::to_string(count) + "-" + std::to_string(share);
      fs::create_directories(work.path() / out);
      const std::string shard = std::to_string(share) + "/" + std::to_string(count);
      RunRasterkit({"-i", "in", "-o", out, "-c", "png", "-q", "--shard=" + shard}, work.folder());
      const auto files = Files(work.path() / out);
      written += files.size();
      together.insert(files.begin(), files.end());
    }
    EXPECT_EQ(written, together.size()) << count << " shares wrote a file twice";
    EXPECT_TRUE(together == whole)
        << count << " shares: " << testing::PrintToString(Names(together));
  }
}

// A share never writes over an input of another share: a.tga's output ay.tga is the input of the
// other share, so the plan of a.tga's share names the conflict, its run fails a.tga, and ay.tga
// keeps its picture whichever share runs first.
TEST(Scale, AShareNeverReplacesAnInputOfAnotherShare) {
  for (const bool aFirst : {true, false}) {
    TempFolder work;
    test::WritePatternTarga(work / "xs/a.tga", 24);
    test::WritePatternTarga(work / "xs/ay.tga", 32);
    const std::string original = test::ReadFile(work / "xs/ay.tga");
    const std::vector<std::string> args{
        "-i", "xs", "-o", "xs", "-c", "tga", "--filename-mask=%filename%y.%ext%"};
    auto withShare = [&](int share, std::vector<std::string> extra) {
      std::vector<std::string> all = args;
      all.push_back("--shard=" + std::to_string(share) + "/2");
      all.insert(all.end(), extra.begin(), extra.end());
      return all;
    };

    int shareOfA = 0;
    for (int share = 1; share <= 2; ++share) {
      const RunResult plan = RunRasterkit(withShare(share, {"--dry-run"}), work.folder());
      const bool holdsA = plan.out.find("/xs/a.tga -> ") != std::string::npos;
      const bool holdsAy = plan.out.find("/xs/ay.tga -> ") != std::string::npos;
      ASSERT_NE(holdsA, holdsAy) << "both files in one share: " << plan.out;
      if (!holdsA) continue;
      shareOfA = share;
      EXPECT_EQ(plan.exitCode, 1) << plan.out;
      EXPECT_NE(plan.out.find("Conflict: " + (work / "xs/a.tga") + " -> " + (work / "xs/ay.tga") +
                              " (the output would replace its input)"),
                std::string::npos)
          << plan.out;
      EXPECT_EQ(plan.out.find("Exists:"), std::string::npos) << plan.out;
    }
    ASSERT_NE(shareOfA, 0);

    const int order[2] = {aFirst ? shareOfA : 3 - shareOfA, aFirst ? 3 - shareOfA : shareOfA};
    for (const int share : order) {
      const RunResult run = RunRasterkit(withShare(share, {"-q"}), work.folder());
      if (share == shareOfA) {
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_NE(run.err.find("Failed: " + (work / "xs/a.tga") +
                               ": saving failed: the output would replace its input"),
                  std::string::npos)
            << run.err;
      } else {
        EXPECT_EQ(run.exitCode, 0) << run.err;
      }
    }
    EXPECT_EQ(test::ReadFile(work / "xs/ay.tga"), original);
    EXPECT_TRUE(fs::exists(work.path() / "xs/ayy.tga"));
  }
}

// A file's share comes from its path below the input folder, not from where that folder is.
TEST(Scale, MovingTheInputFolderKeepsEveryShare) {
  TempFolder work;
  WriteTree(work, 20);
  fs::create_directories(work.path() / "first/place");
  fs::rename(work.path() / "in", work.path() / "first/place/in");
  std::vector<std::vector<std::string>> before;
  for (int share = 1; share <= 3; ++share) {
    const std::string report = "before-" + std::to_string(share) + ".jsonl";
    fs::create_directories(work.path() / ("b" + std::to_string(share)));
    RunRasterkit({"-i", "first/place/in", "-o", "b" + std::to_string(share), "-c", "png", "-q",
                  "--shard=" + std::to_string(share) + "/3", "--report=" + report},
                 work.folder());
    before.push_back(ConvertedInputs(test::ReadFile(work / report), work / "first/place/in"));
    EXPECT_FALSE(before.back().empty());
  }
  fs::rename(work.path() / "first", work.path() / "another name");
  for (int share = 1; share <= 3; ++share) {
    const std::string report = "after-" + std::to_string(share) + ".jsonl";
    fs::create_directories(work.path() / ("a" + std::to_string(share)));
    RunRasterkit({"-i", "another name/place/in", "-o", "a" + std::to_string(share), "-c", "png",
                  "-q", "--shard=" + std::to_string(share) + "/3", "--report=" + report},
                 work.folder());
    EXPECT_EQ(ConvertedInputs(test::ReadFile(work / report), work / "another name/place/in"),
              before[static_cast<size_t>(share - 1)]);
  }
}

// ---- --verify ----

class VerifiedOutputs : public testing::TestWithParam<std::string> {};

// Every depth of the format (from the program's own depth lists) passes the read-back on a
// smooth colour image and on one with alpha.
TEST_P(VerifiedOutputs, PassAtEveryDepth) {
  const std::string& extension = GetParam();
  TempFolder work;
  fs::create_directories(work.path() / "in");
  for (const std::string sample :
       {"gradient-24bit.tga", "disc-32bit-alpha.tga", "gradient-colour-mapped.tga"}) {
    fs::copy_file(test::DataPath("../../samples/" + sample), work / ("in/" + sample));
  }
  std::vector<int32_t> depths = DepthValues(extension);
  depths.insert(depths.begin(), 0);
  for (const int32_t depth : depths) {
    const std::string out = "out" + std::to_string(depth);
    fs::create_directories(work.path() / out);
    const RunResult r = RunRasterkit({"-i", "in", "-o", out, "-c", extension, "-q", "--verify",
                                      "--" + extension + "-bpp=" + std::to_string(depth)},
                                     work.folder());
    EXPECT_EQ(r.exitCode, 0) << extension << " at " << depth << " bits: " << r.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Scale, VerifiedOutputs, testing::ValuesIn(OutputFormats()),
                         [](const testing::TestParamInfo<std::string>& p) { return p.param; });

// A file whose temporary output goes wrong between the save and the read-back fails with the
// mismatch, leaves the older output as it was and no temporary file; the other files convert.
TEST(Scale, AVerifiedFileThatWasDamagedFailsAndKeepsTheOlderOutput) {
  TempFolder work;
  test::WritePatternTarga(work / "in/a.tga");
  test::WritePatternTarga(work / "in/b.tga", 32);
  test::WriteFile(work / "out/a.bmp", "older a");
  ::setenv("RASTERKIT_TEST_FAULT_IN_SAVE", "corrupt:a.tga", 1);
  const RunResult r = RunRasterkit(
      {"-i", "in", "-o", "out", "-c", "bmp", "--verify", "--report=run.jsonl"}, work.folder());
  ::unsetenv("RASTERKIT_TEST_FAULT_IN_SAVE");
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("Failed: " + (work / "in/a.tga") + ": verification failed (pixels differ"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(test::ReadFile(work / "out/a.bmp"), "older a");
  EXPECT_EQ(Names(Files(work.path() / "out")), (std::vector<std::string>{"a.bmp", "b.bmp"}));
  const auto report = FileLines(test::ReadFile(work / "run.jsonl"));
  ASSERT_EQ(report.size(), 2u);
  EXPECT_NE(report[0].find("\"reason\":\"verification failed ("), std::string::npos) << report[0];
  EXPECT_NE(report[1].find("\"status\":\"converted\""), std::string::npos) << report[1];

  // Without --verify the same damage goes unnoticed: the check is what catches it.
  ::setenv("RASTERKIT_TEST_FAULT_IN_SAVE", "corrupt:a.tga", 1);
  const RunResult unchecked =
      RunRasterkit({"-i", "in", "-o", "out", "-c", "bmp", "-q"}, work.folder());
  ::unsetenv("RASTERKIT_TEST_FAULT_IN_SAVE");
  EXPECT_EQ(unchecked.exitCode, 0) << unchecked.err;
  EXPECT_NE(test::ReadFile(work / "out/a.bmp"), "older a");
}

// Formats whose encoder decides the loss pass when the file holds exactly the bytes of a second
// encoding, at any quality the user sets; damage still fails them. The cases come from the
// registry's verify rule, plus the lossy settings of formats that are otherwise exact.
TEST(Scale, FilesOfLossyEncodersPassAtAnyQualityAndFailWhenDamaged) {
  TempFolder work;
  test::WritePatternTarga(work / "in/a.tga", 32);
  test::WritePatternTarga(work / "in/b.tga", 32);
  std::vector<std::vector<std::string>> cases{
      {"tiff", "--tiff-compression=7"}, {"jpg", "--jpg-quality=3"}, {"webp", "--webp-quality=5"}};
  for (const std::string& extension : OutputFormats()) {
    if (FindOutputFormat(extension)->verify(OutputSettings{}) == VerifyRule::kSecondEncoding) {
      cases.push_back({extension});
    }
  }
  ASSERT_GE(cases.size(), 9u);
  for (const std::vector<std::string>& c : cases) {
    SCOPED_TRACE(c.size() > 1 ? c[1] : c[0]);
    const std::string out = "out-" + c[0] + std::to_string(c.size());
    fs::create_directories(work.path() / out);
    std::vector<std::string> args{"-i", "in", "-o", out, "-c", c[0], "--verify"};
    args.insert(args.end(), c.begin() + 1, c.end());
    const RunResult good = RunRasterkit(args, work.folder());
    EXPECT_EQ(good.exitCode, 0) << good.err;

    ::setenv("RASTERKIT_TEST_FAULT_IN_SAVE", "corrupt:a.tga", 1);
    const RunResult r = RunRasterkit(args, work.folder());
    ::unsetenv("RASTERKIT_TEST_FAULT_IN_SAVE");
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("Failed: " + (work / "in/a.tga") + ": verification failed ("),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(fs::exists(work.path() / out / ("b." + c[0])));
  }
}

// ---- Memory and progress ----

// A Targa of `side` x `side` pixels with alpha, every byte different from its neighbours.
void WriteLargeTarga(const std::string& path, int side) {
  std::string bytes(18, '\0');
  bytes[2] = 2;
  bytes[12] = static_cast<char>(side & 0xff);
  bytes[13] = static_cast<char>(side >> 8);
  bytes[14] = bytes[12];
  bytes[15] = bytes[13];
  bytes[16] = 32;
  bytes[17] = 8;
  const size_t size = static_cast<size_t>(side) * static_cast<size_t>(side) * 4;
  bytes.reserve(18 + size);
  for (size_t i = 0; i < size; ++i) bytes += static_cast<char>((i * 2654435761u) >> 13);
  test::WriteFile(path, bytes);
}

// The memory limit is per file: every helper gets all of it, so a file that converts with one
// helper converts, to the same bytes, with many (a share of it each was too small for the file).
TEST(Scale, AFileConvertsAlikeWithAnyNumberOfHelpersUnderOneMemoryLimit) {
  TempFolder work;
  WriteLargeTarga(work / "in/large.tga", 1024);
  ::setenv("RASTERKIT_MEMORY_LIMIT_MB", "128", 1);
  std::map<std::string, std::string> first;
  for (const char* jobs : {"--jobs=1", "--jobs=2", "--jobs=64"}) {
    fs::remove_all(work.path() / "out");
    fs::create_directories(work.path() / "out");
    const RunResult run =
        RunRasterkit({"-i", "in", "-o", "out", "-c", "png", "-q", jobs}, work.folder());
    EXPECT_EQ(run.exitCode, 0) << jobs << run.err;
    const auto outputs = Files(work.path() / "out");
    EXPECT_EQ(Names(outputs), std::vector<std::string>{"large.png"}) << jobs;
    if (first.empty()) first = outputs;
    EXPECT_TRUE(outputs == first) << jobs;
  }
  ::unsetenv("RASTERKIT_MEMORY_LIMIT_MB");
}

// More helpers than their limits fit into the machine's memory are not started, and the run
// says so: here one helper's limit is larger than any test machine.
TEST(Scale, HelpersBeyondTheMemoryAreNotStartedAndTheRunSaysSo) {
  TempFolder work;
  WriteTree(work, 3);
  fs::create_directories(work.path() / "out");
  ::setenv("RASTERKIT_MEMORY_LIMIT_MB", "1048576", 1);
  const RunResult run =
      RunRasterkit({"-i", "in", "-o", "out", "-c", "png", "--jobs=2", "-d"}, work.folder());
  ::unsetenv("RASTERKIT_MEMORY_LIMIT_MB");
  EXPECT_EQ(run.exitCode, 1) << run.err;  // the two broken files
  EXPECT_NE(run.err.find("Warning: converting with 1 helper instead of the 2 asked: each may use "
                         "up to 1048576 MiB of the "),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.out.find("Jobs: 1 (each may use up to 1048576 MiB of the "), std::string::npos)
      << run.out;
  EXPECT_EQ(Files(work.path() / "out").size(), 3u);
}

// Off a terminal, --progress gives a line at each interval and one with the totals at the end,
// quiet or not; without it a quiet run prints nothing but its failures.
TEST(Scale, ProgressLinesCountTheFilesAtTheirInterval) {
  TempFolder work;
  WriteTree(work, 12);
  fs::create_directories(work.path() / "out");
  // Each save lasts 200 ms longer: the run takes a few seconds.
  ::setenv("RASTERKIT_TEST_FAULT_IN_SAVE", "slow", 1);
  const RunResult run =
      RunRasterkit({"-i", "in", "-o", "out", "-c", "png", "-q", "--progress=1"}, work.folder());
  const RunResult silent =
      RunRasterkit({"-i", "in", "-o", "out", "-c", "bmp", "-q"}, work.folder());
  ::unsetenv("RASTERKIT_TEST_FAULT_IN_SAVE");
  EXPECT_EQ(run.exitCode, 1) << run.err;
  std::vector<std::string> progress;
  for (const std::string& line : run.errLines()) {
    if (line.rfind("Progress: ", 0) == 0) progress.push_back(line);
  }
  ASSERT_GE(progress.size(), 2u) << run.err;
  EXPECT_EQ(progress.back().rfind("Progress: 14 of 14 files, 2 failed", 0), 0u) << run.err;
  int before = -1;
  for (const std::string& line : progress) {
    const int finished = std::stoi(line.substr(std::string("Progress: ").size()));
    EXPECT_GE(finished, before) << run.err;
    before = finished;
  }
  for (const std::string& line : silent.errLines()) {
    EXPECT_EQ(line.rfind("Progress: ", 0), std::string::npos) << silent.err;
  }
  EXPECT_TRUE(run.out.empty()) << run.out;
}

// ---- The options' values ----

struct OptionCase {
  const char* name;
  std::vector<std::string> args;
  const char* line;  // the line expected on standard error or, in debug, on standard output
  int exitCode;
};

class ScaleOptions : public testing::TestWithParam<OptionCase> {};

TEST_P(ScaleOptions, AreReadAndCheckedAsDocumented) {
  const auto& c = GetParam();
  TempFolder work;
  test::WritePatternTarga(work / "in/a.tga");
  fs::create_directories(work.path() / "out");
  std::vector<std::string> args = {"-i", "in", "-o", "out", "-c", "png"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const test::ScopedEnvironment limit("RASTERKIT_MEMORY_LIMIT_MB", "256");
  const RunResult r = RunRasterkit(args, work.folder());
  EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
  const auto lines = c.exitCode == 2 ? r.errLines() : r.outLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end()) << r.out << r.err;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Scale, ScaleOptions, testing::Values(
    OptionCase{"jobs_not_a_number",  {"--jobs=two"},        "Error: Invalid jobs value",  2},
    OptionCase{"jobs_negative",      {"--jobs=-1"},         "Error: Invalid jobs value",  2},
    OptionCase{"jobs_without_value", {"--jobs"},            "Error: Incorrect number of parameters", 2},
    OptionCase{"jobs_shown",         {"--jobs=3", "-d"},    "Jobs: 3",                    0},
    // The number forms of every numeric option: "$" hexadecimal and "%" binary.
    OptionCase{"jobs_hexadecimal",   {"--jobs=$3", "-d"},   "Jobs: 3",                    0},
    OptionCase{"shard_binary",       {"--shard=%10/%11", "-d"}, "Shard: 2/3",             0},
    OptionCase{"jobs_trailing_text", {"--jobs=3x"},         "Error: Invalid jobs value",  2},
    OptionCase{"watermark_counter_runs_on_one_helper",
               {"--jobs=3", "-d", "--wm-text=No. %n%"},
               "Jobs: 1 (the watermark text uses %n% or %rnd%)",                          0},
    OptionCase{"progress_zero",      {"--progress=0"},      "Error: Invalid progress value", 2},
    OptionCase{"progress_words",     {"--progress=often"},  "Error: Invalid progress value", 2},
    OptionCase{"progress_without_value", {"--progress"},    "Error: Incorrect number of parameters", 2},
    OptionCase{"shard_zero",         {"--shard=0/3"},       "Error: Invalid shard value", 2},
    OptionCase{"shard_beyond_count", {"--shard=4/3"},       "Error: Invalid shard value", 2},
    OptionCase{"shard_without_count", {"--shard=2"},        "Error: Invalid shard value", 2},
    OptionCase{"shard_shown",        {"--shard=2/3", "-d"}, "Shard: 2/3",                 0},
    OptionCase{"empty_share_is_done", {"--shard=1/3"},
               "Nothing to convert in share 1/3 (the files found belong to other shares)",     0},
    OptionCase{"resume_refuses_counter",
               {"--skip-up-to-date", "--filename-mask=%N%-%filename%.%ext%"},
               "Error: --skip-up-to-date cannot be used with a filename mask that uses %n% or %rnd%", 2},
    OptionCase{"shard_refuses_random",
               {"--shard=1/2", "--filename-mask=%filename%_%rnd%.%ext%"},
               "Error: --shard cannot be used with a filename mask that uses %n% or %rnd%", 2},
    OptionCase{"shard_of_one_takes_any_mask",
               {"--shard=1/1", "--filename-mask=%n%.%ext%"}, "Files converted: 1 of 1", 0}),
    [](const testing::TestParamInfo<OptionCase>& p) { return std::string(p.param.name); });
// clang-format on

}  // namespace
}  // namespace rk
