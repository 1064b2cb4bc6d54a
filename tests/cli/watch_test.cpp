// Watching a folder: the built program keeps running over a real folder and converts what lands
// in it, once each, whole, until a signal ends it cleanly.

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/run_binary.h"
#include "tests/support/test_support.h"

namespace rk {
namespace {

namespace fs = std::filesystem;
using test::Args;
using test::BackgroundRun;
using test::TempFolder;

// Waits until `ready` holds, at most `seconds`: a guard against a hung test on a busy machine,
// not a timing assertion.
template <typename Condition>
bool WaitLong(unsigned seconds, Condition ready) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return ready();
}

std::string ReadIfThere(const std::string& path) {
  return fs::exists(path) ? test::ReadFile(path) : std::string();
}

// The report's lines for files (the run records left out) whose input ends with `tail`.
std::vector<std::string> FileLines(const std::string& report, const std::string& tail = "") {
  std::vector<std::string> lines;
  for (const std::string& line : test::SplitLines(report)) {
    if (line.rfind("{\"input\":", 0) != 0) continue;
    const size_t end = line.find("\",\"output\"");
    if (end == std::string::npos) continue;
    const std::string input = line.substr(10, end - 10);
    if (input.size() >= tail.size() &&
        input.compare(input.size() - tail.size(), tail.size(), tail) == 0) {
      lines.push_back(line);
    }
  }
  return lines;
}

std::string LastLine(const std::string& report) {
  const std::vector<std::string> lines = test::SplitLines(report);
  return lines.empty() ? std::string() : lines.back();
}

size_t CountStatus(const std::vector<std::string>& lines, const std::string& status) {
  return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
    return l.find("\"status\":\"" + status + "\"") != std::string::npos;
  }));
}

// A watch over work/in into work/out, with its report in work/report.json.
class Watch : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(work_ / "in");
    fs::create_directories(work_ / "out");
    fs::create_directories(work_ / "staging");
    test::WritePatternTarga(work_ / "in/first.tga", 24);
  }

  void Start(const std::vector<std::string>& more = {}) {
    run_ = std::make_unique<BackgroundRun>(
        Args({"-i", "in", "-o", "out", "-c", "png", "--watch", "--report=report.json"}, more),
        work_.path().string());
    // The first run's file is converted before the watch begins; what lands from here on is
    // taken by the watch, or by its look at the whole folder as it begins.
    ASSERT_TRUE(WaitConverted("/in/first.tga")) << Output() << run_->Errors();
  }

  std::string Report() const { return ReadIfThere(work_ / "report.json"); }
  std::string Output() const { return run_->Output(); }

  // Waits until the report has `count` converted lines for inputs ending with `tail`.
  bool WaitConverted(const std::string& tail, size_t count = 1, unsigned seconds = 120) {
    return WaitLong(seconds,
                    [&] { return CountStatus(FileLines(Report(), tail), "converted") >= count; });
  }

  // Ends the watch with `signal`; returns its exit code.
  int Stop(int signal = SIGTERM) {
    run_->Signal(signal);
    return run_->Wait();
  }

  // A pattern file written outside the watched folder, for copying and moving in.
  std::string Staged(const std::string& name, unsigned bpp = 24) {
    return test::WritePatternTarga(work_ / ("staging/" + name), bpp);
  }

  TempFolder work_;
  std::unique_ptr<BackgroundRun> run_;
};

