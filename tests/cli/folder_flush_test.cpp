// The folders that outputs go into are flushed to the disk, and a flush that fails is told:
// watched and broken through a preloaded library that logs the program's flushes and renames and
// fails the flush it is told to with EIO, as a failing disk would.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "tests/cli/run_binary.h"
#include "tests/support/test_support.h"

namespace rk {
namespace {

using test::ScopedEnvironment;

namespace fs = std::filesystem;
using test::RunRasterkit;
using test::TempFolder;

// Preloads the logging library into the runs started while it lives; `fault` is its
// RK_SYNC_FAIL ("<path end>:<n>"), empty for none.
class SyncLog {
 public:
  SyncLog(const fs::path& log, const std::string& fault = "")
      : log_(log), preload_("LD_PRELOAD", RK_SYNC_LOG_LIBRARY), path_("RK_SYNC_LOG", log.c_str()) {
    if (!fault.empty()) fault_.emplace("RK_SYNC_FAIL", fault.c_str());
  }
  std::vector<std::string> Lines() const {
    return fs::exists(log_) ? test::SplitLines(test::ReadFile(log_)) : std::vector<std::string>{};
  }

 private:
  fs::path log_;
  ScopedEnvironment preload_;
  ScopedEnvironment path_;
  std::optional<ScopedEnvironment> fault_;
};

// The folder a "rename <from> <to>" line put its file into, or "" for other lines.
std::string RenamedInto(const std::string& line) {
  if (line.rfind("rename ", 0) != 0) return "";
  const size_t blank = line.find(' ', 7);
  if (blank == std::string::npos) return "";
  return fs::path(line.substr(blank + 1)).parent_path().string();
}

// The index of the first line that `matches`, or lines.size().
template <typename Match>
size_t FirstLine(const std::vector<std::string>& lines, Match matches, size_t from = 0) {
  for (size_t i = from; i < lines.size(); ++i) {
    if (matches(lines[i])) return i;
  }
  return lines.size();
}

// File names of the inputs named by the "Failed: <input>: <reason>" lines of `err`, each line
// also holding `reason`.
std::set<std::string> FailedInputs(const test::RunResult& run, const std::string& reason) {
  std::set<std::string> names;
  for (const std::string& line : run.errLines()) {
    if (line.rfind("Failed: ", 0) != 0) continue;
    EXPECT_NE(line.find(reason), std::string::npos) << line;
    const size_t end = line.find(".tga: ");
    if (end != std::string::npos) names.insert(fs::path(line.substr(8, end + 4 - 8)).filename());
  }
  return names;
}

class FolderFlush : public testing::Test {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer runtime must be the first library loaded";
#endif
  }
};

// A folder flush that fails fails exactly the files whose renames it was to put on the disk:
// they are named on standard error and left out of the count, and the run exits 1. The files
// flushed before it, and after it, stay converted.
TEST_F(FolderFlush, AFailedFlushFailsTheFilesItConcernsAndNoOthers) {
  TempFolder work;
  constexpr int kFiles = 12;
  for (int i = 0; i < kFiles; ++i) {
    test::WritePatternTarga(work.path() / ("in/f" + std::to_string(10 + i) + ".tga"));
  }
  fs::create_directories(work.path() / "out");
  const std::string out = fs::canonical(work.path() / "out").string();
  test::RunResult run;
  std::vector<std::string> lines;
  {
    // Slow saves make the run last a few seconds, so that the folder is flushed several times.
    ScopedEnvironment slow("RASTERKIT_TEST_FAULT_IN_SAVE", "slow");
    const SyncLog log(work.path() / "sync.log", "/out:2");
    run = RunRasterkit({"-i", "in", "-o", "out", "-c", "png", "--jobs=1"}, work.folder());
    lines = log.Lines();
  }

  const size_t first = FirstLine(lines, [&](const std::string& l) { return l == "fsync " + out; });
  const size_t failed =
      FirstLine(lines, [&](const std::string& l) { return l == "fsync-failed " + out; });
  ASSERT_LT(first, failed) << testing::PrintToString(lines);
  ASSERT_LT(failed, lines.size()) << testing::PrintToString(lines);
  std::set<std::string> concerned;
  for (size_t i = first + 1; i < failed; ++i) {
    if (RenamedInto(lines[i]) != out) continue;
    const fs::path output = lines[i].substr(lines[i].rfind(' ') + 1);
    concerned.insert(output.stem().string() + ".tga");
  }
  ASSERT_FALSE(concerned.empty()) << testing::PrintToString(lines);

  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  EXPECT_EQ(FailedInputs(
                run, "the folder " + out + " could not be flushed to the disk: Input/output error"),
            concerned)
      << run.err;
  const std::string count = "Files converted: " + std::to_string(kFiles - concerned.size()) +
                            " of " + std::to_string(kFiles);
  const auto outLines = run.outLines();
  EXPECT_NE(std::find(outLines.begin(), outLines.end(), count), outLines.end()) << run.out;
}

// The files already put in place are flushed while a later file hangs in another helper: the
// flush does not wait for the slowest file.
TEST_F(FolderFlush, FilesInPlaceAreFlushedWhileALaterFileHangs) {
  TempFolder work;
  for (int i = 1; i <= 4; ++i)
    test::WritePatternTarga(work.path() / ("in/f" + std::to_string(i) + ".tga"));
  fs::create_directories(work.path() / "out");
  const std::string out = fs::canonical(work.path() / "out").string();
  const SyncLog log(work.path() / "sync.log");
  std::optional<test::BackgroundRun> run;
  {
    ScopedEnvironment hang("RASTERKIT_TEST_FAULT_IN_SAVE", "hang:f2.tga");
    ScopedEnvironment noLimit("RASTERKIT_FILE_TIMEOUT", "0");
    run.emplace(std::vector<std::string>{"-i", "in", "-o", "out", "-c", "png", "--jobs=2"},
                work.folder());
  }
  const bool flushed = test::WaitUntil([&] {
    const auto lines = log.Lines();
    const size_t renamed = FirstLine(lines, [&](const std::string& l) {
      return RenamedInto(l) == out && l.size() > 7 && l.compare(l.size() - 7, 7, "/f1.png") == 0;
    });
    if (renamed == lines.size()) return false;
    return FirstLine(
               lines, [&](const std::string& l) { return l == "fsync " + out; }, renamed + 1) <
           lines.size();
  });
  EXPECT_TRUE(flushed) << testing::PrintToString(log.Lines());
  EXPECT_FALSE(fs::exists(work.path() / "out/f2.png")) << "the held file was not held";
  run->Signal(SIGTERM);
  EXPECT_EQ(run->Wait(), 143) << run->Errors();
}

// Every folder the run creates for its outputs is flushed in its parent before the first file is
// put in it, so that a power cut cannot take the new folder away with the files flushed in it.
struct NewFolderCase {
  const char* name;
  std::vector<std::string> inputs;   // below the work folder
  std::vector<std::string> options;  // besides -i in -o out -c png
  std::vector<std::string> created;  // below out
};

void PrintTo(const NewFolderCase& c, std::ostream* os) { *os << c.name; }

class NewFolders : public FolderFlush, public testing::WithParamInterface<NewFolderCase> {};

TEST_P(NewFolders, AreFlushedInTheirParentBeforeTheirFirstFile) {
  const auto& c = GetParam();
  TempFolder work;
  for (const std::string& input : c.inputs) test::WritePatternTarga(work.path() / input);
  fs::create_directories(work.path() / "out");
  const std::string out = fs::canonical(work.path() / "out").string();
  std::vector<std::string> args{"-i", "in", "-o", "out", "-c", "png", "-q"};
  args.insert(args.end(), c.options.begin(), c.options.end());
  std::vector<std::string> lines;
  test::RunResult run;
  {
    const SyncLog log(work.path() / "sync.log");
    run = RunRasterkit(args, work.folder());
    lines = log.Lines();
  }
  ASSERT_EQ(run.exitCode, 0) << run.err;

  for (const std::string& created : c.created) {
    const fs::path folder = fs::path(out) / created;
    ASSERT_TRUE(fs::is_directory(folder)) << folder;
    // The first file put in the folder or below it.
    const size_t firstFile = FirstLine(lines, [&](const std::string& l) {
      return (RenamedInto(l) + "/").rfind(folder.string() + "/", 0) == 0;
    });
    ASSERT_LT(firstFile, lines.size()) << created << testing::PrintToString(lines);
    const auto flushed = std::find(lines.begin(), lines.begin() + static_cast<long>(firstFile),
                                   "fsync " + folder.parent_path().string());
    EXPECT_NE(flushed, lines.begin() + static_cast<long>(firstFile))
        << created << ": its first file came before its parent was flushed\n"
        << testing::PrintToString(lines);
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(FolderFlush, NewFolders, testing::Values(
    NewFolderCase{"mask_folders",    {"in/a.tga"}, {"--filename-mask=sub/deeper/%filename%.%ext%"},
                  {"sub", "sub/deeper"}},
    NewFolderCase{"kept_subfolders", {"in/x/b.tga", "in/x/y/a.tga"}, {}, {"x", "x/y"}}),
    [](const testing::TestParamInfo<NewFolderCase>& p) { return std::string(p.param.name); });
// clang-format on

// A new folder that cannot be flushed in its parent fails the file it was made for, and is made
// and flushed anew for the next file.
TEST_F(FolderFlush, ANewFolderThatCannotBeFlushedFailsOnlyItsFile) {
  TempFolder work;
  for (const char* name : {"a", "b", "c"}) {
    test::WritePatternTarga(work.path() / ("in/x/" + std::string(name) + ".tga"));
  }
  fs::create_directories(work.path() / "out");
  test::RunResult run;
  {
    const SyncLog log(work.path() / "sync.log", "/out:1");
    run = RunRasterkit({"-i", "in", "-o", "out", "-c", "png"}, work.folder());
  }
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  EXPECT_EQ(FailedInputs(run, "could not be flushed to the disk: Input/output error"),
            std::set<std::string>{"a.tga"})
      << run.err;
  EXPECT_EQ(test::EntryNames(work.path() / "out/x"), (std::vector<std::string>{"b.png", "c.png"}));
}

// The output record that cannot be flushed leaves the outputs converted, and says so once on
// standard error: a later run may judge those outputs by their time alone.
TEST_F(FolderFlush, AnOutputRecordThatCannotBeFlushedIsToldOnce) {
  TempFolder work;
  test::WritePatternTarga(work.path() / "in/a.tga");
  test::WritePatternTarga(work.path() / "in/b.tga");
  fs::create_directories(work.path() / "out");
  test::RunResult run;
  {
    const SyncLog log(work.path() / "sync.log", "/.rasterkit-outputs:1");
    run = RunRasterkit({"-i", "in", "-o", "out", "-c", "png"}, work.folder());
  }
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const auto err = run.errLines();
  EXPECT_EQ(std::count(err.begin(), err.end(),
                       "Warning: the output record .rasterkit-outputs could not be flushed to the "
                       "disk: Input/output error"),
            1)
      << run.err;
  const auto outLines = run.outLines();
  EXPECT_NE(std::find(outLines.begin(), outLines.end(), "Files converted: 2 of 2"), outLines.end())
      << run.out;
}

}  // namespace
}  // namespace rk
