// The per-file report (--report) and the pre-flight plan (--dry-run): the JSON they write, the
// lines they print, their exit codes, and that a plan writes nothing.
#include <gtest/gtest.h>

#include <algorithm>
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
  const char* name;
  std::string text;
  std::string json;
};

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
  FileOutcome failed;
  failed.inputPath = "/in/b.tga";
  failed.reason = "refused by the Targa check: zero width or height";
  failed.milliseconds = 3;
  EXPECT_EQ(OutcomeJson(failed),
            "{\"input\":\"/in/b.tga\",\"output\":null,\"status\":\"failed\","
            "\"reason\":\"refused by the Targa check: zero width or height\",\"warnings\":[],"
            "\"source\":null,\"output_image\":null,\"milliseconds\":3}");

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
    SCOPED_TRACE(c.params.back());
    ResetProjectState();
    SetDefaultSettings(gSettings, true);
    FrontEndFlags flags;
    EXPECT_EQ(ReadParameters(c.params, flags), c.error);
    EXPECT_EQ(flags.reportPath, c.report);
    EXPECT_EQ(flags.dryRun, c.dryRun);
  }
}

// ---- The built program ----

class ReportAndPlan : public testing::Test {
 protected:
  std::string Tga(const std::string& relative, unsigned bpp = 24) {
    return test::WritePatternTarga(work_ / relative, bpp);
  }
  // A true-colour header for 64 x 64 pixels followed by far too few pixel bytes.
  std::string Truncated(const std::string& relative) {
    const char header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 64, 0, 64, 0, 24, 0};
    test::WriteFile(work_ / relative, std::string(header, sizeof header) + "short");
    return work_ / relative;
  }
  std::string Hostile(const std::string& relative) {
    const std::string path = work_ / relative;
    fs::copy_file(test::DataPath("tga-hostile/rle16_pad_overflow.tga"), path);
    return path;
  }
  std::string Folder(const std::string& relative) {
    fs::create_directories(work_ / relative);
    return work_ / relative;
  }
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
      if (name.rfind(".runtime", 0) == 0 || name.rfind(".config", 0) == 0) continue;
      entries.push_back(name);
    }
    std::sort(entries.begin(), entries.end());
    return entries;
  }
  // The report's lines with the timings made comparable.
  Lines ReportLines(const std::string& relative) const {
    Lines lines = test::SplitLines(test::ReadFile(work_ / relative));
    for (std::string& line : lines) {
      line = std::regex_replace(line, std::regex("\"milliseconds\":[0-9]+\\}$"),
                                "\"milliseconds\":N}");
    }
    std::sort(lines.begin(), lines.end());
    return lines;
  }

  test::TempFolder work_;
};