TEST_F(Watch, ConvertsFilesCopiedMovedAndWrittenInNewSubfolders) {
  Start();
  ASSERT_TRUE(WaitConverted("/in/first.tga"));
  fs::copy_file(Staged("copied.tga"), work_ / "in/copied.tga");
  fs::rename(Staged("moved.tga"), work_ / "in/moved.tga");
  test::WritePatternTarga(work_ / "in/new/deeper/made.tga", 32);
  ASSERT_TRUE(WaitConverted("/in/copied.tga")) << Report();
  ASSERT_TRUE(WaitConverted("/in/moved.tga")) << Report();
  ASSERT_TRUE(WaitConverted("/in/new/deeper/made.tga")) << Report();

  // A subfolder that goes and comes back is watched again.
  fs::remove_all(work_ / "in/new");
  test::WritePatternTarga(work_ / "in/new/again.tga", 24);
  ASSERT_TRUE(WaitConverted("/in/new/again.tga")) << Report();

  // Other programs' names for files they are still writing are left alone.
  for (const char* name : {".hidden.tga", "draft.tga~", "download.tga.part", "scratch.tga.tmp"}) {
    fs::copy_file(Staged("temporary.tga"), work_ / (std::string("in/") + name));
  }
  fs::copy_file(Staged("after.tga"), work_ / "in/after.tga");
  ASSERT_TRUE(WaitConverted("/in/after.tga")) << Report();

  EXPECT_EQ(Stop(), 0) << run_->Errors();
  for (const char* output : {"first.png", "copied.png", "moved.png", "new/deeper/made.png",
                             "new/again.png", "after.png"}) {
    EXPECT_TRUE(fs::exists(work_ / (std::string("out/") + output))) << output;
  }
  const std::vector<std::string> lines = FileLines(Report());
  EXPECT_EQ(lines.size(), 6u) << Report();  // each once, the temporary names never
  EXPECT_EQ(CountStatus(lines, "converted"), lines.size());
  for (const char* name : {"copied", "moved", "made", "again", "after"}) {
    EXPECT_NE(Output().find("Converted: " + (work_.path() / "in").string()), std::string::npos);
    EXPECT_NE(Output().find(std::string(name) + ".png"), std::string::npos) << name;
  }
  // Every line is a whole object, and the last one is the run record with the end.
  const std::vector<std::string> all = test::SplitLines(Report());
  for (const std::string& line : all) {
    if (line.empty()) continue;
    EXPECT_EQ(line.front(), '{');
    EXPECT_EQ(line.back(), '}');
  }
  const std::string last = LastLine(Report());
  EXPECT_NE(last.find("\"record\":\"run\""), std::string::npos) << last;
  EXPECT_NE(last.find("\"exit\":0"), std::string::npos) << last;
  EXPECT_NE(last.find("\"signal\":\"TERM\""), std::string::npos) << last;
}

TEST_F(Watch, TakesAFileWrittenInPartsOnceItIsClosed) {
  Start();
  const std::string whole = test::ReadFile(Staged("slow.tga"));
  {
    std::ofstream slow(work_ / "in/slow.tga", std::ios::binary);
    slow.write(whole.data(), 100);
    slow.flush();
    // Another file converted after the first part was written shows that the watch has seen
    // the folder while the slow file was half there.
    fs::copy_file(Staged("marker.tga"), work_ / "in/marker.tga");
    ASSERT_TRUE(WaitConverted("/in/marker.tga")) << Report();
    slow.write(whole.data() + 100, static_cast<std::streamsize>(whole.size() / 2 - 100));
    slow.flush();
    fs::copy_file(Staged("marker2.tga"), work_ / "in/marker2.tga");
    ASSERT_TRUE(WaitConverted("/in/marker2.tga")) << Report();
    slow.write(whole.data() + whole.size() / 2,
               static_cast<std::streamsize>(whole.size() - whole.size() / 2));
  }
  ASSERT_TRUE(WaitConverted("/in/slow.tga")) << Report();
  EXPECT_EQ(Stop(), 0) << run_->Errors();
  const std::vector<std::string> lines = FileLines(Report(), "/in/slow.tga");
  ASSERT_EQ(lines.size(), 1u) << Report();
  EXPECT_NE(lines[0].find("\"source\":{\"width\":64,\"height\":40"), std::string::npos) << lines[0];
}

TEST_F(Watch, ConvertsAFileAgainWhenItIsOverwritten) {
  Start();
  ASSERT_TRUE(WaitConverted("/in/first.tga"));
  const std::string before = test::ReadFile(work_ / "out/first.png");
  test::WritePatternTarga(work_ / "in/first.tga", 32);
  ASSERT_TRUE(WaitConverted("/in/first.tga", 2)) << Report();
  EXPECT_EQ(Stop(), 0) << run_->Errors();
  EXPECT_EQ(FileLines(Report(), "/in/first.tga").size(), 2u) << Report();
  EXPECT_NE(test::ReadFile(work_ / "out/first.png"), before);
}

TEST_F(Watch, ConvertsEachFileOfABurstOnce) {
  Start({"-q", "--jobs=2"});  // two helpers at once: each file still once
  constexpr int kFiles = 1000;
  const std::string bytes = test::ReadFile(Staged("pattern.tga"));
  for (int i = 0; i < kFiles; ++i) {
    test::WriteFile(work_ / ("in/burst/f" + std::to_string(i) + ".tga"), bytes);
  }
  ASSERT_TRUE(WaitLong(600, [&] { return FileLines(Report(), ".tga").size() >= kFiles + 1; }))
      << FileLines(Report()).size();
  EXPECT_EQ(Stop(), 0) << run_->Errors();
  const std::vector<std::string> lines = FileLines(Report(), ".tga");
  EXPECT_EQ(lines.size(), static_cast<size_t>(kFiles) + 1);  // the burst and first.tga
  EXPECT_EQ(CountStatus(lines, "converted"), lines.size());
  for (int i = 0; i < kFiles; ++i) {
    // Appended, not added: GCC's -Wrestrict misreads "f" + std::to_string(i) here.
    std::string name = "f";
    name += std::to_string(i);
    std::string tail = "/burst/";
    tail += name;
    tail += ".tga";
    ASSERT_EQ(FileLines(Report(), tail).size(), 1u) << name;
    ASSERT_TRUE(fs::exists(work_ / ("out/burst/" + name + ".png"))) << name;
  }
  EXPECT_TRUE(Output().empty()) << Output();  // -q: nothing but failures
}

