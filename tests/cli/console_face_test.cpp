// The built program run end to end in a temporary folder: its lines, exit codes and files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "app/instance_guard.h"
#include "app/version.h"
#include "tests/cli/run_binary.h"
#include "tests/support/test_support.h"

namespace rk {
namespace {

namespace fs = std::filesystem;
using test::RunResult;

// Compares whole lines with ==, so a line that only contains `line` as a part does not match;
// tests that need a prefix use rfind(prefix, 0) == 0 instead.
bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Index of `line` in `lines`, or -1.
long IndexOf(const std::vector<std::string>& lines, const std::string& line) {
  // Callers assert that the result is not negative before they use it as an index or slice bound,
  // since -1 marks a line that never appeared.
  const auto found = std::find(lines.begin(), lines.end(), line);
  // The iterator difference is the zero-based position of the first match, so a later duplicate of
  // the same line is never found.
  return found == lines.end() ? -1 : found - lines.begin();
}

// Each test gets its own fresh work_ folder, and every helper takes paths relative to it, so tests
// never see each other's files; joining the folder with operator/ yields a std::string path that
// the helpers pass on.
class ConsoleFace : public testing::Test {
 protected:
  // A small Targa file at `relative` inside the work folder.
  std::string Tga(const std::string& relative, unsigned bpp = 24) {
    // bpp defaults to 24; tests pass 32 to put inputs of two depths into one folder.
    return test::WritePatternTarga(work_ / relative, bpp);
  }
  std::string Folder(const std::string& relative) {
    // create_directories also makes missing parents and does nothing for a folder that already
    // exists, so the same call serves "in/sub" and repeated calls.
    fs::create_directories(work_ / relative);
    return work_ / relative;
  }
  bool Exists(const std::string& relative) const { return fs::exists(work_ / relative); }
  // Runs the program with the work folder as its current folder, or with the subfolder `sub` when
  // one is given, so relative -i and -o values are resolved from there; that subfolder must
  // already exist.
  RunResult Run(const std::vector<std::string>& args, const std::string& sub = "") {
    return test::RunRasterkit(args, sub.empty() ? work_.folder() : work_ / sub);
  }
  // Files below `relative`, as paths relative to it, sorted.
  std::vector<std::string> FilesIn(const std::string& relative) const {
    // An empty result is how the error tests prove that nothing was written.
    return test::OutputFilesBelow(work_ / relative);
  }

