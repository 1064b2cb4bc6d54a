/*
 * Tests how file names, free text and line lists are expanded from placeholders, how temporary and
 * final output paths are formed, how output subfolders are created and how the output's
 * modification time is set. Every function under test reads the shared gSettings and gJob globals.
 * Each test therefore starts with PrepareJob and changes only the fields its case is about.
 * Expected dates and times come from the local clock at run time, and the timestamp test runs
 * inside a fixed zone off UTC so that local and UTC readings differ.
 */
#include "engine/output_naming.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "base/path_util.h"
#include "engine/conversion_job.h"
#include "settings/app_settings.h"
#include "tests/support/test_support.h"

namespace rk {
namespace {

// Formats the local date as eight digits, year then month then day, for the "{today}" token in
// MaskCase rows; the 16-byte buffer holds those eight characters plus the terminator.
std::string Today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y%m%d", &local);
  return text;
}

// Resets the settings and job to a known state for one naming case.
void PrepareJob(const std::string& input, const std::string& extension) {
  // Restores the default settings so that a mask or flag set by an earlier case cannot reach this
  // one.
  SetDefaultSettings(gSettings, true);
  // Assigning a fresh job clears every field, including ones not set below such as inputSubfolder.
  gJob = ConversionJob{};
  gJob.inputPath = "/in/" + input;
  gJob.outputExtension = extension;
  gJob.outputFolder = "/out/";
  gJob.targetDepth = 24;
  gJob.outputWidth = 640;
  gJob.outputHeight = 480;
  // Fixed values make %rnd% and %n% predictable: 42 expands to 00042 and 1 to 00001.
  gJob.randomNumber = 42;
  gJob.counter = 1;
}

// One mask case. Its name becomes the test-name suffix through the instantiation lambda, so it
// must be unique and made only of letters, digits and underscores.
struct MaskCase {
  const char* name;
  const char* mask;
  const char* input;
  const char* ext;
  int32_t counter;
  const char* want;  // "{today}" stands for the local date as yyyymmdd
};

class MaskExpansion : public testing::TestWithParam<MaskCase> {};

TEST_P(MaskExpansion, BuildsTheFileName) {
  const MaskCase& c = GetParam();
  PrepareJob(c.input, c.ext);
  gJob.counter = c.counter;
  gSettings.advanced.filenameMask = c.mask;
  std::string want = c.want;
  const std::string today = Today();
  // Only the first "{today}" is replaced, and 7 is that token's length; "SUNSET_{today}.JPG"
  // becomes SUNSET_ followed by the eight date digits and then .JPG.
  if (const size_t at = want.find("{today}"); at != std::string::npos) {
    want.replace(at, 7, today);
  }
  // Going by the rows: an empty mask gives name plus extension, literal mask text is lower-cased,
  // an inserted value is never scanned again for placeholders, and %n% keeps its first five
  // digits, so counter 123456 gives 12345.
  EXPECT_EQ(ExpandMask(), want);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Naming, MaskExpansion, testing::Values(
    MaskCase{"upper_name_date_upper_ext", "%filename[u]%_%yyyy%%mm%%dd%.%ext[u]%", "Sunset.tga", "jpg", 1, "SUNSET_{today}.JPG"},
    MaskCase{"title_case_name",           "%filename[t]%.%ext%",  "sUNSET.tga",      "bmp",  1,      "Sunset.bmp"},
    MaskCase{"title_case_one_char",       "%filename[t]%.%ext%",  "x.tga",           "bmp",  1,      "X.bmp"},
    MaskCase{"lower_name_title_ext",      "%filename[l]%.%ext[t]%", "MiXeD.tga",     "tiff", 1,      "mixed.Tiff"},
    MaskCase{"upper_case_mask",           "%FILENAME%.%EXT%",     "Sunset.tga",      "png",  1,      "Sunset.png"},
    MaskCase{"empty_mask_is_default",     "",                     "Sunset.tga",      "bmp",  1,      "Sunset.bmp"},
    MaskCase{"no_extension_added",        "%filename%",           "Sunset.tga",      "bmp",  1,      "Sunset"},
    MaskCase{"only_last_dot_removed",     "",                     "a.b.tga",         "bmp",  1,      "a.b.bmp"},
    MaskCase{"name_without_dot",          "",                     "plain",           "gif",  1,      "plain.gif"},
    MaskCase{"value_with_later_holder",   "",                     "a%n%b.tga",       "bmp",  1,      "a%n%b.bmp"},
    MaskCase{"value_with_earlier_holder", "",                     "x%filename%.tga", "bmp",  1,      "x%filename%.bmp"},
    MaskCase{"upper_value_with_holder",   "%filename[u]%.%ext%",  "a%rnd%b.tga",     "bmp",  1,      "A%RND%B.bmp"},
    MaskCase{"value_and_literal_meet",    "%filename%%.%ext%",    "a%n.tga",         "bmp",  1,      "a%n%.bmp"},
    MaskCase{"value_with_ext_holder",     "%filename%_%n%.%ext%", "%ext%.tga",       "bmp",  3,      "%ext%_00003.bmp"},
    MaskCase{"random_padded",             "%rnd%",                "Sunset.tga",      "bmp",  1,      "00042"},
    MaskCase{"counter_padded",            "%n%-%n%",              "Sunset.tga",      "bmp",  7,      "00007-00007"},
    MaskCase{"counter_keeps_first_five",  "%n%",                  "Sunset.tga",      "bmp",  123456, "12345"},
    MaskCase{"depth_and_size",            "%bpp%_%width%x%height%", "Sunset.tga",    "bmp",  1,      "24_640x480"},
    MaskCase{"literal_text_lower_cased",  "Photo_%n%",            "Sunset.tga",      "jpg",  1,      "photo_00001"},
    MaskCase{"unknown_holder_kept",       "%foo%_%filename%",     "Sunset.tga",      "jpg",  1,      "%foo%_Sunset"}),
    [](const testing::TestParamInfo<MaskCase>& p) { return std::string(p.param.name); });
// clang-format on

TEST(MaskExpansionClock, TimePlaceholdersReadTheLocalClock) {
  PrepareJob("Sunset.tga", "bmp");
  gSettings.advanced.filenameMask = "%hh%%ii%%ss%";
  // Up to three attempts are made, because a name formed just after the second turned over would
  // not match the time read into `before`.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const std::time_t before = std::time(nullptr);
    const std::string name = ExpandMask();
    if (std::time(nullptr) != before) continue;  // the second turned over; try again
    std::tm local{};
    localtime_r(&before, &local);
    char want[8];
    // The eight-byte buffer holds the six digits of hour, minute and second plus the terminator.
    std::strftime(want, sizeof want, "%H%M%S", &local);
    EXPECT_EQ(name, want);
    return;
  }
  // Reached only when all three attempts straddled a second boundary.
  FAIL() << "the clock kept turning over";
}