TEST_F(Watch, PrintsItsTotalsAtTheProgressInterval) {
  Start({"--progress=1"});
  fs::copy_file(Staged("second.tga"), work_ / "in/second.tga");
  ASSERT_TRUE(WaitConverted("/in/second.tga")) << Report();
  EXPECT_TRUE(WaitLong(60, [&] {
    return run_->Errors().find("Progress: 2 files converted, 0 failed, watching ") !=
           std::string::npos;
  })) << run_->Errors();
  EXPECT_EQ(Stop(), 0) << run_->Errors();
}

TEST_F(Watch, NamesABrokenFileAndGoesOn) {
  test::WriteFile(work_ / "in/broken-before.tga", std::string(40, '\x7f'));
  Start({"-q"});
  test::WriteFile(work_ / "in/broken.tga", std::string(40, '\x7f'));
  fs::copy_file(Staged("good.tga"), work_ / "in/good.tga");
  ASSERT_TRUE(WaitConverted("/in/good.tga")) << Report();
  ASSERT_TRUE(WaitLong(60, [&] {
    return CountStatus(FileLines(Report(), "/in/broken.tga"), "failed") == 1;
  })) << Report();
  EXPECT_EQ(Stop(), 1);
  EXPECT_NE(run_->Errors().find("Failed: " + (work_.path() / "in/broken.tga").string() + ": "),
            std::string::npos)
      << run_->Errors();
  // The file that was broken before the watch began failed once, not again at each look.
  EXPECT_EQ(FileLines(Report(), "/in/broken-before.tga").size(), 1u) << Report();
  EXPECT_NE(LastLine(Report()).find("\"exit\":1"), std::string::npos) << Report();
}

// Outputs written inside the watched folder never come back as inputs: neither in the output
// folder below the input, nor beside their inputs under a name of their own.
struct OwnOutputCase {
  const char* name;
  std::vector<std::string> args;
  const char* output;  // of in/new.tga, below the work folder
};

class WatchOwnOutputs : public Watch, public ::testing::WithParamInterface<OwnOutputCase> {};

TEST_P(WatchOwnOutputs, AreNeverTakenAgain) {
  const OwnOutputCase& c = GetParam();
  fs::create_directories(work_ / "in/out");
  run_ = std::make_unique<BackgroundRun>(
      Args({"-i", "in", "-c", "tga", "--watch", "--report=report.json"}, c.args),
      work_.path().string());
  ASSERT_TRUE(WaitLong(120, [&] { return Output().find("Watching ") != std::string::npos; }))
      << run_->Errors();
  fs::copy_file(Staged("new.tga"), work_ / "in/new.tga");
  ASSERT_TRUE(WaitConverted("/in/new.tga")) << Report();
  EXPECT_TRUE(fs::exists(work_ / c.output));
  // A marker converted after the output was put in place: its events have been read by then.
  fs::copy_file(Staged("marker.tga"), work_ / "in/marker.tga");
  ASSERT_TRUE(WaitConverted("/in/marker.tga")) << Report();
  EXPECT_EQ(Stop(), 0) << run_->Errors();
  // first, new and marker: nothing else was ever an input.
  EXPECT_EQ(FileLines(Report()).size(), 3u) << Report();
}

INSTANTIATE_TEST_SUITE_P(
    Watch, WatchOwnOutputs,
    ::testing::Values(OwnOutputCase{"output_folder_inside", {"-o", "in/out"}, "in/out/new.tga"},
                      OwnOutputCase{"beside_the_input",
                                    {"--filename-mask=%filename%-copy.%ext%"},
                                    "in/new-copy.tga"}),
    [](const auto& p) { return std::string(p.param.name); });