  // The temporary folder that every test writes into and runs the program in.
  test::TempFolder work_;
};

TEST_F(ConsoleFace, HelpPrintsThirtyNineLinesWithTheProgramsOwnName) {
  // Four spellings of help are tried, including --HELP in capitals, and each must succeed with
  // nothing on standard error.
  for (const char* option : {"-h", "-?", "--help", "--HELP"}) {
    const RunResult r = Run({option});
    EXPECT_EQ(r.exitCode, 0) << option;
    EXPECT_EQ(r.err, "") << option;
    const auto lines = r.outLines();
    ASSERT_EQ(lines.size(), 39u) << option;
    // The first line is a single space, not an empty line.
    EXPECT_EQ(lines[0], " ");
    EXPECT_EQ(lines[1], "Usage: rasterkit -i <filename> [options]");
    EXPECT_EQ(lines[3], "  rasterkit -i example.tga");
    EXPECT_EQ(lines[8], "  rasterkit -i /tmp/ -o /tmp/converted -c bmp --jpg-quality=95");
    EXPECT_EQ(lines[37], "  -v, --version             Display version information and exit");
    EXPECT_EQ(lines[38],
              "  --strict                  Stop with an error at unknown options and stray words");
    for (const std::string& line : lines) {
      // Only option lines (two spaces then a dash) and their "    ..." continuation lines must be
      // aligned; usage, example and blank lines are skipped. rfind(x, 0) == 0 is a prefix test.
      if (line.rfind("  -", 0) != 0 && line.rfind("    ...", 0) != 0) continue;
      // The length check keeps the reads at index 27 and 28 below in range.
      ASSERT_GT(line.size(), 29u) << line;
      // Example from the version line: "  -v, --version" is 15 characters and 13 spaces pad it to
      // 28, so index 27 is a space and "Display" starts at index 28.
      EXPECT_EQ(line[27], ' ') << line;
      EXPECT_NE(line[28], ' ') << line;  // the description starts at the 29th character
    }
  }
  // Another executable name shows in the usage lines.
  const std::string copy = work_ / "tgaconv";
  // A copy of the binary under another file name checks that the usage lines take the name the
  // program was started as.
  fs::copy_file(test::BinaryPath(), copy);
  const auto lines = test::RunProgram(copy, {"-h"}, work_.folder()).outLines();
  ASSERT_EQ(lines.size(), 39u);
  // The copy is started by its full path, yet only the file name "tgaconv" appears in the usage
  // lines.
  EXPECT_EQ(lines[1], "Usage: tgaconv -i <filename> [options]");
  EXPECT_EQ(lines[6], "  tgaconv -i /tmp/filelist.txt");
}

TEST_F(ConsoleFace, VersionOnlyAsTheFirstParameter) {
  // -V in capitals counts too, and the output is just the number, with no banner.
  for (const char* option : {"-v", "-V", "--version"}) {
    const RunResult r = Run({option});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "2.9\n") << option;
    EXPECT_EQ(r.err, "");
  }
  Tga("x.tga");
  // After -i the same option no longer prints the version: the run converts as usual and shows the
  // full title line first.
  const RunResult r = Run({"-i", "x.tga", "-v"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.outLines().front(), TitleText(kProductName, kVersionNumber));
  EXPECT_TRUE(Contains(r.outLines(), "Files converted: 1 of 1"));
  // With neither -c nor -o, the output format is bmp and the file lands beside its input.
  EXPECT_TRUE(Exists("x.bmp"));  // bmp without -c, next to the input without -o
}

// One row of the error table; `name` becomes the suffix of the test name through the lambda at the
// end of the instantiation.
struct ErrorCase {
  const char* name;
  std::vector<std::string> args;
  const char* line;  // the one line on standard error
};
class ConsoleErrors : public ConsoleFace, public testing::WithParamInterface<ErrorCase> {};
// Every row must fail during checking: one error line, exit code 2, nothing written to "out", and
// the input folder left with only its own file.
TEST_P(ConsoleErrors, PrintOneErrorLineConvertNothingAndExitWithTwo) {
  Tga("in/a.tga");
  Folder("out");
  // The empty Targa feeds the empty_input_file row, and the empty png feeds the
  // watermark_image_empty row.
  test::WriteFile(work_ / "empty.tga", "");
  test::WriteFile(work_ / "nothing.png", "");
  const RunResult r = Run(GetParam().args);
  EXPECT_EQ(r.err, std::string(GetParam().line) + "\n");
  EXPECT_EQ(r.exitCode, 2);
  // Because "out" stays empty for each row, every check must run before any file is converted.
  EXPECT_TRUE(FilesIn("out").empty());
  EXPECT_EQ(FilesIn("in"), std::vector<std::string>{"a.tga"});
  // The error text goes only to standard error, never to standard output.
  EXPECT_EQ(r.out.find("Error"), std::string::npos);
}
// Shared by each row where an option's value is missing, is empty after '=' or starts with a dash,
// or where --input is given as a separate word instead of with '='.
const char* const kParams = "Error: Incorrect number of parameters";
// Notable rows: --width alone fails on the height, which stays zero; an upper-case conversion type
// is rejected although option names match in any case; a Targa file, a folder or an empty file is
// refused as watermark image.
INSTANTIATE_TEST_SUITE_P(
    Lines, ConsoleErrors,
    testing::Values(
        ErrorCase{"short_input_last", {"-i"}, kParams},
        ErrorCase{"short_input_before_option", {"-i", "-o"}, kParams},
        ErrorCase{"long_input_without_equals", {"--input", "in/a.tga"}, kParams},
        ErrorCase{"long_output_dash_value", {"-i", "in/a.tga", "--output=-x"}, kParams},
        ErrorCase{"conversion_last", {"-i", "in/a.tga", "-c"}, kParams},
        ErrorCase{"advanced_without_value", {"-i", "in/a.tga", "--width"}, kParams},
        ErrorCase{"advanced_empty_value", {"-i", "in/a.tga", "--jpg-quality="}, kParams},
        ErrorCase{"advanced_double_dash_value", {"-i", "in/a.tga", "--brightness=--50"}, kParams},
        ErrorCase{"missing_profile",
                  {"-i", "in/a.tga", "--profile=none.ini"},
                  "Error: Invalid profile file"},
        ErrorCase{"upper_case_conversion",
                  {"-i", "in/a.tga", "-o", "out", "-c", "JPG"},
                  "Error: Invalid conversion type"},
        ErrorCase{"jpg_depth",
                  {"-i", "in/a.tga", "-o", "out", "-c", "jpg", "--jpg-bpp=32"},
                  "Error: Invalid jpg-bpp value"},
        ErrorCase{"bmp_depth",
                  {"-i", "in/a.tga", "-o", "out", "--bmp-bpp=2"},
                  "Error: Invalid bmp-bpp value"},
        ErrorCase{"png_depth",
                  {"-i", "in/a.tga", "-o", "out", "-c", "png", "--png-bpp=16"},
                  "Error: Invalid png-bpp value"},
        ErrorCase{"jpg_quality",
                  {"-i", "in/a.tga", "-o", "out", "-c", "jpg", "--jpg-quality=0"},
                  "Error: Invalid jpg-quality value"},
        ErrorCase{"jpg_quality_not_a_number",
                  {"-i", "in/a.tga", "-o", "out", "-c", "jpg", "--jpg-quality=abc"},
                  "Error: Invalid jpg-quality value"},
        ErrorCase{"webp_quality",
                  {"-i", "in/a.tga", "-o", "out", "-c", "webp", "--webp-quality=101"},
                  "Error: Invalid webp-quality value"},
        ErrorCase{"width_alone_leaves_height_zero",
                  {"-i", "in/a.tga", "-o", "out", "--width=800"},
                  "Error: Invalid height value"},
        ErrorCase{"height_alone",
                  {"-i", "in/a.tga", "-o", "out", "--height=8"},
                  "Error: Invalid width value"},
        ErrorCase{"brightness",
                  {"-i", "in/a.tga", "-o", "out", "--brightness=101"},
                  "Error: Invalid brightness value"},
        ErrorCase{"contrast",
                  {"-i", "in/a.tga", "-o", "out", "--contrast=-101"},
                  "Error: Invalid contrast value"},
        ErrorCase{"gamma_zero",
                  {"-i", "in/a.tga", "-o", "out", "--gamma=0"},
                  "Error: Invalid gamma value"},
        ErrorCase{"gamma_nan",
                  {"-i", "in/a.tga", "-o", "out", "--gamma=NaN"},
                  "Error: Invalid gamma value"},
        ErrorCase{"missing_input_file",
                  {"-i", "in/missing.tga", "-o", "out"},
                  "Error: Invalid input file"},
        ErrorCase{
            "empty_input_file", {"-i", "empty.tga", "-o", "out"}, "Error: Invalid input file"},
        ErrorCase{
            "missing_input_folder", {"-i", "nowhere", "-o", "out"}, "Error: Invalid input folder"},
        ErrorCase{"missing_output_folder",
                  {"-i", "in/a.tga", "-o", "out/missing"},
                  "Error: Invalid output folder"},
        ErrorCase{"output_is_a_file",
                  {"-i", "in/a.tga", "-o", "in/a.tga"},
                  "Error: Invalid output folder"},
        ErrorCase{"watermark_image_empty",
                  {"-i", "in/a.tga", "-o", "out", "--wm-image=nothing.png"},
                  "Error: Invalid watermark image"},
        // A picture of a kind the watermark cannot use would leave every output without it.
        ErrorCase{"watermark_image_targa",
                  {"-i", "in/a.tga", "-o", "out", "--wm-image=in/a.tga"},
                  "Error: Invalid watermark image"},
        ErrorCase{"watermark_image_folder",
                  {"-i", "in/a.tga", "-o", "out", "--wm-image=in"},
                  "Error: Invalid watermark image"},
        ErrorCase{"watermark_font",
                  {"-i", "in/a.tga", "-o", "out", "--wm-text=x", "--wm-font=Qqzx Nofont"},
                  "Error: Invalid watermark font"}),
    [](const auto& row) { return std::string(row.param.name); });

// Values are checked only for the format the run writes: a png run accepts invalid jpg and webp
// settings, and --jpg-bpp=0 passes for jpg where the table above rejects 32.
TEST_F(ConsoleFace, ChecksApplyOnlyToTheSettingsTheRunUses) {
  Tga("in/a.tga");
  Folder("out");
  const RunResult png = Run({"-i", "in/a.tga", "-o", "out", "-c", "png", "--jpg-quality=0",
                             "--jpg-bpp=32", "--webp-quality=0"});
  EXPECT_EQ(png.exitCode, 0) << png.err;
  EXPECT_TRUE(Exists("out/a.png"));
  const RunResult jpg = Run({"-i", "in/a.tga", "-o", "out", "-c", "jpg", "--jpg-bpp=0"});
  EXPECT_EQ(jpg.exitCode, 0) << jpg.err;
  EXPECT_TRUE(Exists("out/a.jpg"));
}

TEST_F(ConsoleFace, FolderKeepsItsSubfoldersOrConvertsFlat) {
  Tga("in/a.tga");
  // Three inputs at three depths, one with 32 bits and one with an upper-case .TGA extension, plus
  // a text file that must be skipped.
  Tga("in/sub/b.tga", 32);
  Tga("in/sub/deeper/c.TGA");
  test::WriteFile(work_ / "in/notes.txt", "not an image");
  Folder("kept");
  Folder("flat");
  const RunResult kept = Run({"-i", "in", "-o", "kept", "-c", "png"});
  EXPECT_EQ(kept.exitCode, 0) << kept.err;
  // The count is 3, so notes.txt is not imported and the .TGA file is.
  EXPECT_TRUE(Contains(kept.outLines(), "Import complete, new files added: 3"));
  EXPECT_EQ(FilesIn("kept"), (std::vector<std::string>{"a.png", "sub/b.png", "sub/deeper/c.png"}));
  // --no-subfolders writes every output straight into "flat"; the three base names differ, so no
  // two outputs collide here.
  const RunResult flat = Run({"-i", "in", "-o", "flat", "-c", "png", "--no-subfolders"});
  EXPECT_EQ(flat.exitCode, 0) << flat.err;
  EXPECT_EQ(FilesIn("flat"), (std::vector<std::string>{"a.png", "b.png", "c.png"}));
}

TEST_F(ConsoleFace, ListFilesAreReadWhateverTheLetterCaseOfTheirExtension) {
  Tga("pics/one.tga");
  Tga("pics/two.tga");
  Tga("more/three.tga");
  // The .txt list mixes a relative file, an absolute folder padded with spaces, a blank line and a
  // missing file; the run still exits 0, so blanks are trimmed, blank lines are skipped and the
  // missing entry is dropped without failing the run.
  test::WriteFile(work_ / "list.txt",
                  "pics/one.tga\n  " + (work_ / "more") + "  \n\nmissing.tga\n");
  // The .LST list has an upper-case extension and a CRLF line ending, and its one entry is still
  // read.
  test::WriteFile(work_ / "list.LST", "pics/two.tga\r\n");
  Folder("out1");
  Folder("out2");
  const RunResult txt = Run({"-i", "list.txt", "-o", "out1", "-c", "png"});
  EXPECT_EQ(txt.exitCode, 0) << txt.err;
  // three.png comes from the folder entry, which is expanded to the Targa files inside it.
  EXPECT_EQ(FilesIn("out1"), (std::vector<std::string>{"one.png", "three.png"}));
  const RunResult lst = Run({"-i", "list.LST", "-o", "out2", "-c", "png"});
  EXPECT_EQ(lst.exitCode, 0) << lst.err;
  EXPECT_EQ(FilesIn("out2"), std::vector<std::string>{"two.png"});
}

TEST_F(ConsoleFace, NothingToConvertIsReportedEvenWhenQuiet) {
  Folder("empty");
  test::WriteFile(work_ / "picture.png", "not a targa");
  // Two ways to have nothing to convert: an empty folder, and a single file that is not a Targa.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-i", "empty", "-q"}, {"-i", "picture.png", "-q"}}) {
    const RunResult r = Run(args);
    // Exit code 1 and two lines on standard error, even with -q, which silences only standard
    // output.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.errLines(),
              (std::vector<std::string>{
                  "Conversion stopped",
                  "No input file(s) found. Please, add valid file(s) and try again!"}));
  }
}