struct TextCase {
  const char* name;
  const char* text;
  const char* want;
};

class TextExpansion : public testing::TestWithParam<TextCase> {};

// Unlike ExpandMask, ExpandText keeps the case of the surrounding text and matches placeholder
// names in any case, so "%Width%" gives 640; percents that open no known placeholder stay as they
// are.
TEST_P(TextExpansion, ReplacesPlaceholdersAndKeepsTheRest) {
  PrepareJob("Sunset.tga", "png");
  EXPECT_EQ(ExpandText(GetParam().text), GetParam().want);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Naming, TextExpansion, testing::Values(
    TextCase{"no_percent",           "Hello World",                "Hello World"},
    TextCase{"one_percent_untouched", "%FILENAME 50",              "%FILENAME 50"},
    TextCase{"two_percents_no_holder", "100% Of 100%",             "100% Of 100%"},
    TextCase{"case_of_rest_kept",    "Shot %FileName% At %Width%x%HEIGHT%", "Shot Sunset At 640x480"},
    TextCase{"value_case_modifiers", "%filename[u]% / %Ext[T]%",   "SUNSET / Png"},
    TextCase{"counter_and_random",   "#%n% (%rnd%)",               "#00001 (00042)"}),
    [](const testing::TestParamInfo<TextCase>& p) { return std::string(p.param.name); });
// clang-format on

TEST(TextExpansionOnePass, AFileNameHoldingPlaceholdersShowsLiterally) {
  PrepareJob("50%n%off %width%.tga", "png");
  gJob.counter = 7;
  // %filename% inserts "50%n%off %width%" as it stands, with the .tga removed; only the text's own
  // (%n%) becomes 00007, and %EOL% is left in place because this function does not split lines.
  EXPECT_EQ(ExpandText("%filename% (%n%) %EOL% %width%"), "50%n%off %width% (00007) %EOL% 640");
}

