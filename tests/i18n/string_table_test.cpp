/*
 * Checks the compiled-in string table against its own listing of the English texts, and the
 * lookups and formatting built on it. Loading with an empty path gives the compiled-in texts in
 * the global gStringTable: groups named in upper case after one leading group that the tests skip,
 * each group owning an inclusive range [first, last] of the shared keys and texts arrays, sorted
 * by key, with a 256-slot index of the first key for each first byte. LookupText matches group and
 * key without regard to letter case and returns %NO_STRING_ERROR% on any miss; a language file
 * loaded on top replaces only texts it names. FormatText fills the %sN% placeholders.
 */
#include "i18n/string_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/test_files.h"

namespace rk {
namespace {

// The English texts as the interface shows them, kept apart from the program's own copy so that
// a lost, misspelt or misfiled text fails.
struct ListedGroup {
  // Written in mixed case as the program asks for it; the table holds it upper-cased.
  const char* group;
  // Listed in reading order, not key order, and duplicates are allowed: Preferences lists Medium
  // twice, both with the text Medium, and the built range must hold both entries.
  std::vector<std::pair<const char*, const char*>> entries;
};

// clang-format off
const ListedGroup kListedTexts[] = {
    {"Menu",
     {
         {"File",                  "&File"},
         {"New",                   "&New"},
         {"Open",                  "&Open..."},
         {"Save As",               "Save &As..."},
         {"Select Input File",     "Add Input &File..."},
         {"Select Input Files",    "&Add Input Files..."},
         {"Select Input Folder",   "Add Input F&older..."},
         {"Delete Input Files",    "&Delete Files From the List"},
         {"Select Output Folder",  "Select &Output Folder..."},
         {"Output Format Options", "O&ptions..."},
         {"Import Input Files",    "&Import Files..."},
         {"Export Input Files",    "&Export Files..."},
         {"Exit",                  "E&xit"},
         {"Edit",                  "&Edit"},
         {"Copy",                  "&Copy"},
         {"Delete",                "&Delete"},
         {"Select All",            "Select &All"},
         {"Converter",             "&Converter"},
         {"Convert",               "Con&vert"},
         {"Batch Convert",         "&Batch Convert..."},
         {"Custom Converter",      "&Find a File Converter..."},
         {"Preferences",           "&Preferences..."},
         {"Help",                  "&Help"},
         {"Manual",                "User &Manual..."},
         {"Send Feedback",         "Send &Feedback"},
         {"Visit Homepage",        "Visit the Program's &Homepage"},
         {"Check For New Version", "Check For a New &Version"},
         {"About",                 "&About..."},
         {"View",                  "&View"},
         {"Preview",               "&Preview"},
     }},
    {"General",
     {
         {"Input File",    "Input File:"},
         {"Input Files",   "Input Files:"},
         {"Filename",      "Filename"},
         {"Output Folder", "Output Folder:"},
         {"Output Format", "Output Format:"},
         {"Convert",       "Convert"},
         {"Ready",         "Ready"},
         {"Preparing",     "Preparing..."},
         {"Importing",     "Importing..."},
         {"Converting",    "Converting..."},
         {"Converting On One Helper", "Converting on one helper (%s1%)..."},
         {"Converting On Helpers", "Converting on %s1% of %s2% helpers (memory limit)..."},
         {"Column Name",       "Name"},
         {"Column Folder",     "Folder"},
         {"Column Size",       "Size"},
         {"Column Dimensions", "Dimensions"},
         {"Column Depth",      "Depth"},
         {"Column Status",     "Status"},
         {"Depth Bits",        "%s1%-bit"},
         {"Depth Grey",        "grey"},
         {"Depth Colour Map",  "colour map"},
         {"Depth Alpha",       "alpha"},
         {"Depth RLE",         "RLE"},
         {"Status Queued",     "queued"},
         {"Status Converted",  "converted"},
         {"Status Skipped",    "skipped"},
         {"Status Failed",     "failed"},
         {"Status Refused",    "refused: %s1%"},
         {"Files Summary",     "%s1% files (%s2%)"},
         {"One File Summary",  "1 file (%s1%)"},
         {"Batch Converted",   "%s1% converted"},
         {"Batch Skipped",     "%s1% skipped"},
         {"Batch Failed",      "%s1% failed"},
     }},
    {"Msg",
     {
         {"Error",                        "Error"},
         {"Warning",                      "Warning"},
         {"Insufficient memory",          "Insufficient Memory"},
         {"Unable to open file",          "Unable to open the file: %s1%!"},
         {"Unable to save file",          "Unable to save the file: %s1%!"},
         {"Empty input files",            "No input file(s) found. Please, add valid file(s) and try again!"},
         {"Empty input folder",           "The input folder's field is empty. Please, check the existed input folder and try again!"},
         {"Invalid input folder",         "The following input folder is invalid or doesn't exist:\r\n%s1%\r\n\r\nPlease, correct the input path and try again!"},
         {"Empty output folder",          "The output folder's field is empty. Please, select existed output folder and try again!"},
         {"Invalid output folder",        "The following output folder is invalid or doesn't exist:\r\n%s1%\r\n\r\nPlease, correct the output path and try again!"},
         {"Invalid width",                "Invalid resize width value!"},
         {"Invalid height",               "Invalid resize height value!"},
         {"Invalid conversion type",      "Invalid conversion type!"},
         {"Invalid watermark font",       "Unable to load selected font for a watermark: %s1%"},
         {"Empty watermark image",        "Selected watermark image is invalid/empty!"},
         {"Invalid watermark image",      "Unable to load selected file as a watermark image: %s1%"},
         {"Import complete",              "Import complete, new files added: %s1%"},
         {"Import is not complete",       "Import stopped"},
         {"Export complete",              "Export complete, entries saved: %s1%"},
         {"Export is not complete",       "Export stopped"},
         {"Conversion complete",          "Conversion complete"},
         {"Conversion is not complete",   "Conversion stopped"},
         {"Progress",                     "(%s1%/%s2%)"},
         {"Files converted",              "Files converted: %s1% of %s2%"},
         {"Files skipped",                "Files skipped: %s1%"},
         {"Batch Result",                 "Converted %s1% of %s2% \u2014 %s3% failed, %s4% skipped"},
         {"Failed Files",                 "Files that failed"},
         {"Show Failed Files",            "Click to show the files that failed"},
         {"Skipped output exists",        "Skipped, the output exists: %s1%"},
         {"Skipped output up to date",    "Skipped, the output is up to date: %s1%"},
         {"New Update",                   "New Update"},
         {"New Update Text",              "A new version of Brightwell TGA to IMAGE is available! Are you ready to download it right now?"},
         {"No Update",                    "No Update"},
         {"No Update Text",               "There is no update of Brightwell TGA to IMAGE yet. You're using the most recent version."},
         {"Check for Updates",            "Check for Updates"},
         {"Ask check for updates",        "Do you want to check for updates?"},
         {"Reset to Defaults",            "Reset to Defaults"},
         {"Ask reset to defaults",        "Are you sure you want to reset all your settings to the default values?"},
         {"Internet connection problems", "Internet connection problems!"},
         {"Ask overwrite file",           "The file already exist. Do you want to overwrite it?"},
         {"Clean recent files",           "Clean Recent Files"},
         {"Ask clean recent files",       "Do you want to clean the recent files list?"},
         {"Ask continue to find",         "No matches of %s1% found!\r\n\r\nDo you want to search from the start of the list?"},
         {"Ask break import",             "Do you want to break the import?"},
         {"Ask break export",             "Do you want to break the export?"},
         {"Ask break conversion",         "Do you want to break the conversion?"},
         {"Empty extensions",             "Please, fill all required fields and try again!"},
         {"No program to open",           "No program was found to open this. You can copy it from here:\r\n\r\n%s1%"},
     }},
    {"Dialog",
     {
         {"Select Input Files",     "Select Input Files"},
         {"Select Input Folder",    "Select Input Folder"},
         {"Select Output Folder",   "Select Output Folder"},
         {"Import Input Files",     "Import Input Files From A List"},
         {"Export Input Files",     "Export Input Files"},
         {"Select Watermark Image", "Select Watermark Image"},
         {"All Supported Files",    "All Supported Files"},
         {"Text Files",             "Text Files"},
         {"All Files",              "All Files"},
         {"Import Progress",        "Importing"},
         {"Export Progress",        "Exporting"},
         {"Convert Progress",       "Converting"},
         {"Time Remaining",         "Time Remaining: %s1%"},
         {"Time Remaining Rate",    "Time Remaining: %s1% (%s2% files/s)"},
         {"Time Unknown",           "Unknown"},
         {"OK",                     "OK"},
         {"Cancel",                 "Cancel"},
         {"Help",                   "Help"},
         {"Defaults",               "&Defaults"},
     }},
    {"Preferences",
     {
         {"Title",                 "Preferences..."},
         {"None",                  "None"},
         {"Auto",                  "Auto"},
         {"General",               "General"},
         {"Language",              "Language:"},
         {"Check for Updates",     "Check for Updates:"},
         {"Every day",             "Every day"},
         {"Every week",            "Every week"},
         {"Every month",           "Every month"},
         {"Every 3 months",        "Every 3 months"},
         {"Every 6 months",        "Every 6 months"},
         {"Never",                 "Never"},
         {"Save window position",  "Save Window's Coords:"},
         {"Interface",             "Interface"},
         {"UI Theme",              "Theme:"},
         {"UI Size",               "Icon Size:"},
         {"Small",                 "Small"},
         {"Medium",                "Medium"},
         {"Large",                 "Large"},
         {"Extra Large",           "Extra Large"},
         {"Huge",                  "Huge"},
         {"Input",                 "Input"},
         {"Input Format",          "Input Format:"},
         {"Header Size",           "Header Size:"},
         {"Bytes",                 "bytes"},
         {"Load As",               "Load As:"},
         {"RGB8",                  "RGB 8-bit"},
         {"RGB16",                 "RGB 16-bit"},
         {"RGB24",                 "RGB 24-bit"},
         {"RGB48HS",               "RGB 48-bit (HS)"},
         {"RGB48",                 "RGB 48-bit"},
         {"BGRA",                  "BGR 32-bit"},
         {"RGBA",                  "RGB 32-bit"},
         {"Frame Loading",         "Frame Loading:"},
         {"All Frames",            "All"},
         {"First Frame",           "First"},
         {"Middle Frame",          "Middle"},
         {"Last Frame",            "Last"},
         {"Random Frame",          "Random"},
         {"Tone Mapping",          "HDR Tone Mapping:"},
         {"Linear",                "Linear"},
         {"Adaptive Logarithmic",  "Adaptive Logarithmic"},
         {"DR Reduction",          "DR Reduction"},
         {"Gradient Domain",       "Gradient Domain"},
         {"Output",                "Output"},
         {"Output Format",         "Output Format:"},
         {"Bits Per Pixel",        "Bits Per Pixel:"},
         {"Compression",           "Compression:"},
         {"RLE",                   "RLE"},
         {"ZIP",                   "ZIP"},
         {"PIZ",                   "PIZ Wavelet"},
         {"PXR24",                 "PXR24"},
         {"B44",                   "B44"},
         {"ZLIB1",                 "ZLib Level 1"},
         {"ZLIB6",                 "ZLib Level 6"},
         {"ZLIB9",                 "ZLib Level 9"},
         {"CCITTFAX3",             "CCITT Group 3 Fax"},
         {"CCITTFAX4",             "CCITT Group 4 Fax"},
         {"PACKBITS",              "PackBits"},
         {"DEFLATE",               "Deflate (ZLib)"},
         {"ADOBEDEFLATE",          "Adobe Deflate"},
         {"LZW",                   "LZW"},
         {"JPEG",                  "JPEG"},
         {"LOGLUV",                "LogLuv"},
         {"Color Table",           "Color Table:"},
         {"Exact",                 "Exact"},
         {"Color Mode",            "Color Mode:"},
         {"RGB",                   "RGB"},
         {"CMYK",                  "CMYK"},
         {"LAB",                   "LAB"},
         {"Image Quality",         "Image Quality:"},
         {"Chroma Subsampling",    "Chroma Subsampling:"},
         {"Low",                   "Low"},
         {"Medium",                "Medium"},
         {"High",                  "High"},
         {"Save As",               "Save As:"},
         {"Baseline Standard",     "Baseline Standard"},
         {"Baseline Simple",       "Baseline Simple"},
         {"Baseline Optimized",    "Baseline Optimized"},
         {"Progressive",           "Progressive"},
         {"Interlaced",            "Interlaced:"},
         {"Transform",             "Transform"},
         {"Image Rotation",        "Image Rotation:"},
         {"Rotation Type",         "Rotation Type:"},
         {"Simple Rotation",       "Simple"},
         {"Advanced Rotation",     "Advanced"},
         {"Rotation Angle",        "Rotation Angle:"},
         {"Background Color",      "Background Color:"},
         {"Image Resize",          "Image Resize:"},
         {"Image Width",           "Image Width:"},
         {"Image Height",          "Image Height:"},
         {"Pixels",                "pixels"},
         {"Percent",               "percent"},
         {"Keep Aspect Ratio",     "Keep Proportions:"},
         {"Resize Type",           "Resize Type:"},
         {"All Images",            "All Images"},
         {"Large Images",          "Large Images"},
         {"Resize Algorithm",      "Resize Algorithm:"},
         {"Box",                   "Box"},
         {"Bilinear",              "Bilinear"},
         {"Bspline",               "B-Spline"},
         {"Bicubic",               "Bicubic"},
         {"Catmullrom",            "Catmull-Rom Spline"},
         {"Lanczos",               "Lanczos"},
         {"Image Flip Horizontal", "Flip Horizontal:"},
         {"Image Flip Vertical",   "Flip Vertical:"},
         {"Adjustment",            "Adjustment"},
         {"Image Brightness",      "Image Brightness:"},
         {"Image Contrast",        "Image Contrast:"},
         {"Image Gamma",           "Gamma Correction:"},
         {"Image Invert",          "Invert Image:"},
         {"Image Greyscale",       "Greyscale Image:"},
         {"Image Threshold",       "Image Threshold:"},
         {"Threshold Level",       "Threshold Level:"},
         {"Image Dither",          "Image Dither:"},
         {"Dither Algorithm",      "Dithering Algorithm:"},
         {"FS",                    "Floyd and Steinberg error diffusion"},
         {"Bayer4",                "Bayer ordered dot dithering 4x4"},
         {"Bayer8",                "Bayer ordered dot dithering 8x8"},
         {"Bayer16",               "Bayer ordered dot dithering 16x16"},
         {"Cluster6",              "Clustered dot dithering 6x6"},
         {"Cluster8",              "Clustered dot dithering 8x8"},
         {"Cluster16",             "Clustered dot dithering 16x16"},
         {"Frame",                 "Frame"},
         {"Frame Type",            "Frame:"},
         {"Frame Solid",           "Solid Color"},
         {"Left",                  "Left:"},
         {"Right",                 "Right:"},
         {"Top",                   "Top:"},
         {"Bottom",                "Bottom:"},
         {"Left Color",            "Left Color:"},
         {"Right Color",           "Right Color:"},
         {"Top Color",             "Top Color:"},
         {"Bottom Color",          "Bottom Color:"},
         {"Watermark",             "Watermark"},
         {"Watermark Type",        "Watermark:"},
         {"Watermark Text",        "Text"},
         {"Watermark Image",       "Image"},
         {"Text",                  "Text:"},
         {"Image",                 "Image:"},
         {"Font",                  "Font:"},
         {"Font Size",             "Font Size:"},
         {"Points",                "points"},
         {"Font Leading",          "Font Leading:"},
         {"Font Color",            "Font Color:"},
         {"Color",                 "Color"},
         {"Black",                 "Black"},
         {"Silver",                "Silver"},
         {"Gray",                  "Gray"},
         {"White",                 "White"},
         {"Maroon",                "Maroon"},
         {"Red",                   "Red"},
         {"Purple",                "Purple"},
         {"Fuchsia",               "Fuchsia"},
         {"Green",                 "Green"},
         {"Lime",                  "Lime"},
         {"Olive",                 "Olive"},
         {"Yellow",                "Yellow"},
         {"Navy",                  "Navy"},
         {"Blue",                  "Blue"},
         {"Teal",                  "Teal"},
         {"Aqua",                  "Aqua"},
         {"Orange",                "Orange"},
         {"Brown",                 "Brown"},
         {"Violet",                "Violet"},
         {"Font Style",            "Font Style:"},
         {"Regular",               "Regular"},
         {"Bold",                  "Bold"},
         {"Italic",                "Italic"},
         {"Bold Italic",           "Bold Italic"},
         {"Font Effect",           "Font Effect:"},
         {"Underline",             "Underline"},
         {"Strikeout",             "Strikethrough"},
         {"Antialiasing",          "Antialiasing:"},
         {"Text Alignment",        "Text Alignment:"},
         {"Align Left",            "Left"},
         {"Align Center",          "Center"},
         {"Align Right",           "Right"},
         {"Text Padding",          "Text Padding:"},
         {"Text Opacity",          "Text Opacity:"},
         {"Background Opacity",    "Background Opacity:"},
         {"Opacity",               "Opacity:"},
         {"Boundary",              "Boundary:"},
         {"Bound Image",           "Image"},
         {"Bound Frame",           "Frame"},
         {"Position",              "Position:"},
         {"Top-Left",              "Top-Left"},
         {"Top-Center",            "Top-Center"},
         {"Top-Right",             "Top-Right"},
         {"Middle-Left",           "Middle-Left"},
         {"Middle-Center",         "Middle-Center"},
         {"Middle-Right",          "Middle-Right"},
         {"Bottom-Left",           "Bottom-Left"},
         {"Bottom-Center",         "Bottom-Center"},
         {"Bottom-Right",          "Bottom-Right"},
         {"X-Offset",              "X-Offset:"},
         {"Y-Offset",              "Y-Offset:"},
         {"Size",                  "Size:"},
         {"Fixed",                 "Fixed"},
         {"Proportional",          "Proportional"},
         {"Fit",                   "Fit"},
         {"Fill",                  "Fill"},
         {"Scale",                 "Scale:"},
         {"Advanced",              "Advanced"},
         {"Filename Mask",         "Filename Mask:"},
         {"Output Policy",         "Existing Outputs:"},
         {"Replace Outputs",       "Replace"},
         {"Keep Outputs",          "Keep"},
         {"Replace Outdated Outputs", "Replace If Not Up to Date"},
         {"Conversion Jobs",       "Files at Once (0 = Auto):"},
         {"File Timestamp",        "File Timestamp:"},
         {"Current",               "Current"},
         {"Original",              "Original"},
         {"Custom",                "Custom"},
         {"Custom Timestamp",      "Custom Timestamp:"},
         {"Out Folders History",   "Output Folders History:"},
         {"Clean On Exit",         "Clean on Exit"},
         {"Keep Folders",          "Keep Recent"},
         {"Out Folders Number",    "Output Folders Number:"},
         {"Keep Subfolders",       "Keep Subfolders:"},
         {"Export",                "Export"},
         {"Txt",                   "TXT"},
         {"Txt Export",            "Export to TXT"},
         {"Csv Export",            "Export to CSV"},
         {"Csv",                   "CSV"},
         {"Csv Delimiter",         "CSV Delimiter:"},
         {"Privacy",               "Privacy"},
         {"Clean Recent Files",    "Clean Recent Files List on Exit"},
     }},
    {"About",
     {
         {"Title",   "About..."},
         {"Version", "Version:"},
         {"Website", "Web:"},
         {"Email",   "E-mail:"},
     }},
    {"Custom-Converter",
     {
         {"Title",  "Find a File Converter"},
         {"From",   "From:"},
         {"To",     "To:"},
         {"Search", "&Search"},
     }},
    {"Uninstall",
     {
         {"Title",          "Uninstall"},
         {"Uninstall Text", "Full Uninstall - Visit Uninstall Center"},
         {"Next",           "&Next"},
     }},
    {"Preview",
     {
         {"Title", "Preview"},
         {"Side by Side", "Side by Side"},
         {"Original", "Original"},
         {"Result", "Result"},
         {"Fit", "Fit"},
         {"One To One", "1:1"},
         {"Nothing Selected", "Select a file in the list to see it here, and what the conversion makes of it."},
         {"No Picture", "No picture"},
         {"Working", "Making the preview..."},
         {"Picture missing", "the preview helper left no picture"},
         {"No folder", "there is no temporary folder for the preview"},
         {"Timed out", "the preview took too long and was stopped"},
         {"Helper failed", "the preview helper ended without an answer: the file crashed or exhausted the decoder"},
         {"Cannot Preview", "No preview: %s1%"},
         {"Cannot Read", "The file cannot be read: %s1%"},
         {"Original Facts", "Original: %s1%, %s2%-bit"},
         {"Result Facts", "Result: %s1%, %s2%-bit %s3%, %s4% written"},
         {"Loses", "Loses: %s1%"},
         {"Cannot Show", "The written file cannot be shown: %s1%"},
         {"Would Fail", "The conversion would fail: %s1%"},
         {"Scaled Down", "Shown scaled down; 1:1 shows every pixel."},
     }},
};
// clang-format on

class StringTableTest : public testing::Test {
 protected:
  // gStringTable is global and other tests load language files into it, so every fixture test
  // starts from a fresh load of the compiled-in texts and stops at once if that load fails.
  void SetUp() override { ASSERT_TRUE(LoadStringTable("")); }
};

// Upper-cases byte by byte; the cast to unsigned char keeps bytes above 127 in the range
// std::toupper accepts.
std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The listed groups are compared in order with table groups 1 onwards, so group order, group
// names, key sets and texts must all match.
TEST_F(StringTableTest, HoldsExactlyTheListedGroupsKeysAndTexts) {
  const StringTable& table = gStringTable;
  // One more than listed because the table's first group is not one of the listed ones and is
  // skipped below.
  ASSERT_EQ(table.groups.size(), std::size(kListedTexts) + 1);
  for (std::size_t g = 0; g < std::size(kListedTexts); ++g) {
    const ListedGroup& listed = kListedTexts[g];
    const StringGroup& built = table.groups[g + 1];
    // The listing's names are mixed case; the table stores the upper-cased form, e.g.
    // Custom-Converter becomes CUSTOM-CONVERTER with the hyphen kept.
    EXPECT_EQ(built.name, Upper(listed.group));

    // The built range holds the listed entries, keys upper-cased, in key order.
    std::vector<std::pair<std::string, std::string>> want;
    for (const auto& [key, text] : listed.entries) want.emplace_back(Upper(key), text);
    // Pairs sort by key and then by text, byte order, so a key sorts before the longer keys it
    // starts: IMAGE comes before IMAGE BRIGHTNESS, and a space sorts before any letter.
    std::sort(want.begin(), want.end());
    std::vector<std::pair<std::string, std::string>> got;
    // first and last are both inside the group's range, so a group of n entries has last = first +
    // n - 1.
    for (int32_t k = built.first; k <= built.last; ++k) {
      got.emplace_back(table.keys[static_cast<std::size_t>(k)],
                       table.texts[static_cast<std::size_t>(k)]);
    }
    // Comparing whole vectors fails on a missing, extra or misspelt entry and on a text filed
    // under the wrong key.
    EXPECT_EQ(got, want) << listed.group;

    // Looking up with the listing's mixed-case names also proves the lookup path finds every
    // entry, not just that the arrays hold it.
    for (const auto& [key, text] : listed.entries) {
      EXPECT_EQ(LookupText(listed.group, key), text) << listed.group << "/" << key;
    }
  }
}

// For each listed group and each of the 256 byte values, the index slot must hold the position of
// the group's first key starting with that byte, or 0 when no key does. In About the sorted keys
// are EMAIL, TITLE, VERSION, WEBSITE, so slot T holds first + 1 and slot A holds 0.
TEST_F(StringTableTest, IndexPointsAtTheFirstKeyOfEachLetter) {
  for (std::size_t g = 1; g < gStringTable.groups.size(); ++g) {
    const StringGroup& group = gStringTable.groups[g];
    // All 256 slots are checked, including those no key starts with, so stray entries in unused
    // slots fail too.
    for (std::size_t c = 0; c < 256; ++c) {
      int32_t first = 0;
      // The first == 0 condition ends the scan at the first match, which is the lowest position
      // since the range is sorted.
      for (int32_t k = group.first; k <= group.last && first == 0; ++k) {
        const std::string& key = gStringTable.keys[static_cast<std::size_t>(k)];
        // The byte is compared as unsigned so keys starting above 127 would map to slots 128 to
        // 255 rather than to negative values.
        if (!key.empty() && static_cast<unsigned char>(key[0]) == c) first = k;
      }
      EXPECT_EQ(group.index[c], first) << group.name << " slot " << c;
    }
  }
}

// One lookup row: name becomes the test's suffix, want is the exact text expected,
// %NO_STRING_ERROR% for a miss.
struct LookupCase {
  const char* name;
  const char* group;
  const char* key;
  const char* want;
};

// The rows cover letter case, misses by key, by group and by empty strings, a key that exists only
// in another group, and keys that sit beside real keys in sort order.
class StringLookup : public testing::TestWithParam<LookupCase> {
 protected:
  // Unlike the fixture above, the load result is not checked here; a failed load would show up as
  // wrong texts in the rows.
  void SetUp() override { LoadStringTable(""); }
};

// Each row runs after the previous rows' lookups in a fresh table, so the remembered group
// is exercised both from nothing and from another group.
TEST_P(StringLookup, FindsTheText) {
  // key_of_other_group asks About for Error, which only Msg holds, so the search is confined to
  // the named group's range.
  const LookupCase& c = GetParam();
  // The prefix rows need an exact match: Image finds Image: rather than Image Width:, Imag misses
  // although three keys start with it, and Imagf sorts after every IMAGE key but before the next
  // key, so it falls between keys and misses.
  EXPECT_EQ(LookupText(c.group, c.key), c.want);
  // Switching to another group between the two identical lookups makes the second one start from
  // Msg rather than from the row's own group.
  EXPECT_EQ(LookupText("Msg", "Warning"), "Warning");
  // The same answer is expected again, whether the first lookup hit or missed; line_breaks_kept
  // also shows the CR LF pairs inside a text come back unchanged.
  EXPECT_EQ(LookupText(c.group, c.key), c.want);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(StringTable, StringLookup, testing::Values(
    LookupCase{"any_letter_case",        "msg",         "error",               "Error"},
    LookupCase{"upper_case",             "MENU",        "SAVE AS",             "Save &As..."},
    LookupCase{"missing_key",            "Msg",         "No such key",         "%NO_STRING_ERROR%"},
    LookupCase{"missing_group",          "Nowhere",     "Error",               "%NO_STRING_ERROR%"},
    LookupCase{"empty_key",              "Msg",         "",                    "%NO_STRING_ERROR%"},
    LookupCase{"empty_group",            "",            "Error",               "%NO_STRING_ERROR%"},
    LookupCase{"key_of_other_group",     "About",       "Error",               "%NO_STRING_ERROR%"},
    LookupCase{"duplicate_key",          "Preferences", "Medium",              "Medium"},
    LookupCase{"prefix_key",             "Preferences", "Image",               "Image:"},
    LookupCase{"longer_key",             "Preferences", "Image Width",         "Image Width:"},
    LookupCase{"key_beyond_last",        "Preferences", "Zzz",                 "%NO_STRING_ERROR%"},
    LookupCase{"key_between_keys",       "Preferences", "Imagf",               "%NO_STRING_ERROR%"},
    LookupCase{"prefix_of_a_key_only",   "Preferences", "Imag",                "%NO_STRING_ERROR%"},
    LookupCase{"non_ascii_key",          "Msg",         "\xC3\x89rror",        "%NO_STRING_ERROR%"},
    LookupCase{"hyphenated_group",       "custom-converter", "title",          "Find a File Converter"},
    LookupCase{"line_breaks_kept",       "Msg",         "Ask continue to find",
               "No matches of %s1% found!\r\n\r\nDo you want to search from the start of the list?"}),
    [](const auto& p) { return std::string(p.param.name); });
// clang-format on

TEST_F(StringTableTest, AlternatingGroupsGiveTheSameTexts) {
  // Three rounds cycle through Msg, Dialog, Msg, Menu and a missing group, so each lookup follows
  // a switch of group, and each round begins right after a failed group lookup.
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(LookupText("Msg", "Error"), "Error");
    EXPECT_EQ(LookupText("Dialog", "OK"), "OK");
    EXPECT_EQ(LookupText("Msg", "Progress"), "(%s1%/%s2%)");
    EXPECT_EQ(LookupText("Menu", "Exit"), "E&xit");
    // The key Exit exists in Menu, so this miss comes from the group alone.
    EXPECT_EQ(LookupText("Nowhere", "Exit"), "%NO_STRING_ERROR%");
  }
}

// Loads a language file over the compiled-in texts and checks which entries it may change.
TEST(StringTableLoad, LanguageFileOverridesOnlyWhatItHas) {
  test::TempFolder dir;
  // The file starts with the UTF-8 byte order mark and uses CR LF lines; section and key names are
  // written in other letter cases than the table's, and spaces surround each equals sign.
  test::WriteFile(dir / "de.ini",
                  "\xEF\xBB\xBF\r\n[msg]\r\nERROR = Fehler\r\nUnknown Key = x\r\n"
                  "[Nowhere]\r\nError = y\r\n[Preferences]\r\nmedium = Mittel\r\n"
                  "[Dialog]\r\nOK = \xC3\x9C"
                  "bernehmen\r\n");
  ASSERT_TRUE(LoadStringTable(dir / "de.ini"));
  // The lower-case [msg] section and upper-case ERROR key still override Msg/Error, and the spaces
  // around the equals sign are not part of the text.
  EXPECT_EQ(LookupText("Msg", "Error"), "Fehler");
  // A key the file does not name keeps its English text.
  EXPECT_EQ(LookupText("Msg", "Warning"), "Warning");
  // A key the file adds to a known group is not taken into the table.
  EXPECT_EQ(LookupText("Msg", "Unknown Key"), "%NO_STRING_ERROR%");
  // A whole section the table has no group for adds nothing.
  EXPECT_EQ(LookupText("Nowhere", "Error"), "%NO_STRING_ERROR%");
  // The lower-case key medium reaches the Preferences entry that the lookup for Medium returns.
  EXPECT_EQ(LookupText("Preferences", "Medium"), "Mittel");
  // The override text's bytes above 127 come back exactly as written in the file.
  EXPECT_EQ(LookupText("Dialog", "OK"),
            "\xC3\x9C"
            "bernehmen");

  // Loading again starts from the compiled-in texts; a file that cannot be read changes nothing.
  ASSERT_TRUE(LoadStringTable(dir / "absent.ini"));
  // Both earlier overrides are gone, so each load begins from the compiled-in texts rather than
  // from the previous language.
  EXPECT_EQ(LookupText("Msg", "Error"), "Error");
  EXPECT_EQ(LookupText("Preferences", "Medium"), "Medium");
}

// One formatting row: a template with %sN% placeholders, the four arguments for %s1% to %s4%, and
// the exact result.
struct FormatCase {
  const char* name;
  const char* templ;
  const char* args[4];
  const char* want;
};

// The rows show the order of replacement: placeholders 1 to 4 in turn, each replaced at every
// occurrence, with the case of the s ignored.
class TextFormatting : public testing::TestWithParam<FormatCase> {};

// An empty argument leaves its placeholder in place, as in empty_argument_kept; %s5% and broken
// forms such as %s1 are never placeholders.
TEST_P(TextFormatting, FillsThePlaceholders) {
  const FormatCase& c = GetParam();
  // Tracing inserted_text_rescanned: step 1 turns "%s1% and %s2%" into "%s2% and %s2%", step 2
  // into "x and x". In earlier_not_rescanned, "%s1%" inserted by step 2 stays, since step 1 is
  // over; in self_reference the text inserted for %s1% is not searched again for %s1%.
  EXPECT_EQ(FormatText(c.templ, c.args[0], c.args[1], c.args[2], c.args[3]), c.want);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(StringTable, TextFormatting, testing::Values(
    FormatCase{"progress",              "(%s1%/%s2%)",                    {"3", "10", "", ""},      "(3/10)"},
    FormatCase{"empty_argument_kept",   "Files converted: %s1% of %s2%",  {"", "5", "", ""},        "Files converted: %s1% of 5"},
    FormatCase{"inserted_text_rescanned", "%s1% and %s2%",                {"%s2%", "x", "", ""},    "x and x"},
    FormatCase{"earlier_not_rescanned", "%s2% and %s1%",                  {"a", "%s1%", "", ""},    "%s1% and a"},
    FormatCase{"self_reference",        "[%s1%]",                         {"%s1%%s1%", "", "", ""}, "[%s1%%s1%]"},
    FormatCase{"upper_case_s",          "%S1% %s1% %S4%",                 {"a", "", "", "d"},       "a a d"},
    FormatCase{"every_occurrence",      "%s3%-%s3%-%s3%",                 {"", "", "z", ""},        "z-z-z"},
    FormatCase{"all_four",              "%s4%%s3%%s2%%s1%",               {"1", "2", "3", "4"},     "4321"},
    FormatCase{"no_placeholder",        "plain",                          {"a", "b", "c", "d"},     "plain"},
    FormatCase{"partial_placeholder",   "%s1 s1% %s5%",                   {"a", "", "", ""},        "%s1 s1% %s5%"},
    FormatCase{"empty_template",        "",                               {"a", "b", "c", "d"},     ""}),
    [](const auto& p) { return std::string(p.param.name); });
// clang-format on

}  // namespace
}  // namespace rk
