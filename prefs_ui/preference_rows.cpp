/*
 * Describes the preferences window as static tables: one row array per page, one per group that a
 * rule shows, and the enabling and visibility rules that tie a trigger row to its targets.
 * BuildColumns puts these arrays into columns in page order. After the Input and Output page rows
 * it inserts one option group per input family and per output format, each made from the settings
 * table through OptionRow. RowColumns builds that list on its first call and returns the same
 * vector afterwards, so a column's index stays valid for the window that keeps its panels by that
 * index. SplitBars breaks the "|"-separated item, code, when and target texts into their parts.
 */
#include "prefs_ui/preference_rows.h"

#include <string_view>

#include "engine/format_registry.h"
#include "settings/settings_keys.h"

namespace rk {
namespace {

using R = RowKind;

// clang-format off
constexpr const char* kPageNames[kPageCount] = {
    "General", "Interface", "Input", "Output", "Transform", "Adjustment", "Frame", "Watermark",
    "Advanced",
};

// The update-check list stores the selected position, so "Never" is stored as 5.
constexpr const char* kUpdateRanges =
    "Every day|Every week|Every month|Every 3 months|Every 6 months|Never";
// Shared by the text and image watermark rows. The nine positions read left to right and top to
// bottom, so "Middle-Center" is stored as 4.
constexpr const char* kPositions =
    "Top-Left|Top-Center|Top-Right|Middle-Left|Middle-Center|Middle-Right|Bottom-Left|"
    "Bottom-Center|Bottom-Right";

// Trailing fields a row leaves out take the defaults in PreferenceRow: no items, a 0..0 range, no
// companion and no codes.
const PreferenceRow kGeneralRows[] = {
    // label                   kind             group        key                     items
    {"Language",               R::kLanguage,    "General",   "Language"},
    {"Check for Updates",      R::kList,        "General",   "Update Range",         kUpdateRanges},
    {"Save window position",   R::kCheckBox,    "General",   "Save Window Position"},
};

// UI Size stores its position 0..4. When OK is pressed, that position is compared with the stored
// size to decide whether the icons must change.
const PreferenceRow kInterfaceRows[] = {
    {"UI Theme",               R::kThemeList,   "Interface", "UI Theme"},
    {"UI Size",                R::kList,        "Interface", "UI Size",              "Small|Medium|Large|Extra Large|Huge"},
};

// Format lists are the page's only own row. The option groups that follow on this page are shown
// one at a time, by the selected format.
const PreferenceRow kInputRows[] = {
    {"Input Format",           R::kFormatList,  "Input",     "Format"},
};

const PreferenceRow kOutputRows[] = {
    {"Output Format",          R::kFormatList,  "Output",    "Format"},
};

// A number row carries its unit names as items and names the companion setting that stores the
// chosen unit. For example, Image Width in Percent stores unit 1 into "Image Width Unit".
const PreferenceRow kTransformRows[] = {
    // label                   kind             group        key                          items / low, high, companion
    {"Image Rotation",         R::kCheckBox,    "Transform", "Do Image Rotation"},
    {"Rotation Type",          R::kList,        "Transform", "Image Rotation Type",       "Simple Rotation|Advanced Rotation"},
    {"Rotation Angle",         R::kValuePair,   "Transform", "Image Rotation",            "", 0, 360},
    {"Background Color",       R::kColourPicker,"Transform", "Image Rotation Back Color"},
    {"Image Resize",           R::kCheckBox,    "Transform", "Do Image Resize"},
    {"Image Width",            R::kNumber,      "Transform", "Image Width",               "Pixels|Percent", 0, 0, "Image Width Unit"},
    {"Image Height",           R::kNumber,      "Transform", "Image Height",              "Pixels|Percent", 0, 0, "Image Height Unit"},
    {"Keep Aspect Ratio",      R::kCheckBox,    "Transform", "Keep Aspect Ratio"},
    {"Resize Type",            R::kList,        "Transform", "Image Resize Type",         "All Images|Large Images"},
    {"Resize Algorithm",       R::kList,        "Transform", "Image Resize Algorithm",    "Box|Bilinear|Bspline|Bicubic|Catmullrom|Lanczos"},
    {"Image Flip Horizontal",  R::kCheckBox,    "Transform", "Do Image Flip Horizontal"},
    {"Image Flip Vertical",    R::kCheckBox,    "Transform", "Do Image Flip Vertical"},
};

const PreferenceRow kAdjustmentRows[] = {
    {"Image Brightness",       R::kOffsetPair,  "Adjustment","Image Brightness",          "", -100, 100},
    {"Image Contrast",         R::kOffsetPair,  "Adjustment","Image Contrast",            "", -100, 100},
    {"Image Gamma",            R::kGammaPair,   "Adjustment","Image Gamma",               "", 1, 999},
    {"Image Invert",           R::kCheckBox,    "Adjustment","Image Invert"},
    {"Image Greyscale",        R::kCheckBox,    "Adjustment","Do Image Greyscale"},
    {"Image Threshold",        R::kCheckBox,    "Adjustment","Do Image Threshold"},
    {"Threshold Level",        R::kValuePair,   "Adjustment","Image Threshold",           "", 0, 255},
    {"Image Dither",           R::kCheckBox,    "Adjustment","Do Image Dither"},
    {"Dither Algorithm",       R::kList,        "Adjustment","Image Dither Algorithm",    "FS|Bayer4|Bayer8|Bayer16|Cluster6|Cluster8|Cluster16"},
};

// Position 1 ("Frame Solid") shows the "frame" column through a rule; position 0 hides it.
const PreferenceRow kFrameRows[] = {
    {"Frame Type",             R::kList,        "Frame",     "Do Frame",                  "None|Frame Solid"},
};

// The "frame" column is scrolled at an inner size of 420 x 310. Its number rows have a single unit
// and no companion, so their unit list stores nothing.
const PreferenceRow kFrameGroupRows[] = {
    {"Left",                   R::kNumber,      "Frame",     "Solid Left",                "Pixels"},
    {"Right",                  R::kNumber,      "Frame",     "Solid Right",               "Pixels"},
    {"Top",                    R::kNumber,      "Frame",     "Solid Top",                 "Pixels"},
    {"Bottom",                 R::kNumber,      "Frame",     "Solid Bottom",              "Pixels"},
    {"Left Color",             R::kColourPicker,"Frame",     "Solid Left Color"},
    {"Right Color",            R::kColourPicker,"Frame",     "Solid Right Color"},
    {"Top Color",              R::kColourPicker,"Frame",     "Solid Top Color"},
    {"Bottom Color",           R::kColourPicker,"Frame",     "Solid Bottom Color"},
    {"Opacity",                R::kValuePair,   "Frame",     "Solid Opacity",             "", 1, 255},
};

// Position 1 shows the "text" column and position 2 shows the "image" column; position 0 shows
// neither.
const PreferenceRow kWatermarkRows[] = {
    {"Watermark Type",         R::kList,        "Watermark", "Do Watermark",              "None|Watermark Text|Watermark Image"},
};

// Recent rows name the setting that holds their comma-separated list as companion. The codes
// become each item's data, which the font requester reads and sets (Bold Italic carries 768),
// while the setting itself keeps the item's position.
const PreferenceRow kWatermarkTextRows[] = {
    {"Text",                   R::kTextField,   "Watermark", "Text"},
    {"Font",                   R::kRecentFonts, "Watermark", "Font",                      "", 0, 0, "Fonts"},
    {"Font Size",              R::kNumber,      "Watermark", "Font Size",                 "Points"},
    {"Font Leading",           R::kNumber,      "Watermark", "Font Leading",              "Pixels"},
    {"Font Color",             R::kRecentColours,"Watermark","Font Color",                "", 0, 0, "Font Colors"},
    {"Font Style",             R::kList,        "Watermark", "Font Style",                "Regular|Bold|Italic|Bold Italic", 0, 0, "", "0|256|512|768"},
    {"Font Effect",            R::kList,        "Watermark", "Font Effect",               "None|Underline|Strikeout",        0, 0, "", "0|4|8"},
    {"Antialiasing",           R::kCheckBox,    "Watermark", "Text Antialiasing"},
    {"Text Alignment",         R::kList,        "Watermark", "Text Alignment",            "Align Left|Align Center|Align Right", 0, 0, "", "0|1|2"},
    {"Text Padding",           R::kNumber,      "Watermark", "Text Padding",              "Pixels"},
    {"Text Opacity",           R::kValuePair,   "Watermark", "Text Opacity",              "", 1, 255},
    {"Background Color",       R::kRecentColours,"Watermark","Back Color",                "", 0, 0, "Back Colors"},
    {"Background Opacity",     R::kValuePair,   "Watermark", "Back Opacity",              "", 1, 255},
    {"Boundary",               R::kList,        "Watermark", "Text Boundary",             "Bound Image|Bound Frame"},
    {"Position",               R::kList,        "Watermark", "Text Position",             kPositions},
    {"X-Offset",               R::kNumber,      "Watermark", "Text X Offset",             "Pixels"},
    {"Y-Offset",               R::kNumber,      "Watermark", "Text Y Offset",             "Pixels"},
    {"Rotation Angle",         R::kValuePair,   "Watermark", "Text Rotation",             "", 0, 360},
    {"Size",                   R::kList,        "Watermark", "Text Size",                 "Fixed"},
    {"Scale",                  R::kValuePair,   "Watermark", "Text Scale",                "", 1, 200},
};

// The image watermark column. Its keys differ from those of the text column, so rules and lookups
// by key never confuse the two.
const PreferenceRow kWatermarkImageRows[] = {
    {"Image",                  R::kImageFile,   "Watermark", "Image"},
    {"Image Greyscale",        R::kCheckBox,    "Watermark", "Image Greyscale"},
    {"Opacity",                R::kValuePair,   "Watermark", "Image Opacity",             "", 1, 255},
    {"Boundary",               R::kList,        "Watermark", "Image Boundary",            "Bound Image|Bound Frame"},
    {"Position",               R::kList,        "Watermark", "Image Position",            kPositions},
    {"X-Offset",               R::kNumber,      "Watermark", "Image X Offset",            "Pixels"},
    {"Y-Offset",               R::kNumber,      "Watermark", "Image Y Offset",            "Pixels"},
    {"Rotation Angle",         R::kValuePair,   "Watermark", "Image Rotation",            "", 0, 360},
    {"Size",                   R::kList,        "Watermark", "Image Size",                "Fixed"},
    {"Scale",                  R::kValuePair,   "Watermark", "Image Scale",               "", 1, 200},
};

// File Timestamp position 2 ("Custom") enables the date row. Conversion Jobs accepts 0..64.
const PreferenceRow kAdvancedRows[] = {
    {"Filename Mask",          R::kTextField,   "Advanced",  "Filename Mask"},
    {"Output Policy",          R::kList,        "Advanced",  "Output Policy",             "Replace Outputs|Keep Outputs|Replace Outdated Outputs"},
    {"File Timestamp",         R::kList,        "Advanced",  "File Timestamp",            "Current|Original|Custom"},
    {"Custom Timestamp",       R::kDateField,   "Advanced",  "Custom Timestamp"},
    {"Out Folders History",    R::kList,        "Advanced",  "Out Folders History",       "Clean On Exit|Keep Folders"},
    {"Out Folders Number",     R::kValuePair,   "Advanced",  "Out Folders Number",        "", 1, 50},
    {"Keep Subfolders",        R::kCheckBox,    "Advanced",  "Keep Subfolders"},
    {"Conversion Jobs",        R::kValuePair,   "Advanced",  "Conversion Jobs",           "", 0, 64},
};

// Rows an output format shows without a setting behind them.
struct FixedFormatRow {
  // Output extension whose option group receives the row; it is compared by exact text with the
  // group's owner.
  const char* extension;
  // Text key of the row's label.
  const char* label;
  // Text key of the single item the list shows.
  const char* item;
};
// These rows are appended after the settings rows of the matching output group. Their empty group
// and key give them no setting to read or store.
constexpr FixedFormatRow kFixedFormatRows[] = {
    {"pcx", "Compression", "RLE"},  // the pcx writer always compresses
};

// Every rule is evaluated in this order on each change. A "#" target names a column id rather than
// a row key. Two rules may share a trigger, as Do Watermark does, and each tests only its own
// positions.
constexpr RowRule kRowRules[] = {
    // group        key                    when         effect              targets
    {"Transform",  "Do Image Rotation",   "checked",   RuleEffect::kEnable, "Image Rotation Type|Image Rotation|Image Rotation Back Color"},
    {"Transform",  "Do Image Resize",     "checked",   RuleEffect::kEnable, "Image Width|Image Height|Keep Aspect Ratio|Image Resize Type|Image Resize Algorithm"},
    {"Adjustment", "Do Image Threshold",  "checked",   RuleEffect::kEnable, "Image Threshold"},
    {"Adjustment", "Do Image Dither",     "checked",   RuleEffect::kEnable, "Image Dither Algorithm"},
    {"Frame",      "Do Frame",            "1",         RuleEffect::kShow,   "#frame"},
    {"Watermark",  "Do Watermark",        "1",         RuleEffect::kShow,   "#text"},
    {"Watermark",  "Do Watermark",        "2",         RuleEffect::kShow,   "#image"},
    {"Watermark",  "Text Size",           "1",         RuleEffect::kShow,   "Text Scale"},
    {"Watermark",  "Image Size",          "1",         RuleEffect::kShow,   "Image Scale"},
    {"Advanced",   "File Timestamp",      "2",         RuleEffect::kEnable, "Custom Timestamp"},
    {"Input",      "RAW Load As",         "1|2",       RuleEffect::kEnable, "RAW Header Size|RAW Image Width|RAW Image Height"},
    {"Input",      "RAW Load As",         "4|5",       RuleEffect::kEnable, "RAW Tone Mapping"},
};
// clang-format on

template <size_t N>
std::vector<PreferenceRow> Rows(const PreferenceRow (&rows)[N]) {
  // Copies the static array, so each column owns its rows.
  return {rows, rows + N};
}

// The row of an input-family or output-format option, from its line in the settings table:
// a depth list, a list of its items, a value pair over its range, a check box for an on/off
// flag, else a number with its unit.
PreferenceRow OptionRow(const SettingKey& key) {
  // The row starts as a number using the table's label, group and key. The checks then run in
  // order, so a key with range values becomes a depth list even if it also has words or a checked
  // range. An int8 key with neither becomes a check box. Anything else stays a number whose units
  // are the key's items, with no companion.
  PreferenceRow row{key.label, RowKind::kNumber, key.group, key.key};
  // A table line without items gets "", the same value every other row holds.
  row.items = key.items != nullptr ? key.items : "";
  if (key.range.values != nullptr) {
    row.kind = RowKind::kDepthList;
  } else if (key.words != kVocabNone) {
    row.kind = RowKind::kList;
  } else if (key.range.checked) {
    row.kind = RowKind::kValuePair;
    // The range is narrowed to int32 for the track bar and spin field. For example, a range of
    // 0..100 stays 0..100.
    row.low = static_cast<int32_t>(key.range.low);
    row.high = static_cast<int32_t>(key.range.high);
  } else if (key.kind == SettingKind::kInt8) {
    row.kind = RowKind::kCheckBox;
  }
  return row;
}

// The option group of `owner` in `group` ("Input" or "Output"): its settings in table order,
// the depth setting first, then the rows without a setting.
RowColumn OptionGroup(int page, const char* group, const std::string& owner) {
  // The column has no id; its owner is the family or extension, which is what the window matches
  // against the selected format.
  RowColumn column{page, "", owner, {}};
  for (const SettingKey& key : SettingKeys()) {
    // The table order decides the row order within the group.
    if (std::string_view(key.group) == group && key.owner == owner) {
      column.rows.push_back(OptionRow(key));
    }
  }
  // Fixed rows come last in their group, after every settings row.
  for (const FixedFormatRow& fixed : kFixedFormatRows) {
    if (fixed.extension == owner) {
      column.rows.push_back({fixed.label, RowKind::kFixedList, "", "", fixed.item});
    }
  }
  return column;
}

// Each page's own-rows column must come before its groups. The window parents every group panel on
// its page's panel, and that panel is created from the earlier column.
std::vector<RowColumn> BuildColumns() {
  std::vector<RowColumn> columns;
  columns.push_back({kPageGeneral, "", "", Rows(kGeneralRows)});
  columns.push_back({kPageInterface, "", "", Rows(kInterfaceRows)});
  columns.push_back({kPageInput, "", "", Rows(kInputRows)});
  // One group per input family that has options, in the order the settings table names them.
  std::vector<std::string> families;
  // Keys with an empty owner belong to the Input page itself, not to a family. The linear search
  // keeps each family once, in the order it is first seen.
  for (const SettingKey& key : SettingKeys()) {
    const std::string owner = key.owner;
    if (std::string_view(key.group) != "Input" || owner.empty()) continue;
    bool known = false;
    for (const std::string& family : families) known = known || family == owner;
    if (!known) families.push_back(owner);
  }
  for (const std::string& family : families) {
    columns.push_back(OptionGroup(kPageInput, "Input", family));
  }
  columns.push_back({kPageOutput, "", "", Rows(kOutputRows)});
  // Empty extensions fill slots in the output list; they get no group.
  for (const std::string& extension : OutputFormats()) {
    if (!extension.empty()) columns.push_back(OptionGroup(kPageOutput, "Output", extension));
  }
  // A nonzero inner size makes the window put these rows in a scroll area with an inner panel of
  // that size.
  columns.push_back({kPageTransform, "", "", Rows(kTransformRows), 420, 375});
  columns.push_back({kPageAdjustment, "", "", Rows(kAdjustmentRows), 420, 285});
  columns.push_back({kPageFrame, "", "", Rows(kFrameRows)});
  columns.push_back({kPageFrame, "frame", "", Rows(kFrameGroupRows), 420, 310});
  columns.push_back({kPageWatermark, "", "", Rows(kWatermarkRows)});
  columns.push_back({kPageWatermark, "text", "", Rows(kWatermarkTextRows), 420, 610});
  columns.push_back({kPageWatermark, "image", "", Rows(kWatermarkImageRows), 420, 310});
  columns.push_back({kPageAdvanced, "", "", Rows(kAdvancedRows)});
  return columns;
}

}  // namespace

std::span<const char* const> PageNameKeys() { return kPageNames; }

const std::vector<RowColumn>& RowColumns() {
  // Built once on the first call; every later call returns the same vector, so column indexes stay
  // stable.
  static const std::vector<RowColumn> columns = BuildColumns();
  return columns;
}

std::span<const RowRule> RowRules() { return kRowRules; }

// Splits on every bar. For example, "a||b" gives {"a","","b"}, "|a" gives {"","a"}, and "a|" gives
// only {"a"}, because the loop stops when nothing is left after the last bar. Null or "" gives an
// empty vector.
std::vector<std::string> SplitBars(const char* list) {
  std::vector<std::string> parts;
  std::string_view rest = list != nullptr ? list : "";
  while (!rest.empty()) {
    const size_t bar = rest.find('|');
    parts.emplace_back(rest.substr(0, bar));
    if (bar == std::string_view::npos) break;
    rest.remove_prefix(bar + 1);
  }
  return parts;
}

}  // namespace rk