struct LinesCase {
  const char* name;
  const char* input;
  const char* text;
  std::vector<std::string> want;
};
class TextLines : public testing::TestWithParam<LinesCase> {};

// Only line marks written in the text split it, in any case; a mark inside an inserted value, or
// the "eol%" left over after %n% has been consumed, stays as text, and a mark at either end yields
// an empty line.
TEST_P(TextLines, BreakOnlyAtTheTextsOwnLineMarks) {
  PrepareJob(GetParam().input, "png");
  EXPECT_EQ(ExpandTextLines(GetParam().text), GetParam().want);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Naming, TextLines, testing::Values(
    LinesCase{"one_line",             "Sunset.tga",    "Hello",                   {"Hello"}},
    LinesCase{"two_lines",            "Sunset.tga",    "WIP%eol%%filename%",      {"WIP", "Sunset"}},
    LinesCase{"any_case_empty_lines", "Sunset.tga",    "%EOL%a%Eol%",             {"", "a", ""}},
    LinesCase{"mark_in_a_file_name",  "x%eol%y.tga",   "%filename%%eol%%n%",      {"x%eol%y", "00001"}},
    LinesCase{"value_then_mark_text", "Sunset.tga",    "%n%eol%",                 {"00001eol%"}}),
    [](const testing::TestParamInfo<LinesCase>& p) { return std::string(p.param.name); });
// clang-format on

TEST(TemporaryPath, IsAsciiDateLettersAndRandomLettersInTheDestination) {
  PrepareJob("Sunset.tga", "dds");
  // With keepSubfolders on, the input's subfolder a/b/ is appended to /out/, so the temporary file
  // sits beside the final one.
  gSettings.advanced.keepSubfolders = 1;
  gJob.inputSubfolder = "a/b/";
  // The two readings bracket the call, so the date hidden in the name must fall between them.
  const Date before = NowAsDate();
  const std::string path = FormTemporaryPath();
  const Date after = NowAsDate();

  std::smatch parts;
  // The expected name is a hidden file starting ".rasterkit-", then date digits written as letters
  // a to j, then five random lower-case letters, then the target extension followed by ".part".
  ASSERT_TRUE(std::regex_match(path, parts,
                               std::regex("/out/a/b/\\.rasterkit-([a-j]+)([a-z]{5})\\.dds\\.part")))
      << path;
  std::string digits = parts[1].str();
  // Maps each letter back to its digit, so 'a' becomes '0' and 'c' becomes '2'.
  for (char& c : digits) c = static_cast<char>('0' + (c - 'a'));
  const long long date = std::stoll(digits);
  EXPECT_GE(date, before);
  EXPECT_LE(date, after);

  // Two names in a row differ in their random letters (1 in 26^5 chance of a false alarm).
  EXPECT_NE(FormTemporaryPath().substr(path.size() - 14),
            FormTemporaryPath().substr(path.size() - 14));
}

TEST(OutputPlacement, KeepSubfoldersCreatesEveryLevelAndNamesTheFileThere) {
  // folder() is joined directly with "a/b/x.bmp" below, so it ends in a separator; path() is the
  // same folder as a filesystem path.
  test::TempFolder out;
  PrepareJob("x.tga", "bmp");
  gJob.outputFolder = out.folder();
  gJob.inputSubfolder = "a/b/";
  gSettings.advanced.keepSubfolders = 1;

  // Both levels are created in one call; a file cannot be written into a/b/ before this has run.
  EnsureOutputSubfolder();
  EXPECT_TRUE(std::filesystem::is_directory(out.path() / "a"));
  EXPECT_TRUE(std::filesystem::is_directory(out.path() / "a" / "b"));
  EXPECT_EQ(FormOutputPath(), out.folder() + "a/b/x.bmp");
  // An rfind starting at position 0 checks for a prefix: the temporary file goes into the same
  // subfolder.
  EXPECT_EQ(FormTemporaryPath().rfind(out.folder() + "a/b/.rasterkit-", 0), 0u);

  // A second call on folders that already exist must not fail or change anything.
  EnsureOutputSubfolder();  // existing folders are fine
  EXPECT_TRUE(std::filesystem::is_directory(out.path() / "a" / "b"));
}