TEST_F(ConsoleFace, ACorruptFileFailsAloneAndTheRunExitsWithOne) {
  Tga("in/a.tga");
  // Forty 0x7f bytes make a file with a .tga name that cannot be decoded.
  test::WriteFile(work_ / "in/b.tga", std::string(40, '\x7f'));
  Tga("in/c.tga");
  Folder("out");
  const RunResult r = Run({"-i", "in", "-o", "out", "-c", "png"});
  // One bad file out of three is enough for exit code 1, but the two good files are still written.
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(Contains(r.outLines(), "Files converted: 2 of 3"));
  EXPECT_EQ(FilesIn("out"), (std::vector<std::string>{"a.png", "c.png"}));

  Folder("none");
  test::WriteFile(work_ / "bad/only.tga", std::string(40, '\x7f'));
  // A folder whose only file fails, run under -q without -o or -c.
  const RunResult none = Run({"-i", "bad", "-o", "none", "-q"});
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_EQ(none.out, "");
  // Quiet still names the failed file, with its reason.
  const auto errors = none.errLines();
  ASSERT_EQ(errors.size(), 2u) << none.err;
  // Only the start is compared, "Failed: <absolute path>: refused", so the rest of the reason may
  // carry more detail.
  EXPECT_EQ(errors[0].rfind("Failed: " + work_ / "bad/only.tga" + ": refused", 0), 0u);
  EXPECT_EQ(errors[1], "Conversion stopped");
}