// A picture large enough that its conversion is still going while the test acts, at `path`.
void WriteLargeTarga(const std::string& path, unsigned seed) {
  const unsigned side = 3000;
  std::string pixels(size_t{side} * side * 3, '\0');
  for (size_t i = 0; i < pixels.size(); ++i) {
    pixels[i] = static_cast<char>(((i + seed) * 7919) >> 5);
  }
  test::WriteFile(path, test::UncompressedTarga(side, side, pixels));
}

// Whether a temporary output is in `folder`: a conversion into it is under way.
bool ConvertingInto(const fs::path& folder) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() == ".part") return true;
  }
  return false;
}

// Files converted at once are put in place as they finish: one that never finishes holds up no
// other, whatever their order.
TEST_F(Watch, PutsFilesInPlaceAsTheyFinish) {
  ::setenv("RASTERKIT_TEST_FAULT_IN_SAVE", "hang:a-slow.tga", 1);
  Start({"--jobs=2"});
  ::unsetenv("RASTERKIT_TEST_FAULT_IN_SAVE");
  // Both land at once, by moving in a folder that holds them.
  fs::create_directories(work_ / "staging/pair");
  test::WritePatternTarga(work_ / "staging/pair/a-slow.tga");
  test::WritePatternTarga(work_ / "staging/pair/b-quick.tga");
  fs::rename(work_ / "staging/pair", work_ / "in/pair");
  EXPECT_TRUE(WaitLong(120, [&] { return fs::exists(work_ / "out/pair/b-quick.png"); }))
      << Output() << run_->Errors();
  EXPECT_FALSE(fs::exists(work_ / "out/pair/a-slow.png"));
  EXPECT_EQ(Stop(), 0) << run_->Errors();
  EXPECT_FALSE(ConvertingInto(work_ / "out/pair"));
}

TEST_F(Watch, ConvertsAFileChangedDuringItsConversionAgainAfterwards) {
  WriteLargeTarga(work_ / "staging/large.tga", 1);
  Start({"--png-compression=zlib9"});
  fs::rename(work_ / "staging/large.tga", work_ / "in/large.tga");
  ASSERT_TRUE(WaitLong(120, [&] { return ConvertingInto(work_ / "out"); }));
  // Replaced while it converts (by a rename, so that the conversion under way reads one whole
  // picture or the other).
  fs::rename(Staged("small.tga"), work_ / "in/large.tga");
  ASSERT_TRUE(WaitConverted("/in/large.tga", 2)) << Report();
  EXPECT_EQ(Stop(), 0) << run_->Errors();
  const std::vector<std::string> lines = FileLines(Report(), "/in/large.tga");
  ASSERT_EQ(lines.size(), 2u) << Report();
  // The output is the picture as it is now, not the one that was converting.
  EXPECT_NE(lines[1].find("\"source\":{\"width\":64,\"height\":40"), std::string::npos) << lines[1];
}

TEST_F(Watch, EndsCleanlyOnSigtermDuringAConversion) {
  WriteLargeTarga(work_ / "staging/large.tga", 0);
  Start({"--png-compression=zlib9"});
  fs::rename(work_ / "staging/large.tga", work_ / "in/large.tga");
  const auto temporary = [&] { return ConvertingInto(work_ / "out"); };
  ASSERT_TRUE(WaitLong(120, temporary));
  EXPECT_EQ(Stop(SIGTERM), 0) << run_->Errors();
  EXPECT_FALSE(temporary());
  EXPECT_TRUE(FileLines(Report(), "/in/large.tga").empty() ||
              CountStatus(FileLines(Report(), "/in/large.tga"), "converted") == 1)
      << Report();
  EXPECT_NE(LastLine(Report()).find("\"signal\":\"TERM\""), std::string::npos) << Report();
}

TEST_F(Watch, PollsAFolderAtItsInterval) {
  Start({"--watch-poll=1"});
  fs::copy_file(Staged("polled.tga"), work_ / "in/polled.tga");
  test::WritePatternTarga(work_ / "in/sub/deep.tga", 32);
  ASSERT_TRUE(WaitConverted("/in/polled.tga")) << Report();
  ASSERT_TRUE(WaitConverted("/in/sub/deep.tga")) << Report();
  EXPECT_EQ(Stop(SIGINT), 0) << run_->Errors();
  EXPECT_EQ(FileLines(Report()).size(), 3u) << Report();
  EXPECT_NE(Output().find("polled every 1 s"), std::string::npos) << Output();
}

// Runs in the started process: a user namespace of its own whose limit of watched folders is
// `kWatchLimit`, so that the limit is reached without changing the machine's.
constexpr int kWatchLimit = 3;

bool WriteProcFile(const std::string& path, const std::string& text) {
  std::ofstream file(path);
  file << text;
  file.close();
  return static_cast<bool>(file);
}

