/*
 * Checks how preferences are written to disk and read back. It covers the saved file's exact bytes
 * and its fixed group and key order, a round trip of every setting, and that each key drives its
 * own field. It also covers migration from older CFG versions, how text values are parsed, how
 * floats are written, and how failed loads and saves behave. kSavedLayout holds the expected
 * order. ParseSaved turns the saved bytes into a SavedFile, which GroupNames and KeysOf then
 * query. DistinctSettings gives every key its own value, so a round trip catches keys that are
 * crossed, dropped or left at their defaults.
 */
#include "settings/preferences_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "settings/settings_keys.h"
#include "tests/support/test_files.h"

namespace rk {
namespace {

// The groups and keys of a saved file in the order they must appear, Window written.
struct GroupLayout {
  const char* group;
  std::vector<std::string> keys;
};

// clang-format off
const GroupLayout kSavedLayout[] = {
    {"General",    {"CFG", "Language", "Update Range", "Update Date", "Save Window Position"}},
    {"Window",     {"IsMaximized", "Width", "Height", "X", "Y", "List Columns", "Preview",
                    "Preview Layout", "Preview Width"}},
    {"Interface",  {"UI Theme", "UI Size"}},
    {"Input",      {"Format"}},
    {"Output",     {"Format", "BMP BPP", "BMP Compression", "BMP Color Table", "DDS BPP", "EXR BPP",
                    "EXR Compression", "GIF BPP", "HDR BPP", "ICO BPP", "J2K BPP", "JNG BPP",
                    "JP2 BPP", "JPG BPP", "JPG Quality", "JPG Chroma", "JPG Save As", "JXR BPP",
                    "PBM BPP", "PCX BPP", "PFM BPP", "PGM BPP", "PNG BPP", "PNG Compression",
                    "PNG Interlaced", "PPM BPP", "PSD BPP", "TGA BPP", "TGA Compression",
                    "TIFF BPP", "TIFF Compression", "TIFF Color Mode", "WBMP BPP", "WEBP BPP",
                    "WEBP Quality", "XPM BPP"}},
    {"Transform",  {"Do Image Rotation", "Image Rotation Type", "Image Rotation",
                    "Image Rotation Back Color", "Do Image Resize", "Image Width",
                    "Image Width Unit", "Image Height", "Image Height Unit", "Keep Aspect Ratio",
                    "Image Resize Type", "Image Resize Algorithm", "Do Image Flip Horizontal",
                    "Do Image Flip Vertical"}},
    {"Adjustment", {"Do Image Color Correction", "Image Brightness", "Image Contrast",
                    "Image Gamma", "Image Invert", "Do Image Greyscale", "Do Image Threshold",
                    "Image Threshold", "Do Image Dither", "Image Dither Algorithm"}},
    {"Frame",      {"Do Frame", "Solid Left", "Solid Right", "Solid Top", "Solid Bottom",
                    "Solid Left Color", "Solid Right Color", "Solid Top Color",
                    "Solid Bottom Color", "Solid Opacity"}},
    {"Watermark",  {"Do Watermark", "Text", "Fonts", "Font", "Font Size", "Font Leading",
                    "Font Colors", "Font Color", "Font Style", "Font Effect", "Text Antialiasing",
                    "Text Alignment", "Text Padding", "Text Opacity", "Back Colors", "Back Color",
                    "Back Opacity", "Text Boundary", "Text Position", "Text X Offset",
                    "Text Y Offset", "Text Rotation", "Text Size", "Text Scale", "Image",
                    "Image Greyscale", "Image Opacity", "Image Boundary", "Image Position",
                    "Image X Offset", "Image Y Offset", "Image Rotation", "Image Size",
                    "Image Scale"}},
    {"Advanced",   {"Filename Mask", "File Timestamp", "Custom Timestamp", "Out Folders History",
                    "Out Folders Number", "Keep Subfolders", "Output Policy",
                    "Conversion Jobs"}},
    {"File",       {"Recent Out Folders", "Recent Files"}},
    {"Privacy",    {"Clean Recent Files"}},
};
// clang-format on

// A saved file taken apart: groups in order with their keys in order, and every value.
struct SavedFile {
  // GroupLayout is reused here with group left null: keys.front() holds the bracketed header line,
  // such as "[Output]", and the key names follow it in file order.
  std::vector<GroupLayout> groups;
  // Each value is the text after " = ", kept untrimmed; a key repeated within a group keeps only
  // its last value here, though both names stay in the group's key list.
  std::map<std::string, std::string> values;  // "Group/Key" -> value
};

// Splits a saved file at CR LF, checking that every line has that end and that each group
// closes with the "; " line.
SavedFile ParseSaved(const std::string& bytes) {
  SavedFile parsed;
  const std::string bom = "\xEF\xBB\xBF";
  // The file must open with the three-byte UTF-8 byte order mark; splitting starts after those
  // three bytes even when the check fails.
  EXPECT_EQ(bytes.substr(0, 3), bom);
  std::vector<std::string> lines;
  // Only CR LF ends a line; a trailing fragment without it is reported and dropped, so any key in
  // it never reaches the parsed result.
  for (std::size_t at = 3; at < bytes.size();) {
    const std::size_t end = bytes.find("\r\n", at);
    if (end == std::string::npos) {
      ADD_FAILURE() << "last line without CR LF: " << bytes.substr(at);
      break;
    }
    lines.push_back(bytes.substr(at, end - at));
    at = end + 2;
  }
  EXPECT_FALSE(lines.empty());
  if (lines.empty()) return parsed;
  // The line right after the mark is empty, so a saved file begins with the mark, then CR LF, and
  // only then the first group header.
  EXPECT_EQ(lines.front(), "");
  bool open = false;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    // Splitting only at CR LF leaves any lone CR or LF inside the line, which is how a text value
    // that broke the line structure shows up.
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "bare line break in " << line;
    if (line.starts_with("[")) {
      EXPECT_FALSE(open) << "group without its closing line before " << line;
      // The header line is stored as the first key, so group names and keys share one vector until
      // KeysOf strips it off.
      parsed.groups.push_back({nullptr, {}});
      parsed.groups.back().keys.push_back(line);  // the group line itself, taken off below
      open = true;
    } else if (line == "; ") {
      EXPECT_TRUE(open);
      open = false;
    } else {
      const std::size_t eq = line.find(" = ");
      EXPECT_NE(eq, std::string::npos) << line;
      // The empty check keeps keys.front() below from running on an empty vector when a key line
      // comes before any header.
      if (eq == std::string::npos || parsed.groups.empty()) continue;
      const std::string& header = parsed.groups.back().keys.front();
      // This strips the brackets: "[Output]" becomes "Output", so a "Format" line under it is
      // stored as "Output/Format".
      const std::string group = header.substr(1, header.size() - 2);
      parsed.groups.back().keys.push_back(line.substr(0, eq));
      parsed.values[group + "/" + line.substr(0, eq)] = line.substr(eq + 3);
    }
  }
  EXPECT_FALSE(open) << "last group without its closing line";
  return parsed;
}

// Returns the header lines with their brackets, in file order, for comparison against the layout.
std::vector<std::string> GroupNames(const SavedFile& file) {
  std::vector<std::string> names;
  for (const auto& g : file.groups) names.push_back(g.keys.front());
  return names;
}

// Only the first group with that header is searched; an unknown group records a failure and
// returns an empty list.
std::vector<std::string> KeysOf(const SavedFile& file, const std::string& group) {
  for (const auto& g : file.groups) {
    if (g.keys.front() == "[" + group + "]") return {g.keys.begin() + 1, g.keys.end()};
  }
  ADD_FAILURE() << "no group " << group;
  return {};
}

// Every setting set to a value of its own, unlike the defaults and unlike each other.
AppSettings DistinctSettings() {
  AppSettings s;
  SetDefaultSettings(s, false);
  // The counter starts at 1 for the first key. The third key, for example, gets text "v3 ..." or
  // int32 -100003, depending on its kind.
  int i = 0;
  for (const SettingKey& key : SettingKeys()) {
    ++i;
    switch (key.kind) {
      case SettingKind::kText:
        // The text carries non-ASCII UTF-8 bytes, a comma and a tab, so the round trip shows these
        // survive saving and loading unchanged.
        TextSetting(s, key) = "v" + std::to_string(i) + " Gr\xC3\xBC\xC3\x9F" + "e,a\tb";
        break;
      case SettingKind::kInt32:
        Int32Setting(s, key) = -100000 - i;
        break;
      case SettingKind::kDate:
        DateSetting(s, key) = kLatestDate - i;  // past 2038: dates are 64-bit
        break;
      case SettingKind::kInt8:
        Int8Setting(s, key) = static_cast<int8_t>(-i);
        break;
      case SettingKind::kFloat32:
        FloatSetting(s, key) = 2.5f + static_cast<float>(i);
        break;
    }
  }
  // This is set after the loop and overrides whatever value the loop gave it. Without it the
  // Window group would be written empty, and its values could not round-trip.
  s.general.saveWindowPosition = 1;
  return s;
}

// This is true for owned keys in the "Input" group. The reload test expects these to stay at their
// defaults, because saving without a list of families writes none of them.
bool IsInputOption(const SettingKey& key) {
  return std::string(key.owner).size() > 0 && std::string(key.group) == "Input";
}

TEST(PreferencesFile, SavedFileStartsWithMarkAndEmptyLine) {
  test::TempFolder dir;
  AppSettings s;
  SetDefaultSettings(s, false);
  ASSERT_TRUE(SavePreferences(s, dir / "config.ini"));
  const std::string bytes = test::ReadFile(dir / "config.ini");
  ASSERT_GE(bytes.size(), 6u);
  // The length is passed explicitly, so the expected string is exactly the mark, CR LF and the "["
  // of the first header.
  EXPECT_EQ(bytes.substr(0, 6), std::string("\xEF\xBB\xBF\r\n[", 6));
}

TEST(PreferencesFile, WritesGroupsAndKeysInTheirFixedOrder) {
  test::TempFolder dir;
  AppSettings s;
  SetDefaultSettings(s, false);
  ASSERT_TRUE(SavePreferences(s, dir / "config.ini"));
  const SavedFile saved = ParseSaved(test::ReadFile(dir / "config.ini"));

  std::vector<std::string> wantGroups;
  for (const GroupLayout& g : kSavedLayout) wantGroups.push_back(std::string("[") + g.group + "]");
  EXPECT_EQ(GroupNames(saved), wantGroups);
  for (const GroupLayout& g : kSavedLayout) EXPECT_EQ(KeysOf(saved, g.group), g.keys) << g.group;
  // CFG records the layout version (19), gamma is written with six decimals, and font colours are
  // one comma-separated line of hex values.
  EXPECT_EQ(saved.values.at("General/CFG"), "19");
  EXPECT_EQ(saved.values.at("Adjustment/Image Gamma"), "1.000000");
  EXPECT_EQ(saved.values.at("Watermark/Font Colors"),
            "000000,FFFFFF,FF0000,FF8000,FFFF00,008000,00FFFF,0000FF,8000FF");
}

TEST(PreferencesFile, ReloadsEverySettingItSaved) {
  test::TempFolder dir;
  const AppSettings written = DistinctSettings();
  ASSERT_TRUE(SavePreferences(written, dir / "config.ini"));
  AppSettings read;
  ASSERT_TRUE(LoadPreferences(read, dir / "config.ini"));

  AppSettings defaults;
  SetDefaultSettings(defaults, false);
  for (const SettingKey& key : SettingKeys()) {
    // Load options of input families the program does not read are never written.
    const AppSettings& want = IsInputOption(key) ? defaults : written;
    // Values are compared as the text SettingValueText gives, so float and date fields are checked
    // through their written form.
    EXPECT_EQ(SettingValueText(read, key), SettingValueText(want, key))
        << key.group << "/" << key.key;
  }
}

TEST(PreferencesFile, EveryKeyReachesAFieldOfItsOwn) {
  AppSettings base;
  SetDefaultSettings(base, false);
  for (const SettingKey& changed : SettingKeys()) {
    AppSettings s = base;
    // Each key is set from text to "changed" or "77", depending on its kind. Exactly that key's
    // text must then differ from the base.
    SetSettingFromText(s, changed, changed.kind == SettingKind::kText ? "changed" : "77");
    for (const SettingKey& other : SettingKeys()) {
      const bool differs = SettingValueText(s, other) != SettingValueText(base, other);
      // Keys are matched by address, so each SettingKeys() call must yield the same table entries.
      // A second key that differs means two keys share a field, or one key writes into another's.
      EXPECT_EQ(differs, &other == &changed) << "setting " << changed.group << "/" << changed.key
                                             << " changed " << other.group << "/" << other.key;
    }
  }
}

TEST(PreferencesFile, WindowGroupIsEmptyWhenPositionIsNotSaved) {
  test::TempFolder dir;
  AppSettings s;
  SetDefaultSettings(s, false, {1920, 1080});
  s.general.saveWindowPosition = 0;
  // These window values are written into the settings, but with saveWindowPosition at 0 none of
  // them reach the file.
  s.window = {1, 3, 4, 800, 600};
  ASSERT_TRUE(SavePreferences(s, dir / "config.ini"));
  const std::string bytes = test::ReadFile(dir / "config.ini");
  // The Window group still appears in its place, with only its header and closing line.
  EXPECT_NE(bytes.find("[Window]\r\n; \r\n[Interface]"), std::string::npos);

  AppSettings read;
  ASSERT_TRUE(LoadPreferences(read, dir / "config.ini"));
  // With no Window keys in the file, the load defaults apply: x and y at 100, 510 by 330, not
  // maximised.
  EXPECT_EQ(read.window.isMaximized, 0);
  EXPECT_EQ(read.window.x, 100);
  EXPECT_EQ(read.window.y, 100);
  EXPECT_EQ(read.window.width, 510);
  EXPECT_EQ(read.window.height, 330);
}

TEST(PreferencesFile, WritesTheLoadOptionsOfTheGivenInputFamilies) {
  test::TempFolder dir;
  AppSettings s;
  SetDefaultSettings(s, false);
  const std::vector<std::string> families = {"raw", "tga", "dds"};
  // Only the load options of the named families follow "Format". tga adds no keys, while raw gives
  // five and dds one.
  ASSERT_TRUE(SavePreferences(s, dir / "config.ini", families));
  const SavedFile saved = ParseSaved(test::ReadFile(dir / "config.ini"));
  EXPECT_EQ(KeysOf(saved, "Input"),
            (std::vector<std::string>{"Format", "RAW Load As", "RAW Header Size", "RAW Image Width",
                                      "RAW Image Height", "RAW Tone Mapping", "DDS Load As"}));
}

TEST(PreferencesFile, InputLoadOptionsOfAnOlderFileAreDroppedOnSave) {
  test::TempFolder dir;
  // This older file has no byte order mark and no closing lines, yet it still loads.
  test::WriteFile(dir / "config.ini", "[General]\r\nCFG = 19\r\n[Input]\r\nDDS Load As = 2\r\n");
  AppSettings s;
  ASSERT_TRUE(LoadPreferences(s, dir / "config.ini"));
  EXPECT_EQ(s.input.ddsLoadAs, 2);
  // The value is loaded into its field, but a save given no families writes only "Format" in the
  // Input group.
  ASSERT_TRUE(SavePreferences(s, dir / "config.ini"));
  const SavedFile saved = ParseSaved(test::ReadFile(dir / "config.ini"));
  EXPECT_EQ(KeysOf(saved, "Input"), std::vector<std::string>{"Format"});
}

TEST(PreferencesFile, MissingOrUnreadableFileGivesTheWindowDefaults) {
  test::TempFolder dir;
  // A folder with the file's name makes the second path exist but unreadable as a file.
  std::filesystem::create_directory(dir / "folder.ini");
  AppSettings defaults;
  SetDefaultSettings(defaults, false);
  for (const std::string& path : {dir / "absent.ini", dir / "folder.ini"}) {
    // Starting from DistinctSettings proves that a failed load overwrites every field with a
    // default rather than leaving it as it was.
    AppSettings s = DistinctSettings();
    EXPECT_FALSE(LoadPreferences(s, path)) << path;
    for (const SettingKey& key : SettingKeys()) {
      if (key.kind == SettingKind::kDate) {
        // Dates may differ by up to five between two default settings built moments apart, so they
        // are compared with that tolerance.
        EXPECT_LE(std::llabs(DateSetting(s, key) - DateSetting(defaults, key)), 5) << key.key;
      } else {
        EXPECT_EQ(SettingValueText(s, key), SettingValueText(defaults, key)) << key.key;
      }
    }
    EXPECT_EQ(s.transform.keepAspectRatio, 1);
    EXPECT_EQ(s.layoutVersion, 19);
  }
}

TEST(PreferencesFile, KeysMissingFromTheFileTakeTheLoadDefaults) {
  test::TempFolder dir;
  test::WriteFile(dir / "config.ini", "\xEF\xBB\xBF\r\n[General]\r\nCFG = 19\r\n; \r\n");
  // Every key absent from the file is reset to its load default, not kept from DistinctSettings.
  AppSettings s = DistinctSettings();
  ASSERT_TRUE(LoadPreferences(s, dir / "config.ini"));
  EXPECT_EQ(s.window.x, 100);
  EXPECT_EQ(s.window.y, 100);
  EXPECT_EQ(s.window.width, 510);
  EXPECT_EQ(s.transform.keepAspectRatio, 1);
  EXPECT_EQ(s.output.jpgQuality, 95);
  EXPECT_EQ(s.adjustment.imageGamma, 1.0f);
  EXPECT_EQ(s.advanced.filenameMask, "%filename%.%ext%");
  EXPECT_EQ(s.watermark.text, kDefaultWatermarkText);
}

// A hand-written file in odd letter case and spacing, read into named fields.
TEST(PreferencesFile, ReadsGroupsAndKeysInAnyLetterCase) {
  test::TempFolder dir;
  // The lines end in LF only, spaces around "=" are optional ("Y=8"), and names differ in letter
  // case. The same key name under two groups reaches two separate fields. "image gamma" under
  // Watermark matches no key there, so only the Adjustment value is used.
  test::WriteFile(dir / "config.ini",
                  "[GENERAL]\nCFG = 19\n[window]\nx = 7\nY=8\n[OUTPUT]\nJPG QUALITY = 42\n"
                  "format = png\n[transform]\nimage rotation = 90\n[WaterMark]\n"
                  "IMAGE ROTATION = 45\nFont Color =  FF8000  \nimage gamma = 3\n"
                  "[adjustment]\nIMAGE GAMMA = 2.25\n");
  AppSettings s;
  ASSERT_TRUE(LoadPreferences(s, dir / "config.ini"));
  EXPECT_EQ(s.window.x, 7);
  EXPECT_EQ(s.window.y, 8);
  EXPECT_EQ(s.output.jpgQuality, 42);
  EXPECT_EQ(s.output.format, "png");
  EXPECT_EQ(s.transform.imageRotation, 90);
  EXPECT_EQ(s.watermark.imageRotation, 45);
  EXPECT_EQ(s.watermark.fontColor, "FF8000");
  EXPECT_EQ(s.adjustment.imageGamma, 2.25f);
}

struct MigrationCase {
  const char* name;
  const char* file;  // after "[General]\r\n"
  const char* group;
  const char* key;
  const char* want;
};

// The cases cover several migrations. A file without CFG, or one below 11, gets ".%ext%" appended
// to a mask lacking the exact lowercase "%ext%". Below 14, RAW Load As 1 becomes 3 while 0 stays.
// Below 19, "TIFF Color Model" and "PSD Color Model" feed the renamed "Color Mode" keys, except
// that an old value of 0 leaves the new key's own value in place. At 19 the old TIFF key is
// ignored.
class PreferencesMigration : public testing::TestWithParam<MigrationCase> {};

TEST_P(PreferencesMigration, BringsOlderValuesUpToDate) {
  const MigrationCase& c = GetParam();
  test::TempFolder dir;
  // Each case's file text follows a General header written with CR LF; cases without a CFG line
  // stand for the oldest layout.
  test::WriteFile(dir / "config.ini", std::string("[General]\r\n") + c.file);
  AppSettings s;
  ASSERT_TRUE(LoadPreferences(s, dir / "config.ini"));
  const SettingKey* key = FindSettingKey(c.group, c.key);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(SettingValueText(s, *key), c.want);
  // The loaded version is raised to 19 whatever CFG the file held.
  EXPECT_EQ(s.layoutVersion, 19);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Preferences, PreferencesMigration, testing::Values(
    MigrationCase{"mask_without_version_gets_ext",  "[Advanced]\r\nFilename Mask = %filename%\r\n",                 "Advanced", "Filename Mask",   "%filename%.%ext%"},
    MigrationCase{"mask_ext_is_case_sensitive",     "[Advanced]\r\nFilename Mask = %filename%.%EXT%\r\n",           "Advanced", "Filename Mask",   "%filename%.%EXT%.%ext%"},
    MigrationCase{"mask_with_ext_kept",             "CFG = 10\r\n[Advanced]\r\nFilename Mask = %ext%_%filename%\r\n", "Advanced", "Filename Mask", "%ext%_%filename%"},
    MigrationCase{"mask_from_version_11_kept",      "CFG = 11\r\n[Advanced]\r\nFilename Mask = %filename%\r\n",     "Advanced", "Filename Mask",   "%filename%"},
    MigrationCase{"raw_load_as_renumbered",         "CFG = 13\r\n[Input]\r\nRAW Load As = 1\r\n",                   "Input",    "RAW Load As",     "3"},
    MigrationCase{"raw_load_as_auto_kept",          "CFG = 13\r\n[Input]\r\nRAW Load As = 0\r\n",                   "Input",    "RAW Load As",     "0"},
    MigrationCase{"raw_load_as_from_version_14",    "CFG = 14\r\n[Input]\r\nRAW Load As = 1\r\n",                   "Input",    "RAW Load As",     "1"},
    MigrationCase{"tiff_color_model_renamed",       "CFG = 18\r\n[Output]\r\nTIFF Color Model = 1\r\n",             "Output",   "TIFF Color Mode", "1"},
    MigrationCase{"tiff_old_key_zero_keeps_new",    "CFG = 18\r\n[Output]\r\nTIFF Color Model = 0\r\nTIFF Color Mode = 1\r\n", "Output", "TIFF Color Mode", "1"},
    MigrationCase{"tiff_old_key_ignored_at_19",     "CFG = 19\r\n[Output]\r\nTIFF Color Model = 1\r\n",             "Output",   "TIFF Color Mode", "0"},
    MigrationCase{"psd_color_model_renamed",        "CFG = 18\r\n[Input]\r\nPSD Color Model = 2\r\n",               "Input",    "PSD Color Mode",  "2"}),
    [](const auto& p) { return std::string(p.param.name); });
// clang-format on

TEST(PreferencesFile, RenamedColourKeyIsNotWrittenBack) {
  test::TempFolder dir;
  test::WriteFile(dir / "config.ini",
                  "[General]\r\nCFG = 18\r\n[Output]\r\nTIFF Color Model = 1\r\n");
  AppSettings s;
  ASSERT_TRUE(LoadPreferences(s, dir / "config.ini"));
  // A file loaded at version 18 is saved in the current form: only the new key name, with CFG
  // raised to 19.
  ASSERT_TRUE(SavePreferences(s, dir / "config.ini"));
  const SavedFile saved = ParseSaved(test::ReadFile(dir / "config.ini"));
  EXPECT_EQ(saved.values.count("Output/TIFF Color Model"), 0u);
  EXPECT_EQ(saved.values.at("Output/TIFF Color Mode"), "1");
  EXPECT_EQ(saved.values.at("General/CFG"), "19");
}

TEST(PreferencesFile, LineBreakInsideATextCannotAddLinesToTheFile) {
  test::TempFolder dir;
  AppSettings s;
  SetDefaultSettings(s, false);
  // The text holds a CR LF, a fake group header and key, and a bare LF.
  s.file.recentOutFolders = "/tmp/a\r\n[General]\r\nCFG = 3\n/tmp/b";
  ASSERT_TRUE(SavePreferences(s, dir / "config.ini"));
  const SavedFile saved = ParseSaved(test::ReadFile(dir / "config.ini"));
  // Each CR and each LF becomes one space. CR LF therefore gives two spaces and the bare LF one,
  // so no injected line or group reaches the file.
  EXPECT_EQ(saved.values.at("File/Recent Out Folders"), "/tmp/a  [General]  CFG = 3 /tmp/b");
  EXPECT_EQ(saved.values.at("General/CFG"), "19");
  EXPECT_EQ(saved.groups.size(), std::size(kSavedLayout));
}

TEST(PreferencesFile, FailedSaveLeavesTheOldFileAlone) {
  test::TempFolder dir;
  AppSettings s;
  SetDefaultSettings(s, false);
  // A save into a folder that does not exist fails without creating that folder.
  EXPECT_FALSE(SavePreferences(s, dir / "missing-folder/config.ini"));
  EXPECT_FALSE(std::filesystem::exists(dir / "missing-folder"));

  // A folder where the file should be: the save fails and the folder stays.
  std::filesystem::create_directory(dir / "config.ini");
  EXPECT_FALSE(SavePreferences(s, dir / "config.ini"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "config.ini"));
  // No file is left under the ".new" name after the failed save.
  EXPECT_FALSE(std::filesystem::exists(dir / "config.ini.new"));
}

struct FloatCase {
  const char* name;
  float value;
  const char* text;
};

class PreferencesFloat : public testing::TestWithParam<FloatCase> {};

TEST_P(PreferencesFloat, WritesAndReadsBack) {
  const FloatCase& c = GetParam();
  // Finite values are written with six decimals. Infinities are written as "+Infinity" or
  // "-Infinity", and NaN as "NaN".
  EXPECT_EQ(FloatText(c.value), c.text);
  const float back = LeadingFloat(c.text);
  // NaN never equals itself, so NaN is checked with isnan rather than by value.
  if (std::isnan(c.value)) {
    EXPECT_TRUE(std::isnan(back));
  } else {
    EXPECT_EQ(back, c.value);
  }
}

constexpr float kInf = std::numeric_limits<float>::infinity();

// clang-format off
INSTANTIATE_TEST_SUITE_P(Preferences, PreferencesFloat, testing::Values(
    FloatCase{"one_and_a_half",    1.5f,    "1.500000"},
    FloatCase{"one",               1.0f,    "1.000000"},
    FloatCase{"negative",          -2.25f,  "-2.250000"},
    FloatCase{"small",             0.125f,  "0.125000"},
    FloatCase{"positive_infinity", kInf,    "+Infinity"},
    FloatCase{"negative_infinity", -kInf,   "-Infinity"},
    FloatCase{"not_a_number",      std::numeric_limits<float>::quiet_NaN(), "NaN"}),
    [](const auto& p) { return std::string(p.param.name); });
// clang-format on

struct ValueCase {
  const char* name;
  const char* group;
  const char* key;
  const char* stored;
  const char* read;
};

// The cases cover how stored text is parsed. Only a leading number is read ("80abc" gives 80), and
// text with no number gives 0. Int32 values saturate at 2147483647, and int8 values clamp to 127
// and -128. "1e60" overflows a float to +Infinity. Colours are trimmed, while lists keep their
// spaces and tabs.
class PreferencesValue : public testing::TestWithParam<ValueCase> {};

TEST_P(PreferencesValue, IsReadAsTheFileHoldsIt) {
  const ValueCase& c = GetParam();
  const SettingKey* key = FindSettingKey(c.group, c.key);
  ASSERT_NE(key, nullptr);
  AppSettings s;
  SetDefaultSettings(s, false);
  SetSettingFromText(s, *key, c.stored);
  EXPECT_EQ(SettingValueText(s, *key), c.read);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Preferences, PreferencesValue, testing::Values(
    ValueCase{"leading_number",      "Output",     "JPG Quality",    "80abc",        "80"},
    ValueCase{"negative_number",     "Adjustment", "Image Contrast", "-35",          "-35"},
    ValueCase{"no_number",           "Output",     "JPG Quality",    "high",         "0"},
    ValueCase{"empty",               "Frame",      "Solid Opacity",  "",             "0"},
    ValueCase{"int32_held",          "Window",     "Width",          "99999999999",  "2147483647"},
    ValueCase{"int8_negative",       "Watermark",  "Font Style",     "-3",           "-3"},
    ValueCase{"int8_held_high",      "Watermark",  "Font Style",     "300",          "127"},
    ValueCase{"int8_held_low",       "Watermark",  "Font Style",     "-129",         "-128"},
    ValueCase{"float_prefix",        "Adjustment", "Image Gamma",    "1.5x",         "1.500000"},
    ValueCase{"float_junk",          "Adjustment", "Image Gamma",    "gamma",        "0.000000"},
    ValueCase{"float_too_large",     "Adjustment", "Image Gamma",    "1e60",         "+Infinity"},
    ValueCase{"date",                "Advanced",   "Custom Timestamp", "1700000000", "1700000000"},
    ValueCase{"colour_trimmed",      "Watermark",  "Back Color",     "  00FF00 ",    "00FF00"},
    ValueCase{"list_untrimmed",      "File",       "Recent Out Folders", " /a\t/b ", " /a\t/b "}),
    [](const auto& p) { return std::string(p.param.name); });
// clang-format on

}  // namespace
}  // namespace rk
