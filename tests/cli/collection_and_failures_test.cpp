// The built program run end to end on small trees: which files a run collects, and how it names
// what it could not read or convert.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "app/console_output.h"
#include "tests/cli/run_binary.h"
#include "tests/support/test_support.h"

namespace rk {
namespace {

namespace fs = std::filesystem;
using test::RunResult;
using Lines = std::vector<std::string>;

bool Contains(const Lines& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

class CollectionRun : public testing::Test {
 public:
  std::string Tga(const std::string& relative) { return test::WritePatternTarga(work_ / relative); }
  std::string Folder(const std::string& relative) {
    fs::create_directories(work_ / relative);
    return work_ / relative;
  }
  void Link(const std::string& target, const std::string& relative) {
    fs::create_directory_symlink(target, work_ / relative);
  }
  void Write(const std::string& relative, const std::string& text) {
    test::WriteFile(work_ / relative, text);
  }
  // A file the Targa check refuses.
  std::string Bad(const std::string& relative) {
    test::WriteFile(work_ / relative, std::string(40, '\x7f'));
    return work_ / relative;
  }
  RunResult Run(const Lines& args, const std::string& sub = "") {
    return test::RunRasterkit(args, sub.empty() ? work_.folder() : work_ / sub);
  }
  // Files below `relative`, as paths relative to it, sorted.
  Lines FilesIn(const std::string& relative) const {
    return test::OutputFilesBelow(work_ / relative);
  }

  // The report's per-file lines: all but the first, the run record.
  Lines ReportLines(const std::string& relative) const {
    Lines lines = test::SplitLines(test::ReadFile(work_ / relative));
    EXPECT_FALSE(lines.empty());
    if (!lines.empty()) lines.erase(lines.begin());
    return lines;
  }
  const test::TempFolder& Work() const { return work_; }

 protected:
  test::TempFolder work_;
};

// ---------------------------------------------------------------------------------------------
// Every file is collected once: never earlier outputs, never a folder twice through links.

struct ScanCase {
  const char* name;
  std::function<void(CollectionRun&)> make;
  Lines args;
  int runs;  // the same run repeated: earlier outputs must not become inputs
  const char* converted;
  const char* outputFolder;
  Lines outputs;
};

class CollectsEachFileOnce : public CollectionRun, public testing::WithParamInterface<ScanCase> {};

TEST_P(CollectsEachFileOnce, ConvertsEveryFileOnceAndNeverItsOwnOutputs) {
  const ScanCase& c = GetParam();
  c.make(*this);
  for (int run = 1; run <= c.runs; ++run) {
    const RunResult r = Run(c.args);
    EXPECT_EQ(r.exitCode, 0) << "run " << run << "\n" << r.err;
    EXPECT_TRUE(Contains(r.outLines(), c.converted)) << "run " << run << "\n" << r.out;
  }
  EXPECT_EQ(FilesIn(c.outputFolder), c.outputs);
}

INSTANTIATE_TEST_SUITE_P(
    Trees, CollectsEachFileOnce,
    testing::Values(
        ScanCase{"output_folder_inside_the_input",
                 [](CollectionRun& run) {
                   run.Tga("tree/a.tga");
                   run.Tga("tree/b.tga");
                   run.Folder("tree/out");
                 },
                 {"-i", "tree", "-o", "tree/out", "-c", "tga"},
                 3,
                 "Files converted: 2 of 2",
                 "tree/out",
                 {"a.tga", "b.tga"}},
        // Outputs reached under another name, and a folder below the output, stay out too.
        ScanCase{"output_folder_also_reached_through_links",
                 [](CollectionRun& run) {
                   run.Tga("tree/a.tga");
                   run.Tga("tree/sub/b.tga");
                   run.Folder("tree/out/sub");
                   run.Link("out", "tree/view");
                   run.Link("out/sub", "tree/deep");
                 },
                 {"-i", "tree", "-o", "tree/out", "-c", "tga"},
                 3,
                 "Files converted: 2 of 2",
                 "tree/out",
                 {"a.tga", "sub/b.tga"}},
        // Without -o the outputs go next to the inputs, and every subfolder is still searched.
        ScanCase{"output_folder_is_the_input",
                 [](CollectionRun& run) {
                   run.Tga("tree/a.tga");
                   run.Tga("tree/sub/b.tga");
                 },
                 {"-i", "tree", "-c", "png"},
                 2,
                 "Files converted: 2 of 2",
                 "tree",
                 {"a.png", "a.tga", "sub/b.png", "sub/b.tga"}},
        ScanCase{"folders_linked_back_up_and_across",
                 [](CollectionRun& run) {
                   run.Tga("sym/a.tga");
                   run.Tga("sym/A/b.tga");
                   run.Tga("sym/B/c.tga");
                   run.Link("..", "sym/A/up");
                   run.Link("../A", "sym/B/toA");
                   run.Link(".", "sym/B/self");
                   run.Folder("out");
                 },
                 {"-i", "sym", "-o", "out", "-c", "png"},
                 1,
                 "Files converted: 3 of 3",
                 "out",
                 {"A/b.png", "B/c.png", "a.png"}},
        // The folders of one list share the record of what was scanned.
        ScanCase{"listed_folders_that_link_to_each_other",
                 [](CollectionRun& run) {
                   run.Tga("sym/A/b.tga");
                   run.Tga("sym/B/c.tga");
                   run.Link("../A", "sym/B/toA");
                   run.Folder("out");
                   run.Write("list.txt", "sym/A\nsym/B\n");
                 },
                 {"-i", "list.txt", "-o", "out", "-c", "png"},
                 1,
                 "Files converted: 2 of 2",
                 "out",
                 {"b.png", "c.png"}}),
    [](const auto& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------------------------
// What cannot be read is named, and the run ends with 1.

struct UnreadableCase {
  const char* name;
  // Makes the tree under in/ and returns the path the warning names.
  std::function<std::string(CollectionRun&)> make;
  bool asOtherUser;  // root reads every folder: a run as root then goes through nobody
  const char* reason;
};

class NamesWhatItCannotRead : public CollectionRun,
                              public testing::WithParamInterface<UnreadableCase> {};

constexpr size_t kSystemPathLimit = 4096;  // PATH_MAX, terminating zero included
const std::string kStep(250, 'd');

// Nested folders of 250-character names below `top` until the path is longer than the system
// takes, though each name is valid. Returns the first path of the chain the system refuses:
// an entry that cannot be looked at, or a folder (ending with the separator) that cannot be
// opened.
std::string MakeTooLongPath(const std::string& top) {
  const fs::path previous = fs::current_path();
  fs::current_path(top);
  std::string path = top;
  std::string refused;
  while (path.size() <= kSystemPathLimit + 300) {
    fs::create_directory(kStep);
    fs::current_path(kStep);  // relative, so every call stays short
    path += "/" + kStep;
    if (refused.empty() && path.size() >= kSystemPathLimit) refused = path;
    if (refused.empty() && path.size() + 1 >= kSystemPathLimit) refused = path + "/";
  }
  fs::current_path(previous);
  return refused;
}

// Removes what MakeTooLongPath made, step by step, since no full path reaches the bottom.
void RemoveTooLongPath(const std::string& top) {
  const fs::path previous = fs::current_path();
  fs::current_path(top);
  int depth = 0;
  while (fs::is_directory(kStep)) {
    fs::current_path(kStep);
    ++depth;
  }
  for (; depth > 0; --depth) {
    fs::current_path("..");
    fs::remove(kStep);
  }
  fs::current_path(previous);
}

TEST_P(NamesWhatItCannotRead, WarnsOnStandardErrorInTheReportAndExitsWithOne) {
  const UnreadableCase& c = GetParam();
  Tga("in/a.tga");
  const std::string unreadable = c.make(*this);
  const std::string out = Folder("out");
  const Lines args = {"-i", "in", "-o", "out", "-c", "png", "-q", "--report=out/run.jsonl"};
  RunResult r;
  if (c.asOtherUser && ::geteuid() == 0) {
    // The binary and the tree must be reachable by nobody.
    fs::permissions(Work().path(), fs::perms::all);
    fs::permissions(out, fs::perms::all);
    const Lines probe = {"--reuid=nobody", "--regid=nogroup", "--clear-groups", test::BinaryPath(),
                         "-v"};
    if (test::RunProgram("/usr/bin/setpriv", probe, Work().folder()).exitCode != 0) {
      GTEST_SKIP() << "cannot run the program as nobody (setpriv missing or the build folder "
                      "is not reachable by nobody)";
    }
    Lines asNobody = {"--reuid=nobody", "--regid=nogroup", "--clear-groups", test::BinaryPath()};
    asNobody.insert(asNobody.end(), args.begin(), args.end());
    r = test::RunProgram("/usr/bin/setpriv", asNobody, Work().folder());
  } else {
    r = Run(args);
  }
  if (fs::exists(Work() / "in/locked")) fs::permissions(Work() / "in/locked", fs::perms::owner_all);
  if (fs::is_directory(Work() / "in/x")) RemoveTooLongPath(Work() / "in/x");

  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(r.out, "");
  const std::string warning = "Warning: cannot read " + unreadable + ": " + c.reason;
  EXPECT_EQ(r.errLines(), Lines{warning});
  const Lines report = ReportLines("out/run.jsonl");
  ASSERT_EQ(report.size(), 2u);
  EXPECT_EQ(report[0],
            "{\"input\":\"" + unreadable +
                "\",\"output\":null,\"status\":\"unreadable\",\"reason\":\"cannot read " +
                unreadable + ": " + c.reason +
                "\",\"warnings\":[],\"source\":null,\"output_image\":null,"
                "\"milliseconds\":0}");
  EXPECT_TRUE(StartsWith(report[1], "{\"input\":\"" + Work() / "in/a.tga" + "\",\"output\":\"" +
                                        out +
                                        "/a.png\",\"status\":"
                                        "\"converted\""));
  EXPECT_EQ(FilesIn("out"), (Lines{"a.png", "run.jsonl"}));
}

INSTANTIATE_TEST_SUITE_P(Inputs, NamesWhatItCannotRead,
                         testing::Values(UnreadableCase{"folder_without_permission",
                                                        [](CollectionRun& run) {
                                                          run.Tga("in/locked/b.tga");
                                                          const std::string locked =
                                                              run.Folder("in/locked");
                                                          fs::permissions(locked, fs::perms::none);
                                                          return locked + "/";
                                                        },
                                                        true, "Permission denied"},
                                         UnreadableCase{"path_longer_than_the_system_takes",
                                                        [](CollectionRun& run) {
                                                          return MakeTooLongPath(
                                                              run.Folder("in/x"));
                                                        },
                                                        false, "File name too long"}),
                         [](const auto& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------------------------
// Every failed file is named with its reason after the run, whatever else is printed.

struct FailureCase {
  const char* name;
  Lines options;
  bool quiet;
  bool debug;
};

class NamesEveryFailedFile : public CollectionRun,
                             public testing::WithParamInterface<FailureCase> {};

TEST_P(NamesEveryFailedFile, WithItsPathAndReasonOnStandardError) {
  const FailureCase& c = GetParam();
  Tga("in/a.tga");
  const std::string bad = Bad("in/b.tga");
  Tga("in/c.tga");
  Folder("out");
  Lines args = {"-i", "in", "-o", "out", "-c", "png"};
  args.insert(args.end(), c.options.begin(), c.options.end());
  const RunResult r = Run(args);

  EXPECT_EQ(r.exitCode, 1);
  const Lines errors = r.errLines();
  ASSERT_EQ(errors.size(), 1u) << r.err;
  const std::string prefix = "Failed: " + bad + ": ";
  ASSERT_TRUE(StartsWith(errors[0], prefix)) << errors[0];
  const std::string reason = errors[0].substr(prefix.size());
  EXPECT_TRUE(StartsWith(reason, "refused by the Targa check")) << reason;
  EXPECT_EQ(FilesIn("out"), (Lines{"a.png", "c.png"}));

  if (c.quiet) {
    EXPECT_EQ(r.out, "");
  } else {
    EXPECT_TRUE(Contains(r.outLines(), "Files converted: 2 of 3")) << r.out;
  }
  // The debug lines keep their place beside the file's other lines.
  EXPECT_EQ(Contains(r.outLines(), "Reason: " + reason), c.debug);
  EXPECT_EQ(Contains(r.outLines(), "[ERROR] Unable to convert the file!"), c.debug);
}

INSTANTIATE_TEST_SUITE_P(Modes, NamesEveryFailedFile,
                         testing::Values(FailureCase{"plain", {}, false, false},
                                         FailureCase{"quiet", {"-q"}, true, false},
                                         FailureCase{"debug", {"-d"}, false, true}),
                         [](const auto& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------------------------
// A profile or a list that is not a regular file is refused at once, never waited on.

struct NotRegularCase {
  const char* name;
  const char* path;  // under the work folder, made as a named pipe; or an absolute device path
  Lines args;        // "@" stands for the path
  const char* error;
};

class RefusesFilesThatAreNotRegular : public CollectionRun,
                                      public testing::WithParamInterface<NotRegularCase> {};

TEST_P(RefusesFilesThatAreNotRegular, WithAnErrorAndExitCodeTwo) {
  const NotRegularCase& c = GetParam();
  Tga("in/a.tga");
  Folder("out");
  std::string path = c.path;
  if (path.front() != '/') {
    path = work_ / c.path;
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  }
  Lines args = c.args;
  for (std::string& arg : args) {
    if (const size_t at = arg.find('@'); at != std::string::npos) arg.replace(at, 1, path);
  }
  // A run that waits on the pipe is killed after ten seconds and fails here.
  const RunResult r = test::RunRasterkitWithin(10, args, work_.folder());
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.errLines(), Lines{c.error});
  EXPECT_EQ(FilesIn("out"), Lines{});
}

INSTANTIATE_TEST_SUITE_P(
    Files, RefusesFilesThatAreNotRegular,
    testing::Values(NotRegularCase{"profile_pipe",
                                   "profile.ini",
                                   {"-i", "in", "-o", "out", "-q", "--profile=@"},
                                   "Error: Invalid profile file"},
                    NotRegularCase{"profile_device",
                                   "/dev/zero",
                                   {"-i", "in", "-o", "out", "-q", "--profile=@"},
                                   "Error: Invalid profile file"},
                    NotRegularCase{"list_pipe",
                                   "files.txt",
                                   {"-i", "@", "-o", "out", "-q"},
                                   "Error: Invalid input file"},
                    NotRegularCase{"list_pipe_lst",
                                   "files.lst",
                                   {"-i", "@", "-o", "out", "-q"},
                                   "Error: Invalid input file"}),
    [](const auto& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------------------------
// Paths are shown resolved, absolute in the report, and one line each on the terminal.

struct PathCase {
  const char* name;
  Lines args;
  const char* runIn;        // subfolder of the work folder the program runs in
  const char* processing;   // the file as the debug line names it, under the work folder
  const char* savingAs;     // the output as the debug line names it, under the work folder
  const char* reportInput;  // the report's input, under the work folder, JSON-escaped
};

class ShowsPathsResolved : public CollectionRun, public testing::WithParamInterface<PathCase> {};

TEST_P(ShowsPathsResolved, InMessagesAndTheReport) {
  const PathCase& c = GetParam();
  Tga("in/a.tga");
  Tga("in/x\ny.tga");
  Folder("out");
  test::WriteFile(work_ / "in/list.txt", "./../in/a.tga\n");
  Lines args = c.args;
  args.insert(args.end(), {"-c", "png", "-d", "--report=" + work_ / "run.jsonl"});
  const RunResult r = Run(args, c.runIn);
  EXPECT_EQ(r.exitCode, 0) << r.err;

  const Lines out = r.outLines();
  const std::string root = work_.folder();
  EXPECT_TRUE(Contains(out, "Processing: " + root + c.processing)) << r.out;
  EXPECT_TRUE(Contains(out, "[OK] Saving As: " + root + c.savingAs)) << r.out;
  const Lines report = ReportLines("run.jsonl");
  bool found = false;
  for (const std::string& line : report) {
    found = found || StartsWith(line, std::string("{\"input\":\"") + root + c.reportInput + "\"");
  }
  EXPECT_TRUE(found) << test::ReadFile(work_ / "run.jsonl");
  for (const std::string& line : out) EXPECT_NE(line, "y.tga");  // never cut by a raw break
}

INSTANTIATE_TEST_SUITE_P(Inputs, ShowsPathsResolved,
                         testing::Values(PathCase{"folder_with_dots",
                                                  {"-i", "./in/../in", "-o", "out/./"},
                                                  "",
                                                  "in/a.tga",
                                                  "out/a.png",
                                                  "in/a.tga"},
                                         PathCase{"relative_file_from_another_folder",
                                                  {"-i", "../in/./a.tga", "-o", "../out"},
                                                  "out",
                                                  "in/a.tga",
                                                  "out/a.png",
                                                  "in/a.tga"},
                                         PathCase{"relative_list_entry",
                                                  {"-i", "list.txt", "-o", "../out"},
                                                  "in",
                                                  "in/a.tga",
                                                  "out/a.png",
                                                  "in/a.tga"},
                                         PathCase{"line_break_in_a_name",
                                                  {"-i", "in/../in/x\ny.tga", "-o", "out"},
                                                  "",
                                                  "in/x\\ny.tga",
                                                  "out/x\\ny.png",
                                                  "in/x\\ny.tga"}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(CollectionRun, AFailedFileWithALineBreakInItsNameIsNamedOnOneLine) {
  Folder("out");
  const std::string bad = Bad("in/b\nad.tga");
  const RunResult r = Run({"-i", "in", "-o", "out", "-q"});
  EXPECT_EQ(r.exitCode, 1);
  const Lines errors = r.errLines();
  ASSERT_EQ(errors.size(), 2u) << r.err;
  EXPECT_TRUE(StartsWith(errors[0], "Failed: " + work_.folder() + "in/b\\nad.tga: ")) << r.err;
  EXPECT_EQ(errors[1], "Conversion stopped");
}

struct EscapeCase {
  const char* name;
  const char* text;
  const char* shown;
};

class ConsoleEscaping : public testing::TestWithParam<EscapeCase> {};

TEST_P(ConsoleEscaping, KeepsEveryMessageOnOneLine) {
  EXPECT_EQ(EscapeControlCharacters(GetParam().text), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ConsoleEscaping,
    testing::Values(EscapeCase{"line_break", "/in/x\ny.tga", "/in/x\\ny.tga"},
                    EscapeCase{"carriage_return_and_tab", "a\rb\tc", "a\\rb\\tc"},
                    // A terminal escape sequence in a name cannot reach the terminal.
                    EscapeCase{"escape_and_delete", "\x1b[2J\x7f", "\\x1b[2J\\x7f"},
                    EscapeCase{"utf8_and_backslash_unchanged", "/in/\xC3\xA9t\xC3\xA9\\a.tga",
                               "/in/\xC3\xA9t\xC3\xA9\\a.tga"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace rk