void LowerWatchLimit() {
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWUSER) != 0 || !WriteProcFile("/proc/self/setgroups", "deny") ||
      !WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
      !WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1") ||
      !WriteProcFile("/proc/sys/user/max_inotify_watches", std::to_string(kWatchLimit))) {
    ::_exit(77);
  }
}

bool CanLowerWatchLimit() {
  const pid_t child = ::fork();
  if (child == 0) {
    LowerWatchLimit();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(Watch, PollsTheFoldersPastTheWatchLimit) {
  if (!CanLowerWatchLimit()) GTEST_SKIP() << "no user namespace to lower the limit in";
  for (const char* folder : {"a", "b", "c", "d", "e"}) {
    fs::create_directories(work_ / (std::string("in/") + folder));
  }
  run_ =
      std::make_unique<BackgroundRun>(std::vector<std::string>{"-i", "in", "-o", "out", "-c", "png",
                                                               "--watch", "--report=report.json"},
                                      work_.path().string(), LowerWatchLimit);
  ASSERT_TRUE(WaitLong(120, [&] { return Output().find("Watching ") != std::string::npos; }))
      << Output() << run_->Errors();
  for (const char* folder : {"a", "b", "c", "d", "e", "new"}) {
    test::WritePatternTarga(work_ / (std::string("in/") + folder + "/x.tga"), 24);
  }
  for (const char* folder : {"a", "b", "c", "d", "e", "new"}) {
    ASSERT_TRUE(WaitConverted(std::string("/in/") + folder + "/x.tga")) << folder << Report();
  }
  EXPECT_EQ(Stop(), 0) << run_->Errors();
  const std::string errors = run_->Errors();
  const size_t warning = errors.find("Warning: the limit of watched folders was reached");
  ASSERT_NE(warning, std::string::npos) << errors;
  EXPECT_EQ(errors.find("Warning: the limit", warning + 1), std::string::npos) << errors;
  EXPECT_EQ(FileLines(Report()).size(), 7u) << Report();  // each once
}

struct RefusalCase {
  const char* name;
  std::vector<std::string> args;
  const char* error;
};

class WatchRefusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(WatchRefusals, StopBeforeAnythingIsConverted) {
  const RefusalCase& c = GetParam();
  TempFolder work;
  test::WritePatternTarga(work / "in/a.tga", 24);
  test::WriteFile(work / "list.txt", (work.path() / "in/a.tga").string() + "\n");
  const test::RunResult result = test::RunRasterkitWithin(60, c.args, work.path().string());
  EXPECT_EQ(result.exitCode, 2) << result.out << result.err;
  EXPECT_NE(result.err.find(c.error), std::string::npos) << result.err;
  EXPECT_FALSE(fs::exists(work / "in/a.bmp"));
}

INSTANTIATE_TEST_SUITE_P(
    Watch, WatchRefusals,
    ::testing::Values(
        RefusalCase{"a_file", {"-i", "in/a.tga", "--watch"}, "Error: --watch needs a folder"},
        RefusalCase{"a_list", {"-i", "list.txt", "--watch"}, "Error: --watch needs a folder"},
        RefusalCase{"shares", {"-i", "in", "--watch", "--shard=1/2"}, "Error: --watch cannot"},
        RefusalCase{"no_interval", {"-i", "in", "--watch-poll=0"}, "Error: Invalid watch-poll"}),
    [](const auto& p) { return std::string(p.param.name); });

// The user service that runs a watch: systemd reads it without a complaint. The program is the
// one built here, where an installed system has it in /usr/bin.
TEST(WatchService, SystemdAcceptsTheUnit) {
  const std::string analyze = "/usr/bin/systemd-analyze";
  if (!fs::exists(analyze)) GTEST_SKIP() << "systemd-analyze is not installed";
  TempFolder work;
  std::string unit =
      test::ReadFile(test::DataPath("../../resources/systemd/rasterkit-watch@.service"));
  const std::string installed = "/usr/bin/rasterkit ";
  const size_t at = unit.find(installed);
  ASSERT_NE(at, std::string::npos) << unit;
  unit.replace(at, installed.size(), test::BinaryPath() + " ");
  test::WriteFile(work / "rasterkit-watch@.service", unit);
  fs::create_directories(work / ".runtime");
  fs::permissions(work / ".runtime", fs::perms::owner_all);
  const test::RunResult result =
      test::RunProgram(analyze, {"verify", "--man=no", work / "rasterkit-watch@textures.service"},
                       work.path().string());
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_EQ(result.err, "");
}

}  // namespace
}  // namespace rk
