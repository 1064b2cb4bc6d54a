// No file is lost whatever fails: a helper killed or stuck in the middle of a save, a run
// interrupted by a signal, two runs into one folder, outputs named over their own inputs, masks
// that point out of the output folder, and temporary files that a killed run left behind.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/output_naming.h"
#include "tests/cli/run_binary.h"
#include "tests/support/test_support.h"

namespace rk {
namespace {

using test::ScopedEnvironment;

namespace fs = std::filesystem;
using test::BackgroundRun;
using test::RunRasterkit;
using test::TempFolder;
using test::WaitUntil;

// An uncompressed 24-bit Targa of random pixels: it does not compress, so its png is large and
// slow enough to be caught in the middle of a batch.
void WriteNoiseTarga(const std::string& path, unsigned width, unsigned height, unsigned seed) {
  std::mt19937 random(seed);
  std::string pixels(size_t{width} * height * 3, '\0');
  for (char& byte : pixels) byte = static_cast<char>(random() & 0xFF);
  test::WriteFile(path, test::UncompressedTarga(width, height, pixels));
}

// Every file below `folder`, relative to it, in name order.
std::vector<std::string> Tree(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), folder).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool HasTemporaryFile(const fs::path& folder) {
  for (const std::string& name : test::EntryNames(folder)) {
    if (IsTemporaryName(name)) return true;
  }
  return false;
}

// True when `png` decodes completely to the pixels of the Targa `source`.
bool IsWholeConversionOf(const std::string& png, const std::string& source) {
  FIBITMAP* out = FreeImage_Load(FIF_PNG, png.c_str(), PNG_DEFAULT);
  FIBITMAP* in = FreeImage_Load(FIF_TARGA, source.c_str(), TARGA_DEFAULT);
  const bool same = out && in && test::MaxChannelDifference(in, out) == 0;
  if (out) FreeImage_Unload(out);
  if (in) FreeImage_Unload(in);
  return same;
}

// ---- A helper that dies or hangs in the middle of a save ----

struct HelperFault {
  const char* name;
  const char* fault;    // RASTERKIT_TEST_FAULT_IN_SAVE for the first file
  const char* timeout;  // RASTERKIT_FILE_TIMEOUT
  const char* reason;   // part of the first file's reason
};

class HelperFailsWhileSaving : public testing::TestWithParam<HelperFault> {};

TEST_P(HelperFailsWhileSaving, KeepsTheOlderOutputRemovesTheTemporaryFileAndGoesOn) {
  const auto& c = GetParam();
  TempFolder work;
  for (const char* name : {"a", "b", "c"}) {
    WriteNoiseTarga(work / ("in/" + std::string(name) + ".tga"), 300, 200,
                    static_cast<unsigned>(name[0]));
  }
  fs::create_directories(work / "out");
  test::WriteFile(work / "out/a.png", "older a");
  ScopedEnvironment fault("RASTERKIT_TEST_FAULT_IN_SAVE", c.fault);
  ScopedEnvironment timeout("RASTERKIT_FILE_TIMEOUT", c.timeout);

  const auto run = RunRasterkit({"-i", "in", "-o", "out", "-c", "png", "-d"}, work.folder());
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  EXPECT_NE(run.out.find(c.reason), std::string::npos) << run.out;
  EXPECT_EQ(test::ReadFile(work / "out/a.png"), "older a");
  EXPECT_EQ(test::EntryNames(work.path() / "out"),
            (std::vector<std::string>{".rasterkit-outputs", "a.png", "b.png", "c.png"}));
  EXPECT_TRUE(IsWholeConversionOf(work / "out/b.png", work / "in/b.tga"));
  EXPECT_TRUE(IsWholeConversionOf(work / "out/c.png", work / "in/c.tga"));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(DataSafety, HelperFailsWhileSaving, testing::Values(
    HelperFault{"killed",                 "kill:a.tga", "120", "decoder crashed (signal 9)"},
    HelperFault{"over_its_time_limit",    "hang:a.tga", "2",   "timed out after 2 s"}),
    [](const testing::TestParamInfo<HelperFault>& p) { return std::string(p.param.name); });
// clang-format on

// ---- Signals during a batch ----

struct SignalCase {
  const char* name;
  int signal;
  int exitCode;
};

class InterruptedBatch : public testing::TestWithParam<SignalCase> {};

TEST_P(InterruptedBatch, LeavesNoPartialFileAndReportsWhatWasDone) {
  const auto& c = GetParam();
  TempFolder work;
  constexpr int kFiles = 8;
  for (int i = 0; i < kFiles; ++i) {
    WriteNoiseTarga(work / ("in/f" + std::to_string(i) + ".tga"), 1200, 1200,
                    static_cast<unsigned>(i));
  }
  fs::create_directories(work / "out");
  for (int i = 0; i < kFiles; ++i) {
    test::WriteFile(work / ("out/f" + std::to_string(i) + ".png"), "older " + std::to_string(i));
  }

  // Each save is made slow enough that the batch is surely caught in the middle.
  ::setenv("RASTERKIT_TEST_FAULT_IN_SAVE", "slow", 1);
  BackgroundRun run({"-i", "in", "-o", "out", "-c", "png", "--report=report.json"}, work.folder());
  ::unsetenv("RASTERKIT_TEST_FAULT_IN_SAVE");
  // Signalled once the first file is in place, while later ones are still being written.
  ASSERT_TRUE(WaitUntil([&] { return test::ReadFile(work / "out/f0.png") != "older 0"; }));
  run.Signal(c.signal);
  EXPECT_EQ(run.Wait(), c.exitCode) << run.Errors();

  EXPECT_FALSE(HasTemporaryFile(work.path() / "out"))
      << testing::PrintToString(test::EntryNames(work.path() / "out"));
  int converted = 0;
  for (int i = 0; i < kFiles; ++i) {
    const std::string output = work / ("out/f" + std::to_string(i) + ".png");
    const std::string older = "older " + std::to_string(i);
    if (test::ReadFile(output) == older) continue;
    EXPECT_TRUE(IsWholeConversionOf(output, work / ("in/f" + std::to_string(i) + ".tga")))
        << output;
    ++converted;
  }
  EXPECT_GE(converted, 1);
  EXPECT_LT(converted, kFiles) << "the batch ended before the signal reached it";

  const auto lines = test::SplitLines(test::ReadFile(work / "report.json"));
  ASSERT_EQ(lines.size(), static_cast<size_t>(kFiles) + 1);
  // The run record says how the run ended.
  EXPECT_NE(lines[0].find("\"ended\":\"20"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("\"exit\":" + std::to_string(c.exitCode) + ",\"signal\":\"" +
                          sigabbrev_np(c.signal) + "\"}"),
            std::string::npos)
      << lines[0];
  int reportedConverted = 0;
  int interrupted = 0;
  for (const std::string& line : lines) {
    reportedConverted += line.find("\"status\":\"converted\"") != std::string::npos ? 1 : 0;
    interrupted += line.find("\"reason\":\"run interrupted\"") != std::string::npos ? 1 : 0;
  }
  EXPECT_EQ(reportedConverted, converted);
  EXPECT_EQ(interrupted, kFiles - converted);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(DataSafety, InterruptedBatch, testing::Values(
    SignalCase{"sigint",  SIGINT,  130},
    SignalCase{"sigterm", SIGTERM, 143},
    SignalCase{"sighup",  SIGHUP,  129}),
    [](const testing::TestParamInfo<SignalCase>& p) { return std::string(p.param.name); });
// clang-format on

// ---- Two runs into one folder ----

TEST(DataSafety, TwoRunsIntoOneFolderBothFinishWithWholeOutputs) {
  TempFolder work;
  constexpr int kFiles = 6;
  for (int i = 0; i < kFiles; ++i) {
    WriteNoiseTarga(work / ("in/f" + std::to_string(i) + ".tga"), 500, 400,
                    static_cast<unsigned>(i));
  }
  fs::create_directories(work / "out");
  BackgroundRun first({"-i", "in", "-o", "out", "-c", "png"}, work.folder());
  BackgroundRun second({"-i", "in", "-o", "out", "-c", "png"}, work.folder());
  EXPECT_EQ(first.Wait(), 0) << first.Errors();
  EXPECT_EQ(second.Wait(), 0) << second.Errors();

  // Every output, and the one record both runs added their lines to.
  EXPECT_EQ(test::EntryNames(work.path() / "out").size(), static_cast<size_t>(kFiles) + 1);
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = std::string("f").append(std::to_string(i));
    EXPECT_TRUE(
        IsWholeConversionOf(work / ("out/" + name + ".png"), work / ("in/" + name + ".tga")))
        << name;
  }
}

// ---- Outputs that would replace their inputs ----

struct SelfReplacement {
  const char* name;
  std::vector<std::string> extra;
};

class OutputOverItsInput : public testing::TestWithParam<SelfReplacement> {};

TEST_P(OutputOverItsInput, FailsEachFileAndLeavesTheInputsAlone) {
  TempFolder work;
  const std::string a = test::WritePatternTarga(work / "photos/a.tga");
  const std::string b = test::WritePatternTarga(work / "photos/b.tga", 32);
  const std::string aBefore = test::ReadFile(a);
  const std::string bBefore = test::ReadFile(b);

  std::vector<std::string> args{"-i", "photos", "-c", "tga"};
  args.insert(args.end(), GetParam().extra.begin(), GetParam().extra.end());
  const auto run = RunRasterkit(args, work.folder());
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  EXPECT_EQ(test::ReadFile(a), aBefore);
  EXPECT_EQ(test::ReadFile(b), bBefore);
  EXPECT_EQ(Tree(work.path() / "photos"), (std::vector<std::string>{"a.tga", "b.tga"}));

  auto dry = args;
  dry.push_back("--dry-run");
  const auto plan = RunRasterkit(dry, work.folder());
  EXPECT_EQ(plan.exitCode, 1);
  EXPECT_NE(plan.out.find("Conflict: " + a + " -> " + a + " (the output would replace its input)"),
            std::string::npos)
      << plan.out;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(DataSafety, OutputOverItsInput, testing::Values(
    SelfReplacement{"plain",          {}},
    SelfReplacement{"flipped",        {"--flip-vertical"}},
    SelfReplacement{"through_a_mask", {"-c", "png", "--filename-mask=%filename%.tga"}}),
    [](const testing::TestParamInfo<SelfReplacement>& p) { return std::string(p.param.name); });
// clang-format on

TEST(DataSafety, OutputOverItsInputNamesTheReasonPerFile) {
  TempFolder work;
  test::WritePatternTarga(work / "photos/a.tga");
  const auto run = RunRasterkit({"-i", "photos", "-c", "tga", "-d"}, work.folder());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.out.find("Reason: saving failed: the output would replace its input"),
            std::string::npos)
      << run.out;
}

TEST(DataSafety, AReportOntoAnInputStopsTheRunBeforeAnythingIsConverted) {
  TempFolder work;
  const std::string a = test::WritePatternTarga(work / "in/a.tga");
  const std::string before = test::ReadFile(a);
  fs::create_directories(work / "out");
  for (const std::string& report : {std::string("in/a.tga"), work / "in/../in/a.tga"}) {
    const auto run =
        RunRasterkit({"-i", "in", "-o", "out", "-c", "png", "--report=" + report}, work.folder());
    EXPECT_EQ(run.exitCode, 2) << report;
    EXPECT_NE(run.err.find("Error: Invalid report file: " + report + " is an input of the run"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(test::ReadFile(a), before);
    EXPECT_TRUE(test::EntryNames(work.path() / "out").empty());
  }
  const auto run =
      RunRasterkit({"-i", "in", "-o", "out", "-c", "png", "--report=out/a.png"}, work.folder());
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_NE(run.err.find("is an output of the run"), std::string::npos) << run.err;
  EXPECT_TRUE(test::EntryNames(work.path() / "out").empty());
}

// ---- Masks that point out of the output folder ----

struct EscapingMask {
  const char* name;
  const char* mask;
  bool throughProfile;
  const char* reason;
};

class MaskOutOfTheOutputFolder : public testing::TestWithParam<EscapingMask> {};

TEST_P(MaskOutOfTheOutputFolder, WritesNothingOutsideIt) {
  const auto& c = GetParam();
  TempFolder work;
  test::WritePatternTarga(work / "top/in/a.tga");
  fs::create_directories(work / "top/out");
  std::vector<std::string> args{"-i", "top/in", "-o", "top/out", "-c", "png", "-d"};
  if (c.throughProfile) {
    test::WriteFile(work / "shared.ini", std::string("[CLI]\n--filename-mask = ") + c.mask + "\n");
    args.push_back("--profile=shared.ini");
  } else {
    args.push_back(std::string("--filename-mask=") + c.mask);
  }
  const auto before = Tree(work.path());
  const auto run = RunRasterkit(args, work.folder());
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  EXPECT_NE(run.out.find(c.reason), std::string::npos) << run.out;
  EXPECT_EQ(Tree(work.path()), before);
  EXPECT_FALSE(fs::exists("/tmp/x.png") &&
               fs::last_write_time("/tmp/x.png") >
                   fs::file_time_type::clock::now() - std::chrono::minutes(1));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(DataSafety, MaskOutOfTheOutputFolder, testing::Values(
    EscapingMask{"climbing",              "../../x-%filename%.%ext%", false, "outside the output folder"},
    EscapingMask{"absolute",              "/tmp/x.%ext%",             false, "absolute path"},
    EscapingMask{"climbing_from_profile", "../../x-%filename%.%ext%", true,  "outside the output folder"}),
    [](const testing::TestParamInfo<EscapingMask>& p) { return std::string(p.param.name); });
// clang-format on

TEST(DataSafety, AMaskWithASubfolderWritesIntoItInsideTheOutputFolder) {
  TempFolder work;
  test::WritePatternTarga(work / "in/a.tga");
  fs::create_directories(work / "out");
  const auto run =
      RunRasterkit({"-i", "in", "-o", "out", "-c", "png", "--filename-mask=sub/%filename%.%ext%"},
                   work.folder());
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(Tree(work.path() / "out"),
            (std::vector<std::string>{".rasterkit-outputs", "sub/a.png"}));
}

// ---- Temporary files of killed runs ----

// Sets the file's times two minutes back: a leftover old enough to be judged.
void AgeFile(const std::string& path) {
  const auto then = fs::file_time_type::clock::now() - std::chrono::minutes(2);
  fs::last_write_time(path, then);
}

// A temporary file of a killed run, in this version's form or in that of older versions.
struct LeftoverCase {
  const char* name;
  const char* file;
};

class LeftoverTemporaryFile : public testing::TestWithParam<LeftoverCase> {};

TEST_P(LeftoverTemporaryFile, IsNamedAndKept) {
  TempFolder work;
  test::WritePatternTarga(work / "in/a.tga");
  fs::create_directories(work / "out");
  const std::string leftover = work / ("out/" + std::string(GetParam().file));
  test::WriteFile(leftover, "cut off by a power failure");

  const auto plan =
      RunRasterkit({"-i", "in", "-o", "out", "-c", "png", "--dry-run"}, work.folder());
  EXPECT_EQ(plan.exitCode, 1);
  EXPECT_NE(plan.out.find("Leftover: " + leftover), std::string::npos) << plan.out;

  const auto run = RunRasterkit({"-i", "in", "-o", "out", "-c", "png"}, work.folder());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("Warning: temporary file left behind by an interrupted run: " + leftover),
            std::string::npos)
      << run.err;
  EXPECT_EQ(test::ReadFile(leftover), "cut off by a power failure");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(DataSafety, LeftoverTemporaryFile, testing::Values(
    LeftoverCase{"current_form", ".rasterkit-cbdefghijqwxyz.png.part"},
    LeftoverCase{"older_form",   "rasterkitcbdefghijqwxyz.png"}),
    [](const testing::TestParamInfo<LeftoverCase>& p) { return std::string(p.param.name); });
// clang-format on

// Once old enough to judge, a leftover that no run holds belongs to a run that has ended: the
// next run removes it and says so. One that a live run holds (locked) is neither touched nor
// named.
TEST_P(LeftoverTemporaryFile, OfAnEndedRunIsRemovedAndOfALiveRunKept) {
  TempFolder work;
  test::WritePatternTarga(work / "in/a.tga");
  fs::create_directories(work / "out");
  const std::string dead = work / ("out/" + std::string(GetParam().file));
  const std::string live = work / "out/.rasterkit-livelivelivel.png.part";
  test::WriteFile(dead, "cut off by a power failure");
  test::WriteFile(live, "being written");
  AgeFile(dead);
  AgeFile(live);
  const int held = ::open(live.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

  const auto run = RunRasterkit({"-i", "in", "-o", "out", "-c", "png"}, work.folder());
  ::close(held);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("Removed leftover: " + dead), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(dead));
  EXPECT_EQ(test::ReadFile(live), "being written");
  EXPECT_EQ(run.err.find(live), std::string::npos) << run.err;
}

// A run killed hard leaves its reserved temporary files behind, under hidden names that end in
// no image extension: no "*.png" glob or search picks them up as pictures, and the next plan
// names them.
TEST(DataSafety, TemporaryFilesOfAKilledRunMatchNoImageGlob) {
  TempFolder work;
  for (int i = 1; i <= 8; ++i)
    test::WritePatternTarga(work / ("in/f" + std::to_string(i) + ".tga"));
  fs::create_directories(work / "out");
  ScopedEnvironment hang("RASTERKIT_TEST_FAULT_IN_SAVE", "hang:f2.tga");
  BackgroundRun run({"-i", "in", "-o", "out", "-c", "png", "--jobs=2"}, work.folder());
  // The first file is in place and the files after the held one have their names reserved.
  ASSERT_TRUE(WaitUntil([&] {
    const auto names = test::EntryNames(work.path() / "out");
    return std::count_if(names.begin(), names.end(),
                         [](const std::string& name) { return IsTemporaryName(name); }) >= 3;
  })) << testing::PrintToString(test::EntryNames(work.path() / "out"));
  run.Signal(SIGKILL);
  run.Wait();

  std::vector<std::string> leftovers;
  for (const std::string& name : test::EntryNames(work.path() / "out")) {
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0) {
      EXPECT_EQ(name, "f1.png") << "not a converted file";
      continue;
    }
    if (name == ".rasterkit-outputs") continue;
    EXPECT_EQ(name.front(), '.') << name;
    EXPECT_TRUE(IsTemporaryName(name)) << name;
    leftovers.push_back(name);
  }
  EXPECT_GE(leftovers.size(), 2u);
  const auto plan =
      RunRasterkit({"-i", "in", "-o", "out", "-c", "png", "--dry-run"}, work.folder());
  for (const std::string& name : leftovers) {
    EXPECT_NE(plan.out.find("Leftover: " + (work / ("out/" + name))), std::string::npos)
        << plan.out;
  }

  // Later, the next run removes what the killed run left, and converts everything.
  ScopedEnvironment noFault("RASTERKIT_TEST_FAULT_IN_SAVE", "");
  for (const std::string& name : leftovers) AgeFile(work / ("out/" + name));
  const auto again = RunRasterkit({"-i", "in", "-o", "out", "-c", "png"}, work.folder());
  EXPECT_EQ(again.exitCode, 0) << again.err;
  for (const std::string& name : leftovers) {
    EXPECT_NE(again.err.find("Removed leftover: " + (work / ("out/" + name))), std::string::npos)
        << again.err;
    EXPECT_FALSE(fs::exists(work / ("out/" + name))) << name;
  }
  EXPECT_EQ(Tree(work.path() / "out").size(), 9u)
      << testing::PrintToString(Tree(work.path() / "out"));
}

// ---- durable commits ----

// Every output is flushed to the disk under its temporary name before it is renamed into place,
// and its folder is flushed after the last rename: once per run for a short run, not once per
// file. Watched through a preloaded library that logs the program's fsync and rename calls.
TEST(DataSafety, EachOutputIsFlushedBeforeItsRenameAndTheFolderAfterTheLast) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer runtime must be the first library loaded";
#else
  TempFolder work;
  constexpr int kFiles = 12;
  for (int i = 0; i < kFiles; ++i) {
    test::WritePatternTarga(work.path() / ("in/f" + std::to_string(10 + i) + ".tga"));
  }
  fs::create_directories(work.path() / "out");
  const std::string log = (work.path() / "sync.log").string();
  for (const char* jobs : {"--jobs=1", "--jobs=3"}) {
    fs::remove(log);
    ::setenv("LD_PRELOAD", RK_SYNC_LOG_LIBRARY, 1);
    ::setenv("RK_SYNC_LOG", log.c_str(), 1);
    const test::RunResult run =
        RunRasterkit({"-i", "in", "-o", "out", "-c", "png", "-q", jobs}, work.folder());
    ::unsetenv("LD_PRELOAD");
    ::unsetenv("RK_SYNC_LOG");
    ASSERT_EQ(run.exitCode, 0) << run.err;

    const std::vector<std::string> lines = test::SplitLines(test::ReadFile(log));
    const std::string out = fs::canonical(work.path() / "out").string();
    int renames = 0;
    size_t lastRename = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].rfind("rename ", 0) != 0) continue;
      const size_t blank = lines[i].find(' ', 7);
      ASSERT_NE(blank, std::string::npos) << lines[i];
      const std::string from = lines[i].substr(7, blank - 7);
      if (from.rfind(out + "/", 0) != 0) continue;  // not an output
      ++renames;
      lastRename = i;
      const auto flushed =
          std::find(lines.begin(), lines.begin() + static_cast<long>(i), "fsync " + from);
      EXPECT_NE(flushed, lines.begin() + static_cast<long>(i))
          << jobs << ": renamed before it was flushed: " << from;
    }
    EXPECT_EQ(renames, kFiles) << jobs;
    const auto folderFlushes = std::count(lines.begin(), lines.end(), "fsync " + out);
    EXPECT_GE(folderFlushes, 1) << jobs;
    EXPECT_LT(folderFlushes, kFiles) << jobs << ": the folder is flushed for every file";
    EXPECT_NE(std::find(lines.begin() + static_cast<long>(lastRename), lines.end(), "fsync " + out),
              lines.end())
        << jobs << ": the folder is not flushed after the last rename";
  }
#endif
}

}  // namespace
}  // namespace rk