TEST(OutputPlacement, WithoutKeepSubfoldersEverythingLandsInTheOutputFolder) {
  test::TempFolder out;
  PrepareJob("x.tga", "bmp");
  gJob.outputFolder = out.folder();
  gJob.inputSubfolder = "a/b/";
  gSettings.advanced.keepSubfolders = 0;

  EnsureOutputSubfolder();
  EXPECT_FALSE(std::filesystem::exists(out.path() / "a"));
  EXPECT_EQ(FormOutputPath(), out.folder() + "x.bmp");
  // With keepSubfolders off, the temporary file also ignores the input subfolder.
  EXPECT_EQ(FolderPart(FormTemporaryPath()), out.folder());
}

// Sets both the access and the modification time to `when`, with zero nanoseconds, following
// symlinks. A failed ASSERT here ends only this helper, not the calling test.
void SetMtime(const std::string& path, std::time_t when) {
  const timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// If stat fails, the EXPECT records the failure and the zeroed struct yields 0.
std::time_t Mtime(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  return info.st_mtime;
}

// Local time of the given fields as a system time.
std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
  // mktime reads these fields in the current TZ zone; month is 1-based here, so month 2 becomes
  // tm_mon 1.
  std::tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  // -1 lets mktime decide whether daylight saving applies on that date.
  fields.tm_isdst = -1;
  return std::mktime(&fields);
}

// Runs a test body in a zone an hour or two off UTC, so local and UTC readings differ.
class ZoneOffUtc {
 public:
  // Saves any existing TZ, sets a fixed POSIX zone with daylight-saving rules and calls tzset so
  // that localtime_r and mktime use it.
  ZoneOffUtc() {
    if (const char* zone = std::getenv("TZ")) saved_ = zone, hadZone_ = true;
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
  }
  // Puts back the saved TZ, or removes the one this class set, and calls tzset again so later
  // tests see the original zone.
  ~ZoneOffUtc() {
    if (hadZone_)
      setenv("TZ", saved_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::string saved_;
  bool hadZone_ = false;
};

TEST(Timestamp, AppliesCurrentOriginalOrCustomModificationTime) {
  // Declared first so the zone stays in force for every time calculation below and is restored
  // last.
  ZoneOffUtc zone;
  test::TempFolder folder;
  PrepareJob("x.tga", "png");
  gJob.inputPath = folder / "x.tga";
  gJob.outputPath = folder / "x.png";
  test::WriteFile(gJob.inputPath, "in");
  test::WriteFile(gJob.outputPath, "out");
  // The input and output times differ, so each mode's result can be told apart.
  const std::time_t inputTime = LocalTime(2001, 2, 3, 4, 5, 6);
  const std::time_t written = LocalTime(2015, 6, 7, 8, 9, 10);
  SetMtime(gJob.inputPath, inputTime);
  SetMtime(gJob.outputPath, written);

  // Mode 0 leaves the time the output already has.
  gSettings.advanced.fileTimestamp = 0;
  ApplyTimestamp();
  EXPECT_EQ(Mtime(gJob.outputPath), written);

  // Mode 1 copies the input's modification time.
  gSettings.advanced.fileTimestamp = 1;
  ApplyTimestamp();
  EXPECT_EQ(Mtime(gJob.outputPath), inputTime);

  // A stored date counts the local wall-clock time as seconds since 1970.
  std::tm wall{};
  wall.tm_year = 2020 - 1900;
  // tm_mon is 0-based, so 4 is May, matching the month 5 passed to LocalTime below.
  wall.tm_mon = 4;
  wall.tm_mday = 6;
  wall.tm_hour = 7;
  wall.tm_min = 8;
  wall.tm_sec = 9;
  // timegm counts these wall-clock fields as if they were UTC. Mode 2 must treat that count as
  // local time, so the result is expected to differ from timegm's value by the zone's offset,
  // which the zone set above makes non-zero.
  gSettings.advanced.customTimestamp = static_cast<Date>(timegm(&wall));
  gSettings.advanced.fileTimestamp = 2;
  ApplyTimestamp();
  EXPECT_EQ(Mtime(gJob.outputPath), LocalTime(2020, 5, 6, 7, 8, 9));
}

}  // namespace
}  // namespace rk