TEST_F(ConsoleFace, QuietSuccessPrintsNothingAtAll) {
  Tga("in/a.tga");
  // -q may come before -i; the order of options does not matter here.
  const RunResult r = Run({"-q", "-i", "in", "-c", "png"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  // Written into the input folder, next to its input.
  EXPECT_EQ(FilesIn("in"), (std::vector<std::string>{"a.png", "a.tga"}));
}

// Standard input of the test run is not a terminal, so -p prints its prompt but does not wait for
// a key; the prompt is printed even under -q.
TEST_F(ConsoleFace, PauseNeverHoldsARunWithoutATerminal) {
  Tga("a.tga");
  const RunResult done = Run({"-p", "-q", "-i", "a.tga"});
  EXPECT_EQ(done.exitCode, 0);
  EXPECT_EQ(done.out, "Press any key to exit.\n");
  // A run stopped by a parameter error prints no prompt at all.
  const RunResult failed = Run({"-p", "-i"});
  EXPECT_EQ(failed.exitCode, 2);
  EXPECT_EQ(failed.out, "");
  EXPECT_EQ(failed.err, "Error: Incorrect number of parameters\n");
}

TEST_F(ConsoleFace, PlainRunPrintsTheBannerAndTheOutcome) {
  Tga("in/a.tga");
  Tga("in/b.tga");
  Tga("in/c.tga");
  const RunResult r = Run({"-i", "in", "-c", "png"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  // The full standard output of a plain run, in order; a blank line separates the three banner
  // lines from the progress lines.
  EXPECT_EQ(r.outLines(),
            (std::vector<std::string>{
                "Brightwell TGA to IMAGE 2.9", "(c) Brightwell Software. All rights reserved.",
                "https://www.brightwell-software.example", "", "Preparing...", "Importing...",
                "Import complete, new files added: 3", "Converting...", "Conversion complete",
                "Files converted: 3 of 3"}));
}

// The settings report is printed after "Preparing..." and before "Importing...", and each file
// then gets a block of lines of its own.
TEST_F(ConsoleFace, DebugReportSitsBetweenPreparingAndImporting) {
  Tga("in/a.tga");
  test::WriteFile(work_ / "in/b.tga", std::string(40, '\x7f'));
  Folder("out");
  const RunResult r = Run({"-d", "-i", "in", "-o", "out", "-c", "png"});
  const auto lines = r.outLines();
  const long preparing = IndexOf(lines, "Preparing...");
  const long importing = IndexOf(lines, "Importing...");
  ASSERT_GE(preparing, 0);
  ASSERT_GT(importing, preparing);
  // The slice excludes both marker lines, so `report` holds just the settings.
  const std::vector<std::string> report(lines.begin() + preparing + 1, lines.begin() + importing);
  // The report shows the input and output as typed ("in", "out"), while the per-file lines below
  // use absolute paths.
  EXPECT_EQ(report, (std::vector<std::string>{"Input: in", "Output: out", "Conversion: png",
                                              "PNG BPP: 0", "PNG Compression: none",
                                              "PNG Interlaced: 0", "Flip Horizontal: 0",
                                              "Flip Vertical: 0", "Greyscale: 0", "Frame: none",
                                              "Watermark: none", "Filename Mask: %filename%.%ext%",
                                              "File Timestamp: current", "Keep Subfolders: 1"}));
  const std::string good = work_ / "in/a.tga";
  const std::string bad = work_ / "in/b.tga";
  const long first = IndexOf(lines, "Processing: " + good);
  ASSERT_GE(first, 0);
  // The line after "Processing:" must start with "File Format: "; only that prefix is fixed.
  EXPECT_EQ(lines[static_cast<size_t>(first) + 1].rfind("File Format: ", 0), 0u);
  EXPECT_EQ(lines[static_cast<size_t>(first) + 2], "[OK] Saving As: " + (work_ / "out/a.png"));
  const long second = IndexOf(lines, "Processing: " + bad);
  ASSERT_GE(second, 0);
  // The undecodable b.tga yields an error line in the debug output and makes the exit code 1.
  EXPECT_TRUE(Contains(lines, "[ERROR] Unable to convert the file!"));
  EXPECT_EQ(r.exitCode, 1);
}

// Each listed line must appear somewhere in the output, in any order.
struct ReportCase {
  const char* name;
  std::vector<std::string> options;
  std::vector<std::string> lines;  // each must be among the debug lines
};
class ReportedValues : public ConsoleFace, public testing::WithParamInterface<ReportCase> {};
// Every case runs with -d and -q, so the debug report is still printed on standard output even
// though -q silences the rest.
TEST_P(ReportedValues, ShowHowOptionValuesWereRead) {
  Tga("a.tga");
  std::vector<std::string> args{"-d", "-q", "-i", "a.tga"};
  args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
  const RunResult r = Run(args);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  for (const std::string& line : GetParam().lines) {
    EXPECT_TRUE(Contains(r.outLines(), line)) << line << "\n" << r.out;
  }
}
// The rows show that a leading $ reads a number as hex ($5A gives 90), letters after the digits
// are dropped, option names match in any case, word values are stored in lower case, a flag's
// value is ignored, a comma works as decimal point in gamma, and quotes around watermark text are
// removed, with text split over two arguments joined by one space.
INSTANTIATE_TEST_SUITE_P(
    Options, ReportedValues,
    testing::Values(
        ReportCase{"hex_quality", {"-c", "jpg", "--jpg-quality=$5A"}, {"JPG Quality: 90"}},
        ReportCase{"trailing_letters", {"-c", "jpg", "--JPG-QUALITY=95abc"}, {"JPG Quality: 95"}},
        ReportCase{"chroma_word",
                   {"-c", "jpg", "--jpg-chroma=medium", "--jpg-save-as=Progressive"},
                   {"JPG Chroma Subsampling: medium", "JPG Save As: progressive"}},
        ReportCase{"png_compression_word",
                   {"-c", "png", "--png-compression=zlib9"},
                   {"PNG Compression: zlib9"}},
        ReportCase{"tiff_compression_word",
                   {"-c", "tiff", "--tiff-compression=deflate"},
                   {"TIFF Compression: deflate", "TIFF Color Mode: rgb"}},
        ReportCase{"flag_ignores_its_value",
                   {"--invert=0"},
                   {"Invert: 1", "Brightness: 0", "Contrast: 0", "Gamma: 1.00"}},
        ReportCase{"gamma_with_comma",
                   {"--gamma=2,2", "--brightness=-50"},
                   {"Gamma: 2.00", "Brightness: -50"}},
        ReportCase{"resize",
                   {"--width=50", "--height=10", "--width-unit=percent"},
                   {"Width: 50 percent", "Height: 10 pixels", "Keep Aspect Ratio: 0",
                    "Image Resize Type: allimages", "Image Resize Algorithm: bicubic"}},
        ReportCase{"rotation",
                   {"--rotation=90", "--rotation-type=advanced"},
                   {"Image Rotation Type: advanced", "Image Rotation: 90",
                    "Image Rotation Back Color: 000000"}},
        ReportCase{
            "frame",
            {"--fr-solid-left=2", "--fr-solid-top-color=FF0000"},
            {"Frame: solid", "Frame left: 2", "Frame top color: FF0000", "Frame opacity: 255"}},
        ReportCase{"custom_timestamp",
                   {"--file-timestamp=custom", "--file-timestamp-custom=86400"},
                   {"File Timestamp: custom", "Custom Timestamp: 86400"}},
        // Past 2038 and up to the end of year 9999, in any of the number forms.
        ReportCase{"custom_timestamp_after_2038",
                   {"--file-timestamp=custom", "--file-timestamp-custom=4102444800"},
                   {"Custom Timestamp: 4102444800"}},
        ReportCase{"custom_timestamp_last",
                   {"--file-timestamp=custom", "--file-timestamp-custom=$3AFFF4417F"},
                   {"Custom Timestamp: 253402300799"}},
        ReportCase{"quoted_watermark_text",
                   {"--wm-text=\"Hello World\""},
                   {"Watermark: text", "Watermark text: Hello World"}},
        ReportCase{"watermark_text_split_by_blank",
                   {"--wm-text=\"Hello", "World\""},
                   {"Watermark text: Hello World"}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(ConsoleFace, ProfileAndCommandLineApplyInTheirOrder) {
  Tga("a.tga");
  // The options sit in a [CLI] section, written in the same --name form as on the command line,
  // with spaces around '='.
  test::WriteFile(work_ / "p.ini",
                  "[CLI]\n--jpg-quality = 60\n--fr-solid-left = 1\n--fr-solid-opacity = 7\n"
                  "--wm-solid-opacity = 33\n");
  // This profile has no [CLI] section, so its quality is not applied and the default of 95 stays.
  test::WriteFile(work_ / "plain.ini", "[Other]\n--jpg-quality = 5\n");
  // Runs a jpg conversion with -d and -q plus the given options, and returns the debug lines to
  // search.
  const auto quality = [&](std::vector<std::string> options) {
    std::vector<std::string> args{"-d", "-q", "-i", "a.tga", "-c", "jpg"};
    args.insert(args.end(), options.begin(), options.end());
    return Run(args).outLines();
  };
  const auto profileLast = quality({"--jpg-quality=80", "--profile=p.ini"});
  // The profile is read where --profile stands: placed last, its 60 replaces the 80 given before
  // it.
  EXPECT_TRUE(Contains(profileLast, "JPG Quality: 60"));
  EXPECT_TRUE(Contains(profileLast, "Frame opacity: 33"));
  // Placed first, the profile's value is replaced by the later 80 on the command line.
  EXPECT_TRUE(Contains(quality({"--profile=p.ini", "--jpg-quality=80"}), "JPG Quality: 80"));
  EXPECT_TRUE(Contains(quality({"--profile=plain.ini"}), "JPG Quality: 95"));
}

TEST_F(ConsoleFace, RelativeFoldersResolveAgainstTheCurrentFolder) {
  Tga("work/in/a.tga");
  Tga("work/in/sub/b.tga");
  Tga("up/c.tga");
  Folder("work/out");
  Folder("work/out2");
  // The program runs inside "work", so "in" and "out" are found there, and subfolders are kept by
  // default.
  const RunResult r = Run({"-i", "in", "-o", "out", "-c", "png"}, "work");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(FilesIn("work/out"), (std::vector<std::string>{"a.png", "sub/b.png"}));
  // Paths that start with ./ resolve the same way.
  const RunResult dot = Run({"-i", "./in/sub", "-o", "./out2", "-c", "png"}, "work");
  EXPECT_EQ(dot.exitCode, 0) << dot.err;
  EXPECT_EQ(FilesIn("work/out2"), std::vector<std::string>{"b.png"});
  // ../ reaches a sibling of the current folder, and input and output may be the same folder when
  // the extension changes.
  const RunResult up = Run({"-i", "../up", "-o", "../up", "-c", "png"}, "work");
  EXPECT_EQ(up.exitCode, 0) << up.err;
  EXPECT_TRUE(Exists("up/c.png"));
}

TEST_F(ConsoleFace, ExistingPathsAreTakenForWhatTheyAre) {
  Tga("photos.2020/a.tga");
  test::WriteFile(work_ / "noextension", "some bytes");
  // A folder whose name contains a dot is still taken as a folder, because it exists as one.
  const RunResult folder = Run({"-i", "photos.2020", "-c", "png"});
  EXPECT_EQ(folder.exitCode, 0) << folder.err;
  EXPECT_TRUE(Exists("photos.2020/a.png"));
  // An existing file with no extension is taken as a file; since it is not a Targa, nothing is
  // converted and the exit code is 1.
  const RunResult file = Run({"-i", "noextension"});
  EXPECT_EQ(file.exitCode, 1);
  EXPECT_TRUE(Contains(file.errLines(), "Conversion stopped"));
}

// Console runs must work while another process holds the window face's lock, and must leave the
// .config folder inside the work folder empty.
TEST_F(ConsoleFace, ConsoleRunsIgnoreTheWindowInstanceLockAndWriteNoUserFolder) {
  // Another copy of the window face holds the lock.
  Folder(".runtime");
  // The lock file is named after the title text the program prints, and sits in .runtime below the
  // work folder.
  const std::string lockPath =
      (work_ / ".runtime/") + TitleText(kProductName, kVersionNumber) + ".lock";
  // O_CREAT makes the file if it is missing, and 0600 gives access to the owner only.
  const int held = ::open(lockPath.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(held, 0);
  // LOCK_NB makes this assertion fail at once, rather than block, if the lock were already taken.
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

  Tga("a.tga");
  EXPECT_EQ(Run({"-v"}).out, "2.9\n");
  // A conversion with -i runs despite the held lock.
  EXPECT_EQ(Run({"-q", "-i", "a.tga"}).exitCode, 0);
  EXPECT_TRUE(Exists("a.bmp"));
  // Without an input the window face would start: a second one ends silently.
  const RunResult window = Run({"-o", "/tmp"});
  // Without -i the window face would start; with the lock held, the run ends at once with exit
  // code 0 and no output.
  EXPECT_EQ(window.exitCode, 0);
  EXPECT_EQ(window.out, "");
  ::close(held);
  // With the lock free the window face starts; without a display it says so and stops.
  const RunResult alone = test::RunProgram("/usr/bin/env",
                                           {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u",
                                            "QT_QPA_PLATFORM", test::BinaryPath(), "-o", "/tmp"},
                                           work_.folder());
  // env has cleared DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM, so the window face finds no
  // display and fails with exit code 2 and one line that starts with "Error: ".
  EXPECT_EQ(alone.exitCode, 2);
  ASSERT_EQ(alone.errLines().size(), 1u) << alone.err;
  EXPECT_EQ(alone.errLines()[0].rfind("Error: ", 0), 0u);

  // fs::is_empty throws if .config does not exist, so the folder must be there, and it must hold
  // nothing after all these runs.
  EXPECT_TRUE(fs::is_empty(work_ / ".config"));
}

}  // namespace
}  // namespace rk