// The report gives the depth the file holds: a colour-mapped picture is stored in a jpg as
// 24-bit colour, a grey one as 8-bit grey.
TEST_F(ReportAndPlan, ReportGivesTheDepthTheJpgHolds) {
  Folder("in");
  Folder("out");
  for (const char* name :
       {"ftrvxmtrx-tga/rgb24_top_left_colormap.tga", "ftrvxmtrx-tga/monochrome8_bottom_left.tga"}) {
    fs::copy_file(test::DataPath(std::string("tga-external/") + name),
                  work_ / ("in/" + fs::path(name).filename().string()));
  }
  const RunResult r = Run({"-i", "in", "-o", "out", "-c", "jpg", "-q", "--report=run.jsonl"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string report = test::ReadFile(work_ / "run.jsonl");
  const auto depthOf = [&report](const std::string& name) {
    const size_t line = report.find(name + ".tga\"");
    const size_t at = report.find("\"output_image\":{", line);
    const size_t depth = report.find("\"depth\":", at);
    return report.substr(depth + 8, report.find('}', depth) - depth - 8);
  };
  EXPECT_EQ(depthOf("rgb24_top_left_colormap"), "24") << report;
  EXPECT_EQ(depthOf("monochrome8_bottom_left"), "8") << report;
}

TEST_F(ReportAndPlan, ReportHasALinePerFileWithStatusReasonSizesAndWarnings) {
  const std::string good = Tga("in/a \"quoted\" \\ name.tga", 32);
  const std::string corrupt = Truncated("in/b.tga");
  const std::string hostile = Hostile("in/c.tga");
  const std::string out = Folder("out");
  const RunResult r = Run({"-i", "in", "-o", "out", "-c", "jpg", "-q", "--report=run.jsonl"});
  EXPECT_EQ(r.exitCode, 1) << r.err;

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
  Lines sorted = want;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(ReportLines("run.jsonl"), sorted);
  // Written under a temporary name and renamed: nothing else is left next to it.
  EXPECT_EQ(EntriesIn(""),
            (Lines{"in", "in/a \"quoted\" \\ name.tga", "in/b.tga", "in/c.tga", "out",
                   "out/.rasterkit-outputs", "out/a \"quoted\" \\ name.jpg", "run.jsonl"}));
}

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
  ASSERT_NE(failed + 1, lines.end());
  EXPECT_EQ(failed[1],
            "Reason: refused by the Targa check: pixel data is shorter than the image size");
}

TEST_F(ReportAndPlan, ReportReplacesAnEarlierOneAndListsNothingWhenNothingWasFound) {
  Folder("empty");
  test::WriteFile(work_ / "run.jsonl", "earlier report\n");
  const RunResult r = Run({"-i", "empty", "-q", "--report=run.jsonl"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(test::ReadFile(work_ / "run.jsonl"), "");
}

TEST_F(ReportAndPlan, AReportNamedThroughALinkKeepsTheLinkAndWritesWhereItLeads) {
  Tga("in/a.tga");
  Folder("out");
  test::WriteFile(work_ / "real.jsonl", "earlier report\n");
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
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), c.leadsTo);
  }
  const Lines lines = ReportLines("real.jsonl");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("\"status\":\"converted\""), std::string::npos) << lines[0];
}

TEST_F(ReportAndPlan, AReportThatCannotBeWrittenStopsTheRunBeforeConverting) {
  Tga("in/a.tga");
  Folder("out");
  Folder("a-folder");
  for (const std::string report : {"missing/run.jsonl", "a-folder", "a-folder/"}) {
    SCOPED_TRACE(report);
    const RunResult r = Run({"-i", "in", "-o", "out", "-q", "--report=" + report});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "Error: Invalid report file\n");
    EXPECT_EQ(EntriesIn("out"), Lines{});
  }
}

TEST_F(ReportAndPlan, ACleanPlanPrintsEveryOutputWritesNothingAndExitsWithZero) {
  const std::string a = Tga("in/a.tga");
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

  const RunResult conflict =
      Run({"-i", "in", "-o", "out", "-c", "png", "--dry-run", "-q", "--no-subfolders"});
  EXPECT_EQ(conflict.exitCode, 1);
  EXPECT_EQ(conflict.outLines(),
            (Lines{"Conflict: " + y + " -> " + out + "/same.png (also written by " + x + ")",
                   "Refused: " + hostile + " (RLE packet runs past the end of the image)"}));

  fs::remove(hostile);
  test::WriteFile(work_ / "out/x/same.png", "earlier");
  const RunResult exists = Run({"-i", "in", "-o", "out", "-c", "png", "--dry-run", "-q"});
  EXPECT_EQ(exists.exitCode, 1);
  EXPECT_EQ(exists.outLines(), Lines{"Exists: " + out + "/x/same.png"});
  EXPECT_EQ(test::ReadFile(work_ / "out/x/same.png"), "earlier");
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
  const RunResult planned = Run(plan);
  EXPECT_EQ(planned.exitCode, 0) << planned.err;
  EXPECT_EQ(planned.out, "");
  const RunResult converted = Run(args);
  EXPECT_EQ(converted.exitCode, 0) << converted.err;
  EXPECT_EQ(EntriesIn("out"), (Lines{".rasterkit-outputs", "a-64x40-24.jpg"}));
  // Planned again, the same name now exists.
  const RunResult again = Run(plan);
  EXPECT_EQ(again.outLines(), Lines{"Exists: " + (work_ / "out/a-64x40-24.jpg")});
}

// The size a rotation gives the output is the size the plan puts in its name: the plan names the
// file the run writes, and finds it there afterwards.
TEST_F(ReportAndPlan, APlanNamesTheSizeTheRotationGives) {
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
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_EQ(again.outLines(), Lines{"Exists: " + out + "/a-40x64.png"});
}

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
