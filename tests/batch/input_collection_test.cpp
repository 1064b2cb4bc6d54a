/*
 * Tests how input paths reach the conversion queue: AddInputFile's filter and its exact-path
 * duplicate check, RelativeSubfolder, ScanFolder's recursive descent, the folder and list import
 * workers with their progress counts and records of unreadable inputs, AbsolutePath, and
 * ResetProjectState. The code under test works on shared globals (gFileQueue, gInputBaseFolder,
 * gProgress, gJob, gShowAddedFile), so the fixture resets project state and progress before each
 * test and again afterwards. gInputGiven is set by default, which keeps added files from being
 * shown unless a test clears it.
 */
#include "batch/input_collection.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "batch/file_queue.h"
#include "batch/progress_state.h"
#include "engine/conversion_job.h"
#include "tests/support/test_support.h"

namespace rk {
namespace {

namespace fs = std::filesystem;

class InputCollectionTest : public testing::Test {
 protected:
  void SetUp() override {
    // ResetProjectState clears gInputGiven, as the last test shows, so it has to be set after this
    // call, not before.
    ResetProjectState();
    gInputGiven = true;
    ResetProgress();
  }
  void TearDown() override {
    // Tests install lambdas that capture their own locals; clearing the hook keeps a later test
    // from calling into a finished test's stack.
    gShowAddedFile = nullptr;
    ResetProjectState();
  }

  // Creates a file of `size` bytes under the temporary folder and returns its path.
  std::string Make(const std::string& relative, size_t size = 4) {
    const std::string path = root_ / relative;
    test::WriteFile(path, std::string(size, 'x'));
    return path;
  }

  std::vector<std::string> QueuedPaths() const {
    std::vector<std::string> paths;
    for (const QueuedFile& entry : gFileQueue.Entries()) paths.push_back(entry.path);
    return paths;
  }

