// The per-file report (--report) and the pre-flight plan (--dry-run): the JSON they write, the
// lines they print, their exit codes, and that a plan writes nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/run_report.h"
#include "batch/input_collection.h"
#include "settings/app_settings.h"
#include "tests/cli/run_binary.h"
#include "tests/support/test_support.h"

namespace rk {
namespace {

namespace fs = std::filesystem;
using test::RunResult;
using Lines = std::vector<std::string>;

// ---- JSON text ----

struct EscapeCase {
  // Used by the lambda at the end of the instantiation to name each generated test.
  const char* name;
  std::string text;
  std::string json;
};

// Each EscapeCase row becomes one test.
class JsonEscaping : public testing::TestWithParam<EscapeCase> {};

TEST_P(JsonEscaping, KeepsEveryLineValidJson) {
  EXPECT_EQ(JsonString(GetParam().text), GetParam().json);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Report, JsonEscaping, testing::Values(
    EscapeCase{"Plain",         "/in/a b.tga",                   "\"/in/a b.tga\""},
    EscapeCase{"Empty",         "",                              "\"\""},
    EscapeCase{"QuoteBackslash", "a\"b\\c",                      "\"a\\\"b\\\\c\""},
    EscapeCase{"NamedControls", "\b\f\n\r\t",                    "\"\\b\\f\\n\\r\\t\""},
    EscapeCase{"OtherControls", std::string("\x01\x1f\x00x", 4), "\"\\u0001\\u001f\\u0000x\""},
    EscapeCase{"DeleteKept",    "\x7f",                          "\"\x7f\""},
    EscapeCase{"Utf8Passed",    "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
                                "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
    EscapeCase{"StrayByte",     "a\x80z",                        "\"a\xEF\xBF\xBDz\""},
    EscapeCase{"Overlong",      "\xC0\xAF",                      "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
    EscapeCase{"Surrogate",     "\xED\xA0\x80",                  "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
    EscapeCase{"AboveUnicode",  "\xF4\x90\x80\x80",
                                "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
    EscapeCase{"CutAtTheEnd",   "x\xE2\x82",                     "\"x\xEF\xBF\xBD\xEF\xBF\xBD\""}),
    [](const testing::TestParamInfo<EscapeCase>& row) { return std::string(row.param.name); });
// clang-format on

TEST(ReportLine, NamesEveryFieldAndUsesNullForWhatIsUnknown) {
  // Fields left unset come out as null and the warnings as an empty array. Every key is written in
  // a fixed order, so each report line has the same shape.
  FileOutcome failed;
  failed.inputPath = "/in/b.tga";
  failed.reason = "refused by the Targa check: zero width or height";
  failed.milliseconds = 3;
  EXPECT_EQ(OutcomeJson(failed),
            "{\"input\":\"/in/b.tga\",\"output\":null,\"status\":\"failed\","
            "\"reason\":\"refused by the Targa check: zero width or height\",\"warnings\":[],"
            "\"source\":null,\"output_image\":null,\"milliseconds\":3}");

  // Setting converted picks the "converted" status. The two sizes become nested objects, and the
  // reason becomes null.
  FileOutcome converted;
  converted.inputPath = "/in/a.tga";
  converted.outputPath = "/out/a.jpg";
  converted.converted = true;
  converted.sourceWidth = 64;
  converted.sourceHeight = 40;
  converted.sourceDepth = 32;
  converted.outputWidth = 32;
  converted.outputHeight = 20;
  converted.outputDepth = 24;
  converted.warnings = {"one", "two"};
  converted.milliseconds = 12;
  EXPECT_EQ(OutcomeJson(converted),
            "{\"input\":\"/in/a.tga\",\"output\":\"/out/a.jpg\",\"status\":\"converted\","
            "\"reason\":null,\"warnings\":[\"one\",\"two\"],"
            "\"source\":{\"width\":64,\"height\":40,\"depth\":32},"
            "\"output_image\":{\"width\":32,\"height\":20,\"depth\":24},\"milliseconds\":12}");
}

// ---- Reading the options ----

TEST(ReportAndPlanOptions, AreReadFromTheCommandLine) {
  // An empty error means the parameters were accepted. The report and dryRun fields are what
  // ReadParameters left in the flags.
  struct Case {
    Parameters params;
    std::string error;
    std::string report;
    bool dryRun;
  };
  // clang-format off
  const Case kCases[] = {
      {{"-i", "a.tga", "--report=r.jsonl"},                 "", "r.jsonl",        false},
      {{"-i", "a.tga", "--REPORT=\"my", "report.jsonl\""},   "", "my report.jsonl", false},
      {{"-i", "a.tga", "--dry-run"},                        "", "",               true},
      {{"-i", "a.tga", "--report"},        "Incorrect number of parameters", "", false},
      {{"-i", "a.tga", "--report="},       "Incorrect number of parameters", "", false},
      {{"-i", "a.tga", "--report=\"\""},   "Incorrect number of parameters", "", false},
  };
  // clang-format on
  for (const Case& c : kCases) {
    // Labels any failure with the case's last parameter, the one under test.
    SCOPED_TRACE(c.params.back());
    // Each case starts from reset state and default settings, so options read by one case cannot
    // leak into the next.
    ResetProjectState();
    SetDefaultSettings(gSettings, true);
    FrontEndFlags flags;
    // The second case shows that the option name is read without regard to case. It also shows
    // that a quoted value split over two parameters is joined with a space. A missing value, an
    // empty value and a quoted empty value all fail the same way.
    EXPECT_EQ(ReadParameters(c.params, flags), c.error);
    EXPECT_EQ(flags.reportPath, c.report);
    EXPECT_EQ(flags.dryRun, c.dryRun);
  }
}

// ---- The built program ----

class ReportAndPlan : public testing::Test {
 protected:
  // The pattern image is 64 x 40 pixels, the size the expected report lines and file names below
  // rely on.
  std::string Tga(const std::string& relative, unsigned bpp = 24) {
    return test::WritePatternTarga(work_ / relative, bpp);
  }
  // A true-colour header for 64 x 64 pixels followed by far too few pixel bytes.
  std::string Truncated(const std::string& relative) {
    // Five bytes follow the header, far fewer than the 64 * 64 * 3 = 12288 pixel bytes the header
    // promises. The Targa check therefore refuses the file as shorter than its image size.
    const char header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 64, 0, 64, 0, 24, 0};
    test::WriteFile(work_ / relative, std::string(header, sizeof header) + "short");
    return work_ / relative;
  }
  // The copied file is refused with the RLE overrun reason the tests below expect.
  std::string Hostile(const std::string& relative) {
    const std::string path = work_ / relative;
    fs::copy_file(test::DataPath("tga-hostile/rle16_pad_overflow.tga"), path);
    return path;
  }
  // Creates every missing level and returns the full path, for building expected output names.
  std::string Folder(const std::string& relative) {
    fs::create_directories(work_ / relative);
    return work_ / relative;
  }
  // The work folder is where the relative "in" and "out" resolve. The expected outputs and the run
  // record both name paths under it.
  RunResult Run(const std::vector<std::string>& args) {
    return test::RunRasterkit(args, work_.folder());
  }
  // Everything below `relative` (files and folders), relative to it, sorted; without the
  // runtime and configuration folders that every run of the program gets.
  Lines EntriesIn(const std::string& relative) const {
    Lines entries;
    const fs::path root = work_ / relative;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      const std::string name = fs::relative(entry.path(), root).string();
      // rfind with position 0 is a starts-with test. It also skips everything beneath those
      // folders, since their relative names share the prefix.
      if (name.rfind(".runtime", 0) == 0 || name.rfind(".config", 0) == 0) continue;
      entries.push_back(name);
    }
    // Directory iteration order is unspecified, so sorting makes the list comparable.
    std::sort(entries.begin(), entries.end());
    return entries;
  }
  // The report's per-file lines (all but the first, the run record) with the timings made
  // comparable.
  Lines ReportLines(const std::string& relative) const {
    Lines lines = test::SplitLines(test::ReadFile(work_ / relative));
    EXPECT_FALSE(lines.empty());
    // Returning early keeps lines[0] from being read on an empty vector.
    if (lines.empty()) return lines;
    EXPECT_EQ(lines[0].rfind("{\"record\":\"run\",", 0), 0u) << lines[0];
    lines.erase(lines.begin());
    for (std::string& line : lines) {
      // Timings differ between runs, so the number is replaced by N. The regex is anchored at the
      // end of the line, where the field always sits.
      line = std::regex_replace(line, std::regex("\"milliseconds\":[0-9]+\\}$"),
                                "\"milliseconds\":N}");
    }
    // Files may finish in any order, so lines are sorted before they are compared.
    std::sort(lines.begin(), lines.end());
    return lines;
  }

  // Each test gets its own fresh folder.
  test::TempFolder work_;
};

// The report gives the depth the file holds: a colour-mapped picture is stored in a jpg as
// 24-bit colour, a grey one as 8-bit grey.
TEST_F(ReportAndPlan, ReportGivesTheDepthTheJpgHolds) {
  Folder("in");
  Folder("out");
  // Two external samples: one colour-mapped, one grey.
  for (const char* name :
       {"ftrvxmtrx-tga/rgb24_top_left_colormap.tga", "ftrvxmtrx-tga/monochrome8_bottom_left.tga"}) {
    fs::copy_file(test::DataPath(std::string("tga-external/") + name),
                  work_ / ("in/" + fs::path(name).filename().string()));
  }
  const RunResult r = Run({"-i", "in", "-o", "out", "-c", "jpg", "-q", "--report=run.jsonl"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string report = test::ReadFile(work_ / "run.jsonl");
  // Finds the line of the named input, then the output_image object after it, then the digits up
  // to the object's closing brace.
  const auto depthOf = [&report](const std::string& name) {
    const size_t line = report.find(name + ".tga\"");
    const size_t at = report.find("\"output_image\":{", line);
    const size_t depth = report.find("\"depth\":", at);
    // The 8 skips the length of "\"depth\":".
    return report.substr(depth + 8, report.find('}', depth) - depth - 8);
  };
  EXPECT_EQ(depthOf("rgb24_top_left_colormap"), "24") << report;
  EXPECT_EQ(depthOf("monochrome8_bottom_left"), "8") << report;
}

TEST_F(ReportAndPlan, ReportHasALinePerFileWithStatusReasonSizesAndWarnings) {
  // The quote and backslash in the name test escaping inside paths, both in the input and in the
  // derived output name.
  const std::string good = Tga("in/a \"quoted\" \\ name.tga", 32);
  const std::string corrupt = Truncated("in/b.tga");
  const std::string hostile = Hostile("in/c.tga");
  const std::string out = Folder("out");
  const RunResult r = Run({"-i", "in", "-o", "out", "-c", "jpg", "-q", "--report=run.jsonl"});
  // Exit code 1 here comes with two of the three files failing.
  EXPECT_EQ(r.exitCode, 1) << r.err;

  // work_.folder() ends with a slash, since "in/" is appended to it directly.
  const std::string goodJson = "\"" + work_.folder() + "in/a \\\"quoted\\\" \\\\ name.tga\"";
  const Lines want = {
      "{\"input\":" + goodJson + ",\"output\":\"" + out +
          "/a \\\"quoted\\\" \\\\ name.jpg\",\"status\":\"converted\",\"reason\":null,"
          "\"warnings\":[\"alpha channel flattened onto white (jpg has no alpha)\","
          "\"depth reduced from 32 to 24 bits\"],"
          "\"source\":{\"width\":64,\"height\":40,\"depth\":32},"
          "\"output_image\":{\"width\":64,\"height\":40,\"depth\":24},\"milliseconds\":N}",
      "{\"input\":\"" + corrupt +
          "\",\"output\":null,\"status\":\"failed\","
          "\"reason\":\"refused by the Targa check: pixel data is shorter than the image size\","
          "\"warnings\":[],\"source\":null,\"output_image\":null,\"milliseconds\":N}",
      "{\"input\":\"" + hostile +
          "\",\"output\":null,\"status\":\"failed\","
          "\"reason\":\"refused by the Targa check: RLE packet runs past the end of the image\","
          "\"warnings\":[],\"source\":null,\"output_image\":null,\"milliseconds\":N}",
  };
  // Sorted so it matches ReportLines, which sorts the report's lines.
  Lines sorted = want;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(ReportLines("run.jsonl"), sorted);
  // Written under a temporary name and renamed: nothing else is left next to it.
  EXPECT_EQ(EntriesIn(""),
            (Lines{"in", "in/a \"quoted\" \\ name.tga", "in/b.tga", "in/c.tga", "out",
                   "out/.rasterkit-outputs", "out/a \"quoted\" \\ name.jpg", "run.jsonl"}));
}

// With -d, the two warnings follow the saving line and the reason follows the error line.
TEST_F(ReportAndPlan, DebugOutputTellsTheReasonAndTheWarningsOfEachFile) {
  const std::string good = Tga("in/a.tga", 32);
  const std::string corrupt = Truncated("in/b.tga");
  Folder("out");
  const RunResult r = Run({"-i", "in", "-o", "out", "-c", "jpg", "-d"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  const Lines lines = r.outLines();
  const auto saved =
      std::find(lines.begin(), lines.end(), "[OK] Saving As: " + (work_ / "out/a.jpg"));
  ASSERT_NE(saved, lines.end()) << r.out;
  EXPECT_EQ(Lines(saved + 1, saved + 3),
            (Lines{"Warning: alpha channel flattened onto white (jpg has no alpha)",
                   "Warning: depth reduced from 32 to 24 bits"}));
  const auto failed = std::find(lines.begin(), lines.end(), "[ERROR] Unable to convert the file!");
  ASSERT_NE(failed, lines.end()) << r.out;
  // Checked so that failed[1] is only read when it exists.
  ASSERT_NE(failed + 1, lines.end());
  EXPECT_EQ(failed[1],
            "Reason: refused by the Targa check: pixel data is shorter than the image size");
}

// Nothing found gives exit 1. The earlier report is replaced by one holding only the run record,
// which ReportLines strips, leaving no lines.
TEST_F(ReportAndPlan, ReportReplacesAnEarlierOneAndListsNothingWhenNothingWasFound) {
  Folder("empty");
  test::WriteFile(work_ / "run.jsonl", "earlier report\n");
  const RunResult r = Run({"-i", "empty", "-q", "--report=run.jsonl"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(ReportLines("run.jsonl"), Lines{});
}

// The first line tells which run wrote the report: the program's version, the command line,
// the options in force as profile keys, the share, the host, when it began and ended, and how.
TEST_F(ReportAndPlan, TheFirstLineIsTheRunRecord) {
  // Three files convert and one fails, so the report must hold the run record plus four lines: 5
  // in all.
  Tga("in/a.tga");
  Tga("in/b.tga");
  Tga("in/c.tga");
  Truncated("in/d.tga");
  Folder("out");
  const Lines args = {"-i",
                      "in",
                      "-o",
                      "out",
                      "-c",
                      "png",
                      "-q",
                      "--jpg-quality=80",
                      "--filename-mask=%filename% small.%ext%",
                      "--shard=1/1",
                      "--report=run.jsonl"};
  const RunResult r = Run(args);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  const Lines lines = test::SplitLines(test::ReadFile(work_ / "run.jsonl"));
  ASSERT_EQ(lines.size(), 5u);
  // Only the two option values given appear under options, while the shard is recorded as share
  // and shares. The groups capture: the arguments, input, output, host, start time and end time.
  const std::regex record(
      "\\{\"record\":\"run\",\"program\":\"rasterkit\",\"version\":\"2\\.9[.0-9]*\","
      "\"arguments\":\\[(.*)\\],"
      "\"options\":\\{\"--jpg-quality\":\"80\",\"--filename-mask\":\"%filename% small\\.%ext%\"\\},"
      "\"input\":\"([^\"]*)\",\"output\":\"([^\"]*)\",\"format\":\"png\","
      "\"share\":1,\"shares\":1,\"host\":\"([^\"]+)\",\"pid\":[0-9]+,"
      "\"started\":\"(20[0-9-]{8}T[0-9:]{8}Z)\",\"ended\":\"(20[0-9-]{8}T[0-9:]{8}Z)\","
      "\"exit\":1,\"signal\":null\\}");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(lines[0], match, record)) << lines[0];
  std::string arguments;
  // Quotes each argument and joins them with commas. None of these arguments needs JSON escaping,
  // so plain quoting matches.
  for (const std::string& arg : args) arguments += (arguments.empty() ? "\"" : ",\"") + arg + "\"";
  EXPECT_EQ(match[1].str(), arguments);
  EXPECT_EQ(match[2].str(), work_ / "in/");
  EXPECT_EQ(match[3].str(), work_ / "out/");
  // The buffer is zeroed and one byte held back, so the name stays terminated even if gethostname
  // truncates it.
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  EXPECT_EQ(match[4].str(), host);
  // The times are compared as strings, which works because the fixed-width ISO form sorts in time
  // order.
  EXPECT_LE(match[5].str(), match[6].str());  // ISO times sort as they follow

  // A share names itself.
  const RunResult shared =
      Run({"-i", "in", "-o", "out", "-c", "png", "-q", "--shard=2/3", "--report=shared.jsonl"});
  // Only the second run's report is read; its exit code does not matter here.
  const std::string first = test::SplitLines(test::ReadFile(work_ / "shared.jsonl")).at(0);
  EXPECT_NE(first.find(",\"share\":2,\"shares\":3,"), std::string::npos) << first;
}

// A run killed in a way it cannot catch leaves the run record it wrote when it began: a report
// that says the run never ended, rather than an older report or none.
TEST_F(ReportAndPlan, AKilledRunLeavesARunRecordWithoutAnEnd) {
  // The slow save fault keeps the run busy long enough to be killed mid-way.
  for (int i = 0; i < 4; ++i) Tga("in/f" + std::to_string(i) + ".tga");
  Folder("out");
  test::WriteFile(work_ / "run.jsonl", "an older report\n");
  const test::ScopedEnvironment slow("RASTERKIT_TEST_FAULT_IN_SAVE", "slow");
  test::BackgroundRun run({"-i", "in", "-o", "out", "-c", "png", "-q", "--report=run.jsonl"},
                          work_.folder());
  // The report starting with the run record shows the older report has been replaced and the run
  // has begun.
  ASSERT_TRUE(test::WaitUntil(
      [&] { return test::ReadFile(work_ / "run.jsonl").rfind("{\"record\":\"run\"", 0) == 0; }));
  run.Signal(SIGKILL);
  // 137 is 128 plus SIGKILL's number 9, the usual code for a process ended by that signal.
  EXPECT_EQ(run.Wait(), 137);
  const Lines lines = test::SplitLines(test::ReadFile(work_ / "run.jsonl"));
  // Only the record is present. Its end, exit and signal stay null because the run never got to
  // write them.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(",\"ended\":null,\"exit\":null,\"signal\":null}"), std::string::npos)
      << lines[0];
}

TEST_F(ReportAndPlan, AReportNamedThroughALinkKeepsTheLinkAndWritesWhereItLeads) {
  Tga("in/a.tga");
  Folder("out");
  test::WriteFile(work_ / "real.jsonl", "earlier report\n");
  // A link to a regular file and a link to a device, the two cases where replacing the link itself
  // would go wrong.
  struct {
    const char* name;
    std::string leadsTo;
  } const cases[] = {
      {"to_a_file", work_ / "real.jsonl"},
      // Stands for /dev/stdout: renaming over it would put a plain file in place of the device.
      {"to_a_device", "/dev/null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string link = work_ / (std::string(c.name) + ".jsonl");
    fs::create_symlink(c.leadsTo, link);
    const RunResult r = Run({"-i", "in", "-o", "out", "-c", "png", "-q", "--report=" + link});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // After the run the link is still a link, with the same target.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), c.leadsTo);
  }
  // The report reached real.jsonl through the link and replaced its earlier content with the
  // record and one outcome.
  const Lines lines = ReportLines("real.jsonl");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("\"status\":\"converted\""), std::string::npos) << lines[0];
}

TEST_F(ReportAndPlan, AReportThatCannotBeWrittenStopsTheRunBeforeConverting) {
  Tga("in/a.tga");
  Folder("out");
  Folder("a-folder");
  // A missing parent folder, a folder, and a folder written with a trailing slash are all rejected
  // the same way.
  for (const std::string report : {"missing/run.jsonl", "a-folder", "a-folder/"}) {
    SCOPED_TRACE(report);
    const RunResult r = Run({"-i", "in", "-o", "out", "-q", "--report=" + report});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "Error: Invalid report file\n");
    // An empty output folder shows that the check happens before any file is converted.
    EXPECT_EQ(EntriesIn("out"), Lines{});
  }
}

TEST_F(ReportAndPlan, ACleanPlanPrintsEveryOutputWritesNothingAndExitsWithZero) {
  const std::string a = Tga("in/a.tga");
  // The subfolder in the input is mirrored in the planned output path.
  const std::string b = Tga("in/sub/b.tga", 32);
  const std::string out = Folder("out");
  const RunResult r = Run({"-i", "in", "-o", "out", "-c", "png", "--dry-run", "--report=r.jsonl"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const Lines lines = r.outLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Convert: " + a + " -> " + out + "/a.png"),
            lines.end())
      << r.out;
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Convert: " + b + " -> " + out + "/sub/b.png"),
            lines.end())
      << r.out;
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Plan: 2 to convert, 0 to replace, 0 to skip"),
            lines.end())
      << r.out;
  // Neither an output nor its folder is created, and the report is not written even though it was
  // asked for.
  EXPECT_EQ(EntriesIn("out"), Lines{});  // not even the subfolder
  EXPECT_FALSE(fs::exists(work_ / "r.jsonl"));
  EXPECT_EQ(r.err, "");
}

TEST_F(ReportAndPlan, APlanFlagsConflictsExistingOutputsAndRefusedFilesAndExitsWithOne) {
  const std::string x = Tga("in/x/same.tga");
  const std::string y = Tga("in/y/same.tga");
  const std::string hostile = Hostile("in/z.tga");
  const std::string out = Folder("out");
  test::WriteFile(work_ / "out/z.png", "earlier");

  // --no-subfolders flattens x/same.tga and y/same.tga onto one name. The later one is flagged as
  // a conflict, naming the earlier one.
  const RunResult conflict =
      Run({"-i", "in", "-o", "out", "-c", "png", "--dry-run", "-q", "--no-subfolders"});
  EXPECT_EQ(conflict.exitCode, 1);
  // out/z.png already exists, but its source is refused, so only the refusal is printed.
  EXPECT_EQ(conflict.outLines(),
            (Lines{"Conflict: " + y + " -> " + out + "/same.png (also written by " + x + ")",
                   "Refused: " + hostile + " (RLE packet runs past the end of the image)"}));

  fs::remove(hostile);
  // With subfolders back, x/same.tga maps onto this file, so the plan reports it as existing.
  test::WriteFile(work_ / "out/x/same.png", "earlier");
  const RunResult exists = Run({"-i", "in", "-o", "out", "-c", "png", "--dry-run", "-q"});
  EXPECT_EQ(exists.exitCode, 1);
  EXPECT_EQ(exists.outLines(), Lines{"Exists: " + out + "/x/same.png"});
  // The plan leaves the existing file's content as it was.
  EXPECT_EQ(test::ReadFile(work_ / "out/x/same.png"), "earlier");
  // out/z.png, whose source is gone, is not flagged, and the plan writes nothing.
  EXPECT_EQ(EntriesIn("out"), (Lines{"x", "x/same.png", "z.png"}));
}

TEST_F(ReportAndPlan, APlanNamesFilesFromTheHeaderAsTheConversionDoes) {
  Tga("in/a.tga", 32);
  Folder("out");
  const std::vector<std::string> args = {
      "-i", "in/a.tga", "-o", "out",
      "-c", "jpg",      "-q", "--filename-mask=%filename%-%width%x%height%-%bpp%.%ext%"};
  std::vector<std::string> plan = args;
  plan.push_back("--dry-run");
  // Under -q a clean plan prints nothing.
  const RunResult planned = Run(plan);
  EXPECT_EQ(planned.exitCode, 0) << planned.err;
  EXPECT_EQ(planned.out, "");
  const RunResult converted = Run(args);
  EXPECT_EQ(converted.exitCode, 0) << converted.err;
  // The name uses depth 24 although the source is 32-bit: %bpp% takes the depth of the jpg output,
  // as computed from the header.
  EXPECT_EQ(EntriesIn("out"), (Lines{".rasterkit-outputs", "a-64x40-24.jpg"}));
  // Planned again, the same name now exists.
  const RunResult again = Run(plan);
  // The plan derives the same name the run used, so the file is now found.
  EXPECT_EQ(again.outLines(), Lines{"Exists: " + (work_ / "out/a-64x40-24.jpg")});
}

// The size a rotation gives the output is the size the plan puts in its name: the plan names the
// file the run writes, and finds it there afterwards.
TEST_F(ReportAndPlan, APlanNamesTheSizeTheRotationGives) {
  // A 90 degree turn swaps the 64 x 40 pattern to 40 x 64, the size the mask puts in the name.
  const std::string a = Tga("in/a.tga");
  const std::string out = Folder("out");
  const std::string mask = "--filename-mask=%filename%-%width%x%height%.%ext%";
  const std::vector<std::string> args = {"-i",  "in/a.tga",      "-o", "out", "-c",
                                         "png", "--rotation=90", mask};
  std::vector<std::string> plan = args;
  plan.push_back("--dry-run");
  const RunResult planned = Run(plan);
  EXPECT_EQ(planned.exitCode, 0) << planned.err;
  EXPECT_NE(planned.out.find(a + " -> " + out + "/a-40x64.png\n"), std::string::npos)
      << planned.out;

  std::vector<std::string> quiet = args;
  quiet.push_back("-q");
  const RunResult converted = Run(quiet);
  EXPECT_EQ(converted.exitCode, 0) << converted.err;
  EXPECT_TRUE(fs::exists(work_ / "out/a-40x64.png"));

  quiet.push_back("--dry-run");
  const RunResult again = Run(quiet);
  // An output that already exists makes the plan exit with 1.
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_EQ(again.outLines(), Lines{"Exists: " + out + "/a-40x64.png"});
}

// A plan applies the same checks as a real run: bad options give exit 2 and their error text, and
// finding no input gives exit 1 with nothing printed under -q.
TEST_F(ReportAndPlan, APlanChecksLikeARealRun) {
  Tga("in/a.tga");
  const RunResult badFolder = Run({"-i", "in", "-o", "nowhere", "--dry-run", "-q"});
  EXPECT_EQ(badFolder.exitCode, 2);
  EXPECT_EQ(badFolder.err, "Error: Invalid output folder\n");
  const RunResult badQuality = Run({"-i", "in", "-c", "jpg", "--jpg-quality=0", "--dry-run", "-q"});
  EXPECT_EQ(badQuality.exitCode, 2);
  EXPECT_EQ(badQuality.err, "Error: Invalid jpg-quality value\n");
  Folder("empty");
  const RunResult nothing = Run({"-i", "empty", "--dry-run", "-q"});
  EXPECT_EQ(nothing.exitCode, 1);
  EXPECT_EQ(nothing.out, "");
}

}  // namespace
}  // namespace rk
