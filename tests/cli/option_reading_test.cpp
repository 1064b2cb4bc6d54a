// Reading the command line and profile files into the settings, without running the program.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <set>

#include "app/command_line.h"
#include "app/option_table.h"
#include "app/process.h"
#include "app/profile_file.h"
#include "app/value_readers.h"
#include "batch/input_collection.h"
#include "engine/conversion_job.h"
#include "settings/app_settings.h"
#include "settings/vocabularies.h"
#include "tests/cli/run_binary.h"
#include "tests/support/test_support.h"

namespace rk {
namespace {

// One row of the integer reader's table: the row's test name, the text read, and the number it
// must give.
struct IntegerCase {
  const char* name;
  const char* text;
  int32_t want;
};
class IntegerReading : public testing::TestWithParam<IntegerCase> {};
// ReadInteger reads the number at the front of the text and ignores what follows it. Text with no
// number gives 0, not std::nullopt. Only a number too large for 32 bits gives std::nullopt.
TEST_P(IntegerReading, TakesTheLeadingNumber) {
  EXPECT_EQ(ReadInteger(GetParam().text), std::optional<int32_t>(GetParam().want));
}
// Worked examples: "$5A" is hexadecimal 5×16+10 = 90. "%1012" reads binary up to the "2" and stops
// there, so it gives 101 = 5. A blank between the sign and the digits gives 0. Eighteen digits of
// leading zeros still fit, because size is judged by value and not by length.
INSTANTIATE_TEST_SUITE_P(
    Values, IntegerReading,
    testing::Values(
        IntegerCase{"decimal", "95", 95}, IntegerCase{"trailing_letters", "95abc", 95},
        IntegerCase{"hex", "$5A", 90}, IntegerCase{"hex_lower", "$ff", 255},
        IntegerCase{"binary", "%1010", 10}, IntegerCase{"binary_stops_at_2", "%1012", 5},
        IntegerCase{"negative", "-50", -50}, IntegerCase{"plus", "+7", 7},
        IntegerCase{"negative_hex", "-$10", -16}, IntegerCase{"blanks_and_tabs", " \t 42", 42},
        IntegerCase{"letters_only", "abc", 0}, IntegerCase{"empty", "", 0},
        IntegerCase{"dollar_alone", "$", 0}, IntegerCase{"sign_alone", "-", 0},
        IntegerCase{"blank_after_sign", "- 5", 0}, IntegerCase{"largest", "2147483647", 2147483647},
        IntegerCase{"smallest", "-2147483648", INT32_MIN},
        IntegerCase{"largest_hex", "$7FFFFFFF", 2147483647},
        IntegerCase{"leading_zeros_are_no_size", "000000000000000095", 95}),
    [](const auto& row) { return std::string(row.param.name); });

// Numbers that do not fit 32 bits are refused instead of wrapping into another number.
class IntegerOutOfRange : public testing::TestWithParam<const char*> {};
// A reader that wrapped modulo 2^32 would turn "4294967391" (2^32 + 95) into 95, which is a
// quality the program accepts. The "%1" followed by 32 zeros is binary 2^32. Both must give
// std::nullopt instead.
TEST_P(IntegerOutOfRange, GivesNothing) { EXPECT_EQ(ReadInteger(GetParam()), std::nullopt); }
INSTANTIATE_TEST_SUITE_P(Values, IntegerOutOfRange,
                         testing::Values("2147483648", "-2147483649", "4294967391", "$80000000",
                                         "$1FFFFFFFF", "99999999999999999999",
                                         "%1"
                                         "00000000000000000000000000000000"));

// One row of the decimal reader's table; a NaN in want means the result must be any NaN.
struct DecimalCase {
  const char* name;
  const char* text;
  float want;
};
class DecimalReading : public testing::TestWithParam<DecimalCase> {};
// A comma is not a decimal mark here: "2,2" stops at the comma and gives 2.0. The result is the
// same whatever locale the process has set.
TEST_P(DecimalReading, ReadsWithAPointWhateverTheLocale) {
  const float got = ReadDecimal(GetParam().text);
  // NaN never compares equal to itself, so a NaN row is checked with std::isnan and not with
  // EXPECT_FLOAT_EQ.
  if (std::isnan(GetParam().want)) {
    EXPECT_TRUE(std::isnan(got));
  } else {
    EXPECT_FLOAT_EQ(got, GetParam().want);
  }
}
// Used by the infinity rows below, which accept either case and a leading sign.
constexpr float kInfinity = std::numeric_limits<float>::infinity();
INSTANTIATE_TEST_SUITE_P(
    Values, DecimalReading,
    testing::Values(DecimalCase{"point", "2.2", 2.2f}, DecimalCase{"comma_stops", "2,2", 2.0f},
                    DecimalCase{"plus_sign", "+0.5", 0.5f}, DecimalCase{"minus", "-1.25", -1.25f},
                    DecimalCase{"not_a_number_text", "abc", 0.0f}, DecimalCase{"empty", "", 0.0f},
                    DecimalCase{"infinity", "+Infinity", kInfinity},
                    DecimalCase{"minus_infinity", "-INFINITY", -kInfinity},
                    DecimalCase{"nan", "nan", std::numeric_limits<float>::quiet_NaN()}),
    [](const auto& row) { return std::string(row.param.name); });

// One vocabulary row. The word is read with ValueCode, and the code is printed back with ValueWord
// for the given extension.
struct WordCase {
  const char* name;
  int vocabulary;
  const char* word;
  int32_t code;
  const char* extension;  // for the word printed back
  const char* printed;
};
class Vocabularies : public testing::TestWithParam<WordCase> {};
// Reading a word ignores case and surrounding blanks and takes no extension. An unknown word reads
// as code 0 and so prints back as code 0's word. Printing depends on the extension for
// compression. For example, code 1 prints "rle" for tga although "zlib1" was read, and bmp has no
// word for code 2, so it prints "".
TEST_P(Vocabularies, MapWordsToNumbersAndBack) {
  const WordCase& c = GetParam();
  EXPECT_EQ(ValueCode(c.vocabulary, c.word), c.code);
  EXPECT_EQ(ValueWord(c.vocabulary, c.code, c.extension), c.printed);
}
// Only whole words match: "BAYER" is no word of the dither list and gives 0 ("fs").
// "strikethrought" is accepted exactly as spelled here.
INSTANTIATE_TEST_SUITE_P(
    Words, Vocabularies,
    testing::Values(WordCase{"chroma_medium", kVocabChroma, "medium", 2, "", "medium"},
                    WordCase{"unknown_word_is_zero", kVocabChroma, "extreme", 0, "", "none"},
                    WordCase{"blanks_ignored", kVocabPosition, "  topRight ", 2, "", "topright"},
                    WordCase{"no_prefix_match", kVocabDither, "BAYER", 0, "", "fs"},
                    WordCase{"png_zlib9", kVocabCompression, "zlib9", 3, "png", "zlib9"},
                    WordCase{"exr_pxr24", kVocabCompression, "PXR24", 3, "exr", "pxr24"},
                    WordCase{"tiff_deflate", kVocabCompression, "deflate", 4, "tiff", "deflate"},
                    WordCase{"exr_zip_shares_one", kVocabCompression, "zip", 1, "exr", "zip"},
                    WordCase{"bmp_rle", kVocabCompression, "rle", 1, "bmp", "rle"},
                    WordCase{"tga_sees_rle_for_zlib1", kVocabCompression, "zlib1", 1, "tga", "rle"},
                    WordCase{"bmp_has_no_word_for_2", kVocabCompression, "zlib6", 2, "bmp", ""},
                    WordCase{"raw_48hs", kVocabRawLoadMode, "48hs", 4, "", "48hs"},
                    WordCase{"size_mode_anything", kVocabSizeMode, "anything", 0, "", "fixed"},
                    WordCase{"font_effect_spelling", kVocabFontEffect, "strikethrought", 2, "",
                             "strikethrought"},
                    WordCase{"timestamp_custom", kVocabFileTimestamp, "Custom", 2, "", "custom"}),
    [](const auto& row) { return std::string(row.param.name); });

// ValueWord with no extension also serves the vocabularies that are only printed. A code past the
// list (7) or an unknown vocabulary (99) gives "".
TEST(Vocabularies, ReportOnlyTypesHaveWords) {
  EXPECT_EQ(ValueWord(kVocabFrameType, 1), "solid");
  EXPECT_EQ(ValueWord(kVocabWatermarkType, 2), "image");
  EXPECT_EQ(ValueWord(kVocabWatermarkType, 7), "");
  EXPECT_EQ(ValueWord(99, 0), "");
}

// Each row of the advanced option table needs a name that is unique, starts with "--" and has no
// lower-case letter. Matching is done on upper-cased names, as OptionName below shows.
TEST(OptionTable, EveryRowIsUniqueUpperCaseAndTyped) {
  std::set<std::string> seen;
  for (const AdvancedOption& option : AdvancedOptions()) {
    const std::string name = option.name;
    EXPECT_TRUE(seen.insert(name).second) << name;
    EXPECT_EQ(name.rfind("--", 0), 0u) << name;
    for (char c : name) EXPECT_FALSE(c >= 'a' && c <= 'z') << name;
    // A switch may set a setting that is named by words (--skip-existing sets the policy).
    if (option.kind != ValueKind::kFlag) {
      // A word option must name a vocabulary and any other valued option must not. Flags are left
      // out because a switch may still carry one.
      EXPECT_EQ(option.kind == ValueKind::kWord, OptionVocabulary(option) >= 0) << name;
    }
    // A profile option is the only kind with no setting behind it.
    EXPECT_EQ(option.kind == ValueKind::kProfile, option.value == nullptr) << name;
  }
}

// Runs ReadParameters on fresh console defaults.
struct ReadOutcome {
  // Empty when every parameter was read; otherwise the first error message.
  std::string error;
  // Front-end switches such as quiet and pause, which ReadParameters reports here instead of in
  // gSettings.
  FrontEndFlags flags;
};
// ReadParameters writes globals (gSettings, gInputGiven, gInputBaseFolder, gJob, gRunMode). Each
// call therefore resets them first, so that a case never sees what an earlier Read left behind.
ReadOutcome Read(const Parameters& params) {
  ResetProjectState();
  SetDefaultSettings(gSettings, true);
  gRunMode.clear();
  ReadOutcome outcome;
  outcome.error = ReadParameters(params, outcome.flags);
  return outcome;
}

// OptionName trims blanks, upper-cases the name and cuts it at the first "=". A plain word or an
// index past the end gives "". OptionValue gives the part after the first "=" ("a=b" from
// "--x=a=b"). When there is no "=", it gives the whole trimmed parameter, so " -i " gives "-i".
TEST(OptionNames, AreUpperCasedAndCutAtTheEqualsSign) {
  const Parameters p{" -i ", "--Jpg-Quality=95", "file.tga", "--input", "--x=a=b", "-"};
  EXPECT_EQ(OptionName(p, 0), "-I");
  EXPECT_EQ(OptionName(p, 1), "--JPG-QUALITY");
  EXPECT_EQ(OptionName(p, 2), "");
  EXPECT_EQ(OptionName(p, 3), "--INPUT");
  EXPECT_EQ(OptionName(p, 6), "");
  EXPECT_EQ(OptionValue(p, 0), "-i");
  EXPECT_EQ(OptionValue(p, 1), "95");
  EXPECT_EQ(OptionValue(p, 3), "--input");
  EXPECT_EQ(OptionValue(p, 4), "a=b");
  EXPECT_EQ(OptionValue(p, 5), "-");
  EXPECT_EQ(OptionValue(p, 9), "");
}

// -i reads only the value part of the next parameter: "--x=/tmp/a.tga" yields "/tmp/a.tga". The
// quotes around "png" are removed.
TEST(CommandLine, ShortPathOptionTakesTheValuePartOfTheNextParameter) {
  const ReadOutcome r = Read({"-i", "--x=/tmp/a.tga", "-o", "/out", "-c", "\"png\""});
  EXPECT_EQ(r.error, "");
  EXPECT_TRUE(gInputGiven);
  EXPECT_EQ(gInputBaseFolder, "/tmp/a.tga");
  EXPECT_EQ(gJob.outputFolder, "/out");
  EXPECT_EQ(gJob.outputExtension, "png");
}

// Without --strict, the unknown -x and --colour=5 are passed over silently and reading goes on to
// the later parameters.
TEST(CommandLine, UnknownOptionsAndModesAreReadLeftToRight) {
  const ReadOutcome r = Read({"-q", "-x", "--colour=5", "-d", "-p", "--input=a.tga", "-v"});
  EXPECT_EQ(r.error, "");
  EXPECT_TRUE(r.flags.quiet);
  EXPECT_TRUE(r.flags.pause);
  EXPECT_EQ(gRunMode, "DEBUG");
  EXPECT_EQ(gInputBaseFolder, "a.tga");
}

// The value given to -i is refused, and reading stops there. --jpg-quality=50 is therefore never
// applied, and the default 95 stays.
TEST(CommandLine, FirstErrorStopsReading) {
  const ReadOutcome r = Read({"-i", "--width", "--jpg-quality=50"});
  EXPECT_EQ(r.error, "Incorrect number of parameters");
  EXPECT_TRUE(gInputGiven);  // set before its value is looked at
  EXPECT_EQ(gSettings.output.jpgQuality, 95);
}

// -i as the last parameter has no value and fails. A -p before it has already been read, one after
// it is never reached.
TEST(CommandLine, PauseAfterTheFailingParameterIsNotSeen) {
  EXPECT_TRUE(Read({"-p", "-i"}).flags.pause);
  EXPECT_FALSE(Read({"-i", "-p"}).flags.pause);
}

// One row of the quoting table: the parameters to read, the watermark text afterwards, and the
// error expected.
struct QuoteCase {
  const char* name;
  Parameters params;
  const char* text;  // Watermark/Text afterwards
  const char* error;
};
class QuoteHandling : public testing::TestWithParam<QuoteCase> {};
TEST_P(QuoteHandling, JoinsSplitValuesAndRemovesOuterQuotes) {
  const ReadOutcome r = Read(GetParam().params);
  EXPECT_EQ(r.error, GetParam().error);
  EXPECT_EQ(gSettings.watermark.text, GetParam().text);
}
// An opening quote with no closing one joins every remaining parameter, so "-q" becomes part of
// the text. A value that starts with "--" counts as missing, and the text keeps its default.
INSTANTIATE_TEST_SUITE_P(
    Texts, QuoteHandling,
    testing::Values(
        QuoteCase{"quoted_in_one_parameter", {"--wm-text=\"Hello World\""}, "Hello World", ""},
        QuoteCase{"split_by_a_blank",
                  {"--wm-text=\"Hello", "big", "World\"", "-q"},
                  "Hello big World",
                  ""},
        QuoteCase{"no_closing_quote_takes_the_rest", {"--wm-text=\"Hello", "-q"}, "Hello -q", ""},
        QuoteCase{"quotes_inside_stay", {"--wm-text=a\"b\"c"}, "a\"b\"c", ""},
        QuoteCase{"plain", {"--wm-text=Plain"}, "Plain", ""},
        QuoteCase{"double_dash_value",
                  {"--wm-text=--x"},
                  kDefaultWatermarkText,
                  "Incorrect number of parameters"}),
    [](const auto& row) { return std::string(row.param.name); });

// --wm-text sets the watermark switch to 1 and --wm-image sets it to 2, so the one given last
// wins. --invert=0 still turns inversion on, and --no-subfolders=1 turns keepSubfolders off. The
// value written after these switches is not what sets them.
TEST(CommandLine, FixedSwitchesAreSetByEveryOccurrenceAndNeverCleared) {
  Read({"--wm-text=A", "--wm-image=b.png", "--invert=0", "--width=800", "--no-subfolders=1"});
  EXPECT_EQ(gSettings.watermark.doWatermark, 2);
  EXPECT_EQ(gSettings.watermark.text, "A");
  EXPECT_EQ(gSettings.adjustment.doImageColorCorrection, 1);
  EXPECT_EQ(gSettings.adjustment.imageInvert, 1);
  EXPECT_EQ(gSettings.transform.doImageResize, 1);
  EXPECT_EQ(gSettings.transform.imageHeight, 0);
  EXPECT_EQ(gSettings.advanced.keepSubfolders, 0);
  Read({"--wm-image=b.png", "--wm-text=A"});
  EXPECT_EQ(gSettings.watermark.doWatermark, 1);
}

// Worked values: "$5A" gives 90, "2,2" gives 2.0 and zlib9 gives code 3. The back colour does not
// turn rotation on by itself. On the command line --fr-solid-opacity sets frame.solidOpacity,
// while --wm-solid-opacity leaves it alone.
TEST(CommandLine, ValuesOfEveryKindReachTheirSettings) {
  const ReadOutcome r =
      Read({"--JPG-QUALITY=$5A", "--jpg-chroma=medium", "--gamma=2,2", "--brightness=-50",
            "--png-compression=zlib9", "--rotation-back-color=FF0000", "--fr-solid-opacity=9",
            "--wm-solid-opacity=3"});
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(gSettings.output.jpgQuality, 90);
  EXPECT_EQ(gSettings.output.jpgChroma, 2);
  EXPECT_FLOAT_EQ(gSettings.adjustment.imageGamma, 2.0f);
  EXPECT_EQ(gSettings.adjustment.imageBrightness, -50);
  EXPECT_EQ(gSettings.output.pngCompression, 3);
  EXPECT_EQ(gSettings.transform.imageRotationBackColor, "FF0000");
  EXPECT_EQ(gSettings.transform.doImageRotation, 0);
  EXPECT_EQ(gSettings.frame.solidOpacity, 9);  // the profile-only key is no option here
}

// Each test starts from the console defaults. Write always writes the same p.ini in the temporary
// folder, so a second call replaces the first file.
class ProfileFile : public testing::Test {
 protected:
  void SetUp() override {
    ResetProjectState();
    SetDefaultSettings(gSettings, true);
  }
  std::string Write(const std::string& text) {
    const std::string path = folder_ / "p.ini";
    test::WriteFile(path, text);
    return path;
  }
  test::TempFolder folder_;
};

// Only the [cli] group is read, whatever its case, and key names ignore case and blanks. In a
// profile, --wm-solid-opacity is the key that sets frame.solidOpacity, and the quotes around
// --wm-text stay while those of --filename-mask go. The --input, --profile and unknown keys change
// nothing, and the file still reads as valid.
TEST_F(ProfileFile, ReadsTheCliGroupWithItsOwnDifferences) {
  const std::string path = Write(
      "[Other]\n--jpg-quality = 10\n"
      "[cli]\n"
      "--JPG-quality = 60\n"
      "--wm-solid-opacity = 33\n"
      "--fr-solid-opacity = 7\n"
      "--wm-text = \"quoted text\"\n"
      "--filename-mask = \"%filename% copy.%ext%\"\n"
      "--jpg-chroma =   high  \n"
      "--invert = 0\n"
      "--input = elsewhere.tga\n"
      "--profile = other.ini\n"
      "--unknown = 5\n");
  ASSERT_TRUE(ReadProfileFile(path, gSettings));
  EXPECT_EQ(gSettings.output.jpgQuality, 60);
  EXPECT_EQ(gSettings.frame.solidOpacity, 33);
  EXPECT_EQ(gSettings.watermark.text, "\"quoted text\"");
  EXPECT_EQ(gSettings.watermark.doWatermark, 1);
  EXPECT_EQ(gSettings.advanced.filenameMask, "%filename% copy.%ext%");
  EXPECT_EQ(gSettings.output.jpgChroma, 3);
  EXPECT_EQ(gSettings.adjustment.imageInvert, 1);
  EXPECT_TRUE(gInputBaseFolder.empty());
}

// A file without the group still counts as read; its other groups are ignored.
TEST_F(ProfileFile, WithoutTheGroupChangesNothing) {
  ASSERT_TRUE(ReadProfileFile(Write("[Output]\nJPG Quality = 5\n"), gSettings));
  EXPECT_EQ(gSettings.output.jpgQuality, 95);
}

// The folder itself is refused as well as a missing or empty name.
TEST_F(ProfileFile, MissingEmptyNameOrFolderIsRefused) {
  EXPECT_FALSE(ReadProfileFile("", gSettings));
  EXPECT_FALSE(ReadProfileFile(folder_ / "missing.ini", gSettings));
  EXPECT_FALSE(ReadProfileFile(folder_.folder(), gSettings));
}

// The error names the option in lower case without its dashes. Reading stops at it, so the later
// --width=5 leaves the width at 0.
TEST(CommandLine, NumberBeyondThirtyTwoBitsIsRefusedAndNamesItsOption) {
  const ReadOutcome r = Read({"--rotation=90", "--jpg-quality=4294967391", "--width=5"});
  EXPECT_EQ(r.error, "Invalid jpg-quality value");
  EXPECT_EQ(gSettings.output.jpgQuality, 95);
  EXPECT_EQ(gSettings.transform.imageWidth, 0);  // reading stopped there
  EXPECT_EQ(Read({"--wm-font-size=-2147483649"}).error, "Invalid wm-font-size value");
  EXPECT_EQ(gSettings.watermark.fontSize, 14);
}

// A custom time reaches to the last second of year 9999, and no further.
TEST(CommandLine, CustomTimestampTakesTimesUpToTheEndOfYear9999) {
  // 4102444800 is beyond 32 bits and is still accepted, so this option is not bound by
  // ReadInteger's range. Its limit is kLatestDate, and one more second is refused. A negative
  // hexadecimal value is also read.
  EXPECT_EQ(Read({"--file-timestamp-custom=4102444800"}).error, "");
  EXPECT_EQ(gSettings.advanced.customTimestamp, 4102444800);
  EXPECT_EQ(Read({"--file-timestamp-custom=253402300799"}).error, "");
  EXPECT_EQ(gSettings.advanced.customTimestamp, kLatestDate);
  EXPECT_EQ(Read({"--file-timestamp-custom=253402300800"}).error,
            "Invalid file-timestamp-custom value");
  EXPECT_EQ(Read({"--file-timestamp-custom=-$10"}).error, "");
  EXPECT_EQ(gSettings.advanced.customTimestamp, -16);
}

// A profile holding an out-of-range number is refused as a whole through ReadProfileFile. Given
// with --profile, it becomes the general "Invalid profile file" error.
TEST_F(ProfileFile, NumberBeyondThirtyTwoBitsMakesTheProfileInvalid) {
  EXPECT_FALSE(ReadProfileFile(Write("[CLI]\n--jpg-quality = 4294967391\n"), gSettings));
  EXPECT_EQ(gSettings.output.jpgQuality, 95);
  const std::string path = Write("[CLI]\n--webp-quality = 99999999999\n");
  EXPECT_EQ(Read({"--profile=" + path}).error, "Invalid profile file");
}

// A profile applies at its place among the parameters, so whichever comes later wins. Quotes
// around an empty name leave an empty file name, which is refused as a profile. A bare
// "--profile=" counts as a missing value instead.
TEST_F(ProfileFile, OptionsApplyInCommandLineOrder) {
  const std::string path = Write("[CLI]\n--jpg-quality = 60\n");
  EXPECT_EQ(Read({"--jpg-quality=80", "--profile=" + path}).error, "");
  EXPECT_EQ(gSettings.output.jpgQuality, 60);
  EXPECT_EQ(Read({"--profile=" + path, "--jpg-quality=80"}).error, "");
  EXPECT_EQ(gSettings.output.jpgQuality, 80);
  EXPECT_EQ(Read({"--profile=\"\""}).error, "Invalid profile file");
  EXPECT_EQ(Read({"--profile="}).error, "Incorrect number of parameters");
}

// ---- Strict reading ----

// Without --strict whatever is not ours is skipped; with it anywhere on the command line (or a
// profile's "--strict" key) the first such parameter or profile key is the error, and an error
// that comes earlier still wins.
TEST_F(ProfileFile, StrictReadingRefusesTheFirstUnknownParameterOrKey) {
  // strict.ini is written directly because Write would overwrite p.ini, which still holds the
  // misspelt profile.
  const std::string misspelt = Write("[CLI]\n--jpg-qualty = 5\n");
  test::WriteFile(folder_ / "strict.ini", "[CLI]\n--strict = 1\n--webp-qualty = 5\n");
  const std::string strict = folder_ / "strict.ini";
  struct {
    Parameters params;
    std::string error;
  } const cases[] = {
      {{"-i", "a.tga", "--shards=1/8"}, ""},
      {{"-i", "a.tga", "--shards=1/8", "--strict"}, "Unknown option: --shards=1/8"},
      {{"--strict", "-i", "a.tga", "--skip-up-todate"}, "Unknown option: --skip-up-todate"},
      {{"--STRICT", "-i", "a.tga", "-x", "--colour=5"}, "Unknown option: -x"},
      {{"-i", "a.tga", "-o", "out", "png", "--strict"}, "Unexpected word: png"},
      {{"--strict", "-i", "a.tga", "--shard=9/8", "--shards=1"}, "Invalid shard value"},
      {{"--strict", "-i", "a.tga", "-c", "png", "--report=r.jsonl", "--jobs=2", "-q"}, ""},
      {{"-i", "a.tga", "--profile=" + misspelt}, ""},
      {{"-i", "a.tga", "--profile=" + misspelt, "--strict"},
       "Unknown option: --jpg-qualty (profile " + misspelt + ")"},
      {{"-i", "a.tga", "--profile=" + strict},
       "Unknown option: --webp-qualty (profile " + strict + ")"},
      // A profile asking for strict reading holds for what came before it too.
      {{"--shards=2", "--profile=" + strict}, "Unknown option: --shards=2"},
  };
  // The trace prints each case's parameters, so a failure shows which row it came from.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.params));
    EXPECT_EQ(Read(c.params).error, c.error);
  }
}

// The console face turns the error into an "Error:" line and exit code 2, before converting.
TEST_F(ProfileFile, StrictRunStopsBeforeConvertingAndNamesTheOption) {
  // The strict run must exit with 2 and the one "Error:" line on stderr, and must write no output.
  // The same command without --strict converts a.png and exits 0.
  test::WritePatternTarga(folder_ / "in/a.tga");
  std::filesystem::create_directories(folder_ / "out");
  const test::RunResult strict = test::RunRasterkit(
      {"-i", "in", "-o", "out", "-c", "png", "-q", "--strict", "--shards=1/8"}, folder_.folder());
  EXPECT_EQ(strict.exitCode, 2);
  EXPECT_EQ(strict.err, "Error: Unknown option: --shards=1/8\n");
  EXPECT_FALSE(std::filesystem::exists(folder_ / "out/a.png"));
  const test::RunResult lenient = test::RunRasterkit(
      {"-i", "in", "-o", "out", "-c", "png", "-q", "--shards=1/8"}, folder_.folder());
  EXPECT_EQ(lenient.exitCode, 0) << lenient.err;
  EXPECT_TRUE(std::filesystem::exists(folder_ / "out/a.png"));
}

// ---- Options in force, as a profile writes them ----

// The options a run reports are those that differ from the defaults, written as a profile's
// keys, and reading them back as a profile gives the same settings.
TEST_F(ProfileFile, OptionsInForceReadBackAsAProfileGiveTheSameSettings) {
  using Options = std::vector<std::pair<std::string, std::string>>;
  // Each case pairs parameters with the options they put in force, in the table's own order rather
  // than the command line's. --gamma also brings brightness and contrast, which share its switch.
  // --skip-up-to-date is written as the --output-policy word. --fr-solid-opacity is written as the
  // profile key --wm-solid-opacity.
  struct {
    Parameters params;
    Options want;
  } const cases[] = {
      {{}, {}},
      {{"--jpg-quality=80", "--jpg-chroma=high", "--filename-mask=%filename% small.%ext%"},
       {{"--jpg-quality", "80"},
        {"--jpg-chroma", "high"},
        {"--filename-mask", "%filename% small.%ext%"}}},
      // A value whose switch is on counts though it is the default value.
      {{"--rotation=0"}, {{"--rotation", "0"}}},
      {{"--gamma=1.5"}, {{"--brightness", "0"}, {"--contrast", "0"}, {"--gamma", "1.5"}}},
      {{"--skip-up-to-date", "--no-subfolders", "--png-interlaced"},
       {{"--png-interlaced", "1"},
        {"--no-subfolders", "1"},
        {"--output-policy", "skip-up-to-date"}}},
      // The watermark given last is the one in force.
      {{"--wm-image=logo.png", "--wm-text=hello"}, {{"--wm-text", "hello"}}},
      {{"--fr-solid-opacity=40"}, {{"--wm-solid-opacity", "40"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.params));
    ASSERT_EQ(Read(c.params).error, "");
    // A copy is needed because the next Read resets gSettings before the profile is read.
    const AppSettings read = gSettings;
    const Options options = OptionsInForce(gSettings);
    EXPECT_EQ(options, c.want);
    std::string profile = "[CLI]\n";
    for (const auto& [key, value] : options) profile += key + " = " + value + "\n";
    ASSERT_EQ(Read({"--profile=" + Write(profile)}).error, "");
    // The two switch fields are compared apart, because OptionsInForce reports the watermark and
    // rotation values but not their switches.
    EXPECT_EQ(OptionsInForce(gSettings), options);
    EXPECT_EQ(gSettings.watermark.doWatermark, read.watermark.doWatermark);
    EXPECT_EQ(gSettings.transform.doImageRotation, read.transform.doImageRotation);
  }
}

}  // namespace
}  // namespace rk