  test::TempFolder root_;
};

struct AddCase {
  const char* name;
  const char* fileName;
  // Non-negative sizes make a regular file of that many bytes; the negative codes choose which
  // other kind of entry, if any, is created at the path.
  int size;  // -1: nothing on disk, -2: a folder, -3: a named pipe, -4: a link to a device
  bool added;
};

class AddInputFileCases : public InputCollectionTest,
                          public testing::WithParamInterface<AddCase> {};

TEST_P(AddInputFileCases, AcceptsOnlyNonEmptyTargaFiles) {
  const AddCase& c = GetParam();
  std::string path = root_ / c.fileName;
  if (c.size >= 0) Make(c.fileName, static_cast<size_t>(c.size));
  if (c.size == -2) fs::create_directories(path);
  if (c.size == -3) {
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  }
  if (c.size == -4) fs::create_symlink("/dev/zero", path);
  // Checking the queue as well as the return value shows that a refused path leaves no entry
  // behind.
  EXPECT_EQ(AddInputFile(path), c.added);
  EXPECT_EQ(gFileQueue.Contains(path), c.added);
}

// The filter takes only the text after the last dot of the file name, in any letter case, and
// needs at least one byte: "a.tga.bak" and "tga" are refused, "d.tga/readme" is refused because
// the ".tga" belongs to the folder, and a folder, pipe or device is refused whatever its name.
INSTANTIATE_TEST_SUITE_P(
    Refusals, AddInputFileCases,
    testing::Values(AddCase{"tga", "a.tga", 20, true},
                    AddCase{"upper_case_targa_of_one_byte", "B.TARGA", 1, true},
                    AddCase{"mixed_case_extension", "c.Tga", 5, true},
                    AddCase{"zero_bytes", "empty.tga", 0, false},
                    AddCase{"wrong_extension", "photo.png", 20, false},
                    AddCase{"extension_only_before_last_dot", "a.tga.bak", 20, false},
                    AddCase{"no_extension", "tga", 20, false},
                    AddCase{"dot_in_folder_not_file", "d.tga/readme", 20, false},
                    AddCase{"folder_named_like_a_file", "folder.tga", -2, false},
                    AddCase{"missing_with_wrong_extension", "gone.png", -1, false},
                    // Reading either would block or never end.
                    AddCase{"named_pipe", "pipe.tga", -3, false},
                    AddCase{"link_to_a_device", "zero.tga", -4, false}),
    [](const auto& p) { return std::string(p.param.name); });

// A second add of the same path returns false, while a path differing only in case is a new entry;
// the queue keeps the order the paths were added.
TEST_F(InputCollectionTest, KeysAreExactPathsSoLetterCaseMakesADifferentEntry) {
  const std::string lower = Make("a.tga");
  const std::string upper = Make("A.TGA");
  EXPECT_TRUE(AddInputFile(lower));
  EXPECT_FALSE(AddInputFile(lower));
  EXPECT_TRUE(AddInputFile(upper));
  EXPECT_EQ(QueuedPaths(), (std::vector<std::string>{lower, upper}));
}

TEST_F(InputCollectionTest, AddedFilesAreShownOnlyOutsideAConsoleRun) {
  std::vector<std::string> shown;
  gShowAddedFile = [&](const std::string& path) { shown.push_back(path); };
  gInputGiven = false;
  const std::string first = Make("first.tga");
  EXPECT_TRUE(AddInputFile(first));
  EXPECT_FALSE(AddInputFile(first));  // a refused file is not shown
  gInputGiven = true;
  EXPECT_TRUE(AddInputFile(Make("second.tga")));
  EXPECT_EQ(shown, std::vector<std::string>{first});

  gShowAddedFile = nullptr;  // no window
  gInputGiven = false;
  // With no hook set, an add with gInputGiven cleared still succeeds, so a null gShowAddedFile is
  // simply not called.
  EXPECT_TRUE(AddInputFile(Make("third.tga")));
}

struct SubfolderCase {
  const char* name;
  const char* path;
  const char* base;
  const char* want;
};

class RelativeSubfolderCases : public testing::TestWithParam<SubfolderCase> {};

TEST_P(RelativeSubfolderCases, IsTheFolderBelowTheBase) {
  const SubfolderCase& c = GetParam();
  EXPECT_EQ(RelativeSubfolder(c.path, c.base), c.want);
}

// The base must match the start of the path exactly, case included; the result is the folders
// between the base and the file, with a trailing separator, and an empty base, an empty path or a
// base elsewhere in the path gives "".
INSTANTIATE_TEST_SUITE_P(
    Paths, RelativeSubfolderCases,
    testing::Values(SubfolderCase{"two_levels", "/in/a/b/x.tga", "/in/", "a/b/"},
                    SubfolderCase{"directly_in_base", "/in/x.tga", "/in/", ""},
                    SubfolderCase{"empty_base", "/in/a/x.tga", "", ""},
                    SubfolderCase{"empty_path", "", "/in/", ""},
                    SubfolderCase{"outside_base", "/other/a/x.tga", "/in/", ""},
                    SubfolderCase{"letter_case_differs", "/IN/a/x.tga", "/in/", ""},
                    SubfolderCase{"base_name_repeats_deeper", "/in/a/in/b/x.tga", "/in/",
                                  "a/in/b/"},
                    SubfolderCase{"base_inside_path", "/x/in/a/y.tga", "/in/", ""}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(InputCollectionTest, ScanFolderDescendsEverySubfolderAndRecordsItsSubfolder) {
  const std::string top = Make("top.tga");
  const std::string mid = Make("a/mid.tga");
  const std::string deep = Make("a/b/deep.TARGA");
  // An empty Targa file found in a folder is queued, so that it fails with its reason.
  const std::string empty = Make("a/b/empty.tga", 0);
  Make("a/notes.txt");
  fs::create_directory_symlink(root_.path(), root_.path() / "a" / "loop");  // leads back up
  gInputBaseFolder = root_.folder();

  // Four are queued: three non-empty Targa files and the empty one; notes.txt is skipped, and the
  // link back to the root is not followed, or the same files would appear again. The expected
  // order matches the paths' plain text order.
  EXPECT_EQ(ScanFolder(root_.folder()), 4);
  ASSERT_EQ(QueuedPaths(), (std::vector<std::string>{deep, empty, mid, top}));
  EXPECT_EQ(gFileQueue.Entries()[0].subfolder, "a/b/");
  EXPECT_EQ(gFileQueue.Entries()[1].subfolder, "a/b/");
  EXPECT_EQ(gFileQueue.Entries()[2].subfolder, "a/");
  EXPECT_EQ(gFileQueue.Entries()[3].subfolder, "");

  // The same file added by itself, with no base folder, has no subfolder.
  ResetProjectState();
  EXPECT_TRUE(AddInputFile(deep));
  EXPECT_EQ(gFileQueue.Entries()[0].subfolder, "");
}

// Three top-level entries: a/, b.tga and c/. In the first run the hook requests a stop at the
// first file shown, yet all three files in a/ are queued, so currentNumber is 1 and the result
// count goes from 5 to 8. The second run, after ResetProgress, walks all three entries; a/'s files
// are refused as duplicates, so only b.tga and c/4.tga count, giving 2 results and 5 queued files.
TEST_F(InputCollectionTest, FolderImportCountsTopLevelEntriesAndStopsOnlyBetweenThem) {
  Make("a/1.tga");
  Make("a/deep/2.tga");
  Make("a/deep/deeper/3.tga");
  Make("b.tga");
  Make("c/4.tga");
  gInputBaseFolder = root_.folder();
  gProgress.resultCount = 5;  // the import adds to what is there

  // A stop requested during the scan of the first subfolder lets that scan finish.
  gInputGiven = false;
  gShowAddedFile = [](const std::string&) { RequestStop(); };
  FolderImportWorker();
  EXPECT_EQ(gFileQueue.Size(), 3u);
  EXPECT_EQ(PollProgress().currentNumber, 1);
  EXPECT_EQ(ResultCount(), 8);

  gShowAddedFile = nullptr;
  ResetProgress();
  FolderImportWorker();
  EXPECT_EQ(PollProgress().currentNumber, 3);  // a/, b.tga, c/
  EXPECT_EQ(ResultCount(), 2);                 // the files of a/ were queued already
  EXPECT_EQ(gFileQueue.Size(), 5u);
}

struct ListCase {
  const char* name;
  const char* byteOrderMark;
  const char* lineEnd;
};

class ListImportCases : public InputCollectionTest, public testing::WithParamInterface<ListCase> {};

// The list mixes the cases a line can take: a byte order mark, spaces and a tab around paths,
// blank and whitespace-only lines, a missing file, a folder, and a relative path with no final
// line end. Blank lines and the missing file add nothing and do not count toward currentNumber,
// which counts the three lines that led to files; the folder line contributes two files, for four
// results.
TEST_P(ListImportCases, AddsExistingFilesAndScansFolders) {
  const ListCase& c = GetParam();
  const std::string single = Make("list/single.tga");
  const std::string relative = Make("list/rel ative.tga");
  const std::string inFolder = Make("pics/x.tga");
  const std::string inSubfolder = Make("pics/sub/y.tga");
  const std::string e = c.lineEnd;
  const std::string list = root_ / "files.txt";
  test::WriteFile(list, std::string(c.byteOrderMark) + "  " + single + "  " + e + e +  //
                            "   " + e +                                                //
                            root_ / "missing.tga" + e +                                //
                            "\t" + root_ / "pics" + e +                                //
                            "list/rel ative.tga");  // relative, no line end at the end

  const fs::path previous = fs::current_path();
  // The relative line is resolved against the working folder, so it is set to the temporary root
  // and restored right after, leaving later tests unaffected.
  fs::current_path(root_.path());
  ListImportWorker(list);
  fs::current_path(previous);

  EXPECT_EQ(QueuedPaths(), (std::vector<std::string>{single, inSubfolder, inFolder, relative}));
  EXPECT_EQ(PollProgress().currentNumber, 3);  // single, the folder, the relative file
  EXPECT_EQ(ResultCount(), 4);
}

INSTANTIATE_TEST_SUITE_P(Encodings, ListImportCases,
                         testing::Values(ListCase{"bom_crlf", "\xEF\xBB\xBF", "\r\n"},
                                         ListCase{"plain_lf", "", "\n"},
                                         ListCase{"plain_cr", "", "\r"}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(InputCollectionTest, AListThatCannotBeOpenedAddsNothing) {
  // The preset count of 2 staying unchanged shows an unopenable list neither adds results nor
  // resets the count.
  gProgress.resultCount = 2;
  ListImportWorker(root_ / "no-such-list.txt");
  EXPECT_EQ(ResultCount(), 2);
  EXPECT_EQ(gFileQueue.Size(), 0u);
}

TEST_F(InputCollectionTest, AnImportRecordsWhatItCannotReadAndStartsAfresh) {
  Make("a.tga");
  // A link to itself cannot be opened (ELOOP); it is the one recorded unreadable input, while
  // pipe.txt is not a Targa name and is passed over without a record, leaving a.tga as the single
  // result.
  fs::create_symlink("loop.tga", root_.path() / "loop.tga");  // a link to itself
  const std::string pipe = root_ / "pipe.txt";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  gInputBaseFolder = root_.folder();
  FolderImportWorker();
  EXPECT_EQ(ResultCount(), 1);
  ASSERT_EQ(UnreadableInputs().size(), 1u);
  EXPECT_EQ(UnreadableInputs()[0].path, root_ / "loop.tga");
  EXPECT_EQ(UnreadableInputs()[0].reason, std::strerror(ELOOP));

  // A list that is a pipe is refused without waiting for a writer.
  ResetProgress();
  ListImportWorker(pipe);
  EXPECT_EQ(ResultCount(), 0);
  ASSERT_EQ(UnreadableInputs().size(), 1u);
  EXPECT_EQ(UnreadableInputs()[0].path, pipe);
  EXPECT_EQ(UnreadableInputs()[0].reason, "not a regular file");

  ResetProjectState();
  EXPECT_TRUE(UnreadableInputs().empty());
}

TEST_F(InputCollectionTest, AbsolutePathsResolveDotsWithoutLeavingTheFileTheyName) {
  Make("in/a.tga");
  Make("far/a.tga");
  Make("far/x.tga");
  fs::create_directories(root_.path() / "far/deep");
  fs::create_directory_symlink("../far/deep", root_.path() / "in/link");
  fs::create_symlink("a.tga", root_.path() / "in/alias.tga");
  const std::string root = root_.folder();
  struct Case {
    std::string given;
    std::string want;
  };
  // Where the path exists, ".." is resolved on disk, following links in the folders before it;
  // where nothing exists it is resolved by the text alone; a link that is the final name is kept,
  // not replaced by its target.
  const std::vector<Case> cases = {
      {"in/./a.tga", root + "in/a.tga"},  // relative to the current folder
      {root + "in/../in/a.tga", root + "in/a.tga"},
      {root + "in/./", root + "in/"},                  // a folder keeps its separator
      {root + "gone/../x.tga", root + "x.tga"},        // nothing on disk: by the text
      {root + "in/alias.tga", root + "in/alias.tga"},  // a linked file keeps its name
      // ".." behind a link leaves the link's target, as the system takes it.
      {root + "in/link/../x.tga", root + "far/x.tga"},
      {root + "in/link/../a.tga", root + "far/a.tga"},
      {root + "in/link/..", root + "far"},
  };
  const fs::path previous = fs::current_path();
  fs::current_path(root_.path());
  for (const Case& c : cases) EXPECT_EQ(AbsolutePath(c.given), c.want) << c.given;
  fs::current_path(previous);
}

// Besides emptying the queue and clearing the base folder, gInputGiven and the job's paths and
// flags, a reset sets the counter back to 1 and draws a random number between 1 and 99999.
TEST_F(InputCollectionTest, ResetEmptiesTheProjectAndRestartsTheCounter) {
  gInputBaseFolder = root_.folder();
  AddInputFile(Make("a.tga"));
  gJob.inputPath = "x";
  gJob.outputFolder = "/out/";
  gJob.outputExtension = "png";
  gJob.saveFlags = 5;
  gJob.counter = 42;
  ResetProjectState();
  EXPECT_EQ(gFileQueue.Size(), 0u);
  EXPECT_EQ(gInputBaseFolder, "");
  EXPECT_FALSE(gInputGiven);
  EXPECT_EQ(gJob.inputPath, "");
  EXPECT_EQ(gJob.outputFolder, "");
  EXPECT_EQ(gJob.outputExtension, "");
  EXPECT_EQ(gJob.saveFlags, 0);
  EXPECT_EQ(gJob.counter, 1);
  EXPECT_GE(gJob.randomNumber, 1);
  EXPECT_LE(gJob.randomNumber, 99999);
}

}  // namespace
}  // namespace rk
