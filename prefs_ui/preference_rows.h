#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace rk {

// The pages of the preferences window, in the order of its page list.
enum PreferencesPage : int {
  kPageGeneral = 0,
  kPageInterface = 1,
  kPageInput = 2,
  kPageOutput = 3,
  kPageTransform = 4,
  kPageAdjustment = 5,
  kPageFrame = 6,
  kPageWatermark = 7,
  kPageAdvanced = 8,
};
inline constexpr int kPageCount = 9;

// What a row's control is made of and how it shows and stores its setting.
enum class RowKind : uint8_t {
  kList,           // drop-down list of `items`; the setting is the selected position
  kFormatList,     // image list of the input or output formats; the setting is the extension
  kDepthList,      // "Auto" and the format's depths; the setting is the depth, 0 for "Auto"
  kCheckBox,       // 1 when checked
  kTextField,      // one line; stored without tabs and line breaks, trimmed
  kNumber,         // digits only, with a list of the units `items`
  kValuePair,      // track bar and spin field, both low..high
  kOffsetPair,     // track bar 0..200 beside a spin field -100..100 (the setting)
  kGammaPair,      // both in hundredths 1..999; the spin field shows two decimals
  kColourPicker,   // swatch button and read-only RRGGBB field
  kRecentFonts,    // recent font names with "..." (the font requester)
  kRecentColours,  // recent colours with swatches and "..." (the colour requester)
  kDateField,      // date and time
  kImageFile,      // text field with "..." (the watermark image requester)
  kLanguage,       // the one language, always selected; OK stores "en"
  kThemeList,      // the titled icon themes; the setting is the theme's archive name
  kFixedList,      // a single item always selected, with no setting behind it
};

// One row of a page or option group: its label, its control and the setting it shows.
struct PreferenceRow {
  const char* label;  // `Preferences` text key
  RowKind kind;
  const char* group;  // the setting's group and key; "" for a row without a setting
  const char* key;
  // `Preferences` text keys, "|"-separated: the items of a list, the units of a number.
  const char* items = "";
  int32_t low = 0;  // value pairs: the range of the spin field
  int32_t high = 0;
  // Numbers: the setting (same group) that the unit list shows and stores; "" when the unit
  // list stores nothing. Recent lists: the setting holding the list.
  const char* companion = "";
  // Lists: the code each item carries ("|"-separated), where it differs from its position.
  const char* codes = "";
};

// A column of rows inside a page: the page's own rows, an option group shown for one format,
// or a group that a rule shows. A scrollable column has its inner size.
struct RowColumn {
  int page;
  std::string id;     // "" for the page's own rows; else a name the rules use
  std::string owner;  // the input family or output format whose option group this is
  std::vector<PreferenceRow> rows;
  int innerWidth = 0;  // 0: a plain panel
  int innerHeight = 0;
};

// The `Preferences` text key of each page's name, in page order.
std::span<const char* const> PageNameKeys();

// Every column of the window: for each page its own rows first, then its groups. The Input and
// Output groups are built from the settings table, one per input family with options and one
// per output format, in the order of the format lists.
const std::vector<RowColumn>& RowColumns();

// How a rule acts on its targets.
enum class RuleEffect : uint8_t { kEnable, kShow };

// An enabling or visibility rule: while the control of `group`/`key` holds one of `when`
// ("checked", or "|"-separated item positions), `targets` are enabled (or shown); otherwise
// disabled (hidden). Targets are "|"-separated keys of rows in the same group, or "#id" of a
// column.
struct RowRule {
  const char* group;
  const char* key;
  const char* when;
  RuleEffect effect;
  const char* targets;
};

std::span<const RowRule> RowRules();

// The texts of a "|"-separated list; empty for "".
std::vector<std::string> SplitBars(const char* list);

}  // namespace rk
