// Runs under the system's limits and rules of ownership: a limit of processes or of open files
// makes a run use fewer helpers or threads, never abort; a file the run replaces keeps its mode
// and owner.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/cli/run_binary.h"
#include "tests/support/test_files.h"

namespace rk {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;
using test::RunResult;
using test::TempFolder;

constexpr int kFiles = 16;

bool Contains(const std::vector<std::string>& lines, const std::string& wanted) {
  return std::find(lines.begin(), lines.end(), wanted) != lines.end();
}

size_t CountPngs(const fs::path& folder) {
  size_t count = 0;
  for (const std::string& name : test::EntryNames(folder)) {
    if (name.size() > 4 && name.substr(name.size() - 4) == ".png") ++count;
  }
  return count;
}

// A folder of kFiles small Targa files and an empty output folder, both open to every user.
struct Batch {
  TempFolder work;
  fs::path in = work.path() / "in";
  fs::path out = work.path() / "out";
  Batch() {
    for (int i = 0; i < kFiles; ++i) {
      // Appended in steps: GCC 12's -Wrestrict misreads "f" + number + ".tga" at -O3.
      std::string name = "f";
      name += std::to_string(i);
      name += ".tga";
      test::WritePatternTarga((in / name).string());
    }
    fs::create_directories(out);
    for (const fs::path& folder : {work.path(), in, out}) {
      fs::permissions(folder, fs::perms::all);
    }
  }
};

// Runs the built program under the shell command `limit` (a `ulimit`), as `user` when given
// (root may exceed a limit of processes; nobody else may).
RunResult RunLimited(const std::string& limit, const std::string& user, const Args& args,
                     const std::string& folder) {
  Args command{"-c", limit + " && exec \"$0\" \"$@\"", test::BinaryPath()};
  command.insert(command.end(), args.begin(), args.end());
  if (user.empty()) return test::RunProgram("/bin/bash", command, folder);
  Args asUser{"--reuid=" + user, "--regid=" + user, "--clear-groups", "/bin/bash"};
  asUser.insert(asUser.end(), command.begin(), command.end());
  return test::RunProgram("/usr/bin/setpriv", asUser, folder);
}

// Whether this process may run the program as another user.
bool MaySwitchUser() { return ::geteuid() == 0 && ::access("/usr/bin/setpriv", X_OK) == 0; }

struct ProcessLimitCase {
  const char* name;
  int processes;  // ulimit -u
  int jobs;
  // A user id that no other process of the machine runs as, so that a limit of processes counts
  // only the run under test: each case has its own, as the cases may run at the same time.
  const char* loneUser;
};

void PrintTo(const ProcessLimitCase& c, std::ostream* out) { *out << c.name; }

class ProcessLimit : public testing::TestWithParam<ProcessLimitCase> {};

// Fewer processes and threads than the run would like: helpers that cannot be started leave
// the work to the others, threads that cannot be made leave it to the calling thread, and every
// file is converted.
TEST_P(ProcessLimit, ConvertsEveryFileWithWhatTheSystemGives) {
  if (!MaySwitchUser()) GTEST_SKIP() << "a limit of processes needs root and setpriv";
  const ProcessLimitCase& c = GetParam();
  Batch batch;
  const RunResult r =
      RunLimited("ulimit -u " + std::to_string(c.processes), c.loneUser,
                 {"-i", "in", "-o", "out", "-c", "png", "-q", "--jobs=" + std::to_string(c.jobs)},
                 batch.work.path().string());
  if (r.err.rfind("setpriv:", 0) == 0) GTEST_SKIP() << "setpriv refused: " << r.err;
  EXPECT_EQ(r.err.find("terminate called"), std::string::npos) << r.err;
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(CountPngs(batch.out), static_cast<size_t>(kFiles)) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Limits, ProcessLimit,
                         testing::Values(ProcessLimitCase{"EightForFourJobs", 8, 4, "64997"},
                                         ProcessLimitCase{"ThreeForFourJobs", 3, 4, "64996"},
                                         ProcessLimitCase{"TwoForOneJob", 2, 1, "64995"}),
                         [](const auto& p) { return std::string(p.param.name); });

// Few open files: the pool is sized to the descriptors there are, says so with -d, and every
// file is converted.
TEST(OpenFileLimit, SizesThePoolToTheDescriptorsAndConvertsEveryFile) {
  for (const int jobs : {8, 4}) {
    SCOPED_TRACE(jobs);
    Batch batch;
    const RunResult r =
        RunLimited("ulimit -n 20", "",
                   {"-i", "in", "-o", "out", "-c", "png", "-d", "--jobs=" + std::to_string(jobs)},
                   batch.work.path().string());
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(CountPngs(batch.out), static_cast<size_t>(kFiles)) << r.out << r.err;
    EXPECT_TRUE(Contains(r.outLines(), "Jobs: 1 (the open-file limit of 20 leaves room for 1)"))
        << r.out;
  }
}

TEST(OpenFileLimit, AWideLimitLeavesTheJobsAsked) {
  Batch batch;
  // A small per-file limit, so that the memory does not lower the helpers asked for.
  const test::ScopedEnvironment limit("RASTERKIT_MEMORY_LIMIT_MB", "256");
  const RunResult r =
      RunLimited("ulimit -n 4096", "", {"-i", "in", "-o", "out", "-c", "png", "-d", "--jobs=3"},
                 batch.work.path().string());
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(Contains(r.outLines(), "Jobs: 3")) << r.out;
}

mode_t ModeOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// The report and an output that a run replaces keep their modes (and, run by root, their
// owner); a new output gets the usual mode of a new file.
TEST(ReplacedFiles, KeepTheirModeAndOwner) {
  Batch batch;
  const fs::path report = batch.work.path() / "report.json";
  const fs::path kept = batch.out / "f0.png";
  test::WriteFile(report.string(), "older\n");
  test::WriteFile(kept.string(), "older");
  ASSERT_EQ(::chmod(report.c_str(), 0600), 0);
  ASSERT_EQ(::chmod(kept.c_str(), 0640), 0);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(report.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown(kept.c_str(), 65534, 65534), 0);
  }
  const RunResult r =
      test::RunRasterkit({"-i", "in", "-o", "out", "-c", "png", "-q", "--report=report.json"},
                         batch.work.path().string());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(test::ReadFile(report.string()), "older\n");
  EXPECT_NE(test::ReadFile(kept.string()), "older");
  EXPECT_EQ(ModeOf(report), 0600u);
  EXPECT_EQ(ModeOf(kept), 0640u);
  if (root) {
    struct stat info {};
    ASSERT_EQ(::stat(report.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534u);
    ASSERT_EQ(::stat(kept.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534u);
  }
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(ModeOf(batch.out / "f1.png"), 0666 & ~mask);
}

// A read-only report is not replaced by someone who may not write it: the run is refused
// before it converts anything, and the file stays as it was.
TEST(ReplacedFiles, AReadOnlyReportIsLeftAsItWas) {
  Batch batch;
  const fs::path report = batch.work.path() / "report.json";
  test::WriteFile(report.string(), "older\n");
  ASSERT_EQ(::chmod(report.c_str(), 0444), 0);
  const Args args{"-i", "in", "-o", "out", "-c", "png", "-q", "--report=report.json"};
  RunResult r;
  if (::geteuid() != 0) {
    r = test::RunRasterkit(args, batch.work.path().string());
  } else {
    if (!MaySwitchUser()) GTEST_SKIP() << "root may write any file; setpriv is missing";
    ASSERT_EQ(::chown(report.c_str(), 65534, 65534), 0);
    r = RunLimited("true", "65534", args, batch.work.path().string());
    if (r.err.rfind("setpriv:", 0) == 0) GTEST_SKIP() << "setpriv refused: " << r.err;
  }
  EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
  EXPECT_TRUE(Contains(r.errLines(), "Error: Invalid report file")) << r.err;
  EXPECT_EQ(CountPngs(batch.out), 0u);
  EXPECT_TRUE(test::ReadFile(report.string()) == "older\n");
  EXPECT_EQ(ModeOf(report), 0444u);
}

}  // namespace
}  // namespace rk
