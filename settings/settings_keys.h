#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "settings/app_settings.h"
#include "settings/vocabularies.h"

namespace rk {

// How a setting is stored and written. Dates are int32 seconds, written as integers.
enum class SettingKind : uint8_t { kText, kInt32, kInt8, kFloat32, kDate };

// The field of a record that holds a setting.
using SettingField =
    std::variant<std::string* (*)(AppSettings&), int32_t* (*)(AppSettings&),
                 int8_t* (*)(AppSettings&), float* (*)(AppSettings&), int64_t* (*)(AppSettings&)>;

// The values a setting may hold: what the console checks before a run and what the preferences
// window offers. A setting without a checked range takes any value of its type.
struct SettingRange {
  double low;
  double high;
  // When set, the allowed values instead of low..high: ascending and comma-separated (an output
  // format's depth list), with 0 (automatic) allowed besides them.
  const char* values;
  bool checked;
};

inline constexpr SettingRange kAnyValue{0, 0, nullptr, false};
constexpr SettingRange Between(double low, double high) { return {low, high, nullptr, true}; }
constexpr SettingRange AtLeast(double low) {
  return {low, std::numeric_limits<int32_t>::max(), nullptr, true};
}
constexpr SettingRange Depths(const char* values) { return {0, 0, values, true}; }

// One setting of AppSettings, named by its preferences group and key.
struct SettingKey {
  const char* group;
  const char* key;
  SettingKind kind;
  // The input family (Input group) or output format (Output group) the option belongs to;
  // "" for every other key.
  const char* owner;
  // Spaces around the value are removed when it is read (colours, watermark names, the mask).
  bool trimmed;
  SettingRange range;
  // The word list (a Vocabulary) whose words name the values of a choice setting, or
  // kVocabNone.
  int words;
  SettingField field;
  // The preferences window builds the rows of the input-family and output-format options from
  // this table. For those rows: the `Preferences` text key of the row's label, and the text
  // keys of the items of a choice (in code order) or of the unit of a number, "|"-separated.
  // nullptr for the other settings, whose rows the window's own page tables describe.
  const char* label = nullptr;
  const char* items = nullptr;
};

// The 23 output formats in their fixed order, bmp first, each with the key of its depth setting
// in the Output group (0 = automatic, else one of the depths its range lists).
struct OutputFormatKeys {
  const char* extension;
  const char* depthKey;
};

// clang-format off
inline constexpr OutputFormatKeys kOutputFormatKeys[] = {
    {"bmp",  "BMP BPP"},  {"dds",  "DDS BPP"},  {"exr",  "EXR BPP"},  {"gif",  "GIF BPP"},
    {"hdr",  "HDR BPP"},  {"ico",  "ICO BPP"},  {"j2k",  "J2K BPP"},  {"jng",  "JNG BPP"},
    {"jp2",  "JP2 BPP"},  {"jpg",  "JPG BPP"},  {"jxr",  "JXR BPP"},  {"pbm",  "PBM BPP"},
    {"pcx",  "PCX BPP"},  {"pfm",  "PFM BPP"},  {"pgm",  "PGM BPP"},  {"png",  "PNG BPP"},
    {"ppm",  "PPM BPP"},  {"psd",  "PSD BPP"},  {"tga",  "TGA BPP"},  {"tiff", "TIFF BPP"},
    {"wbmp", "WBMP BPP"}, {"webp", "WEBP BPP"}, {"xpm",  "XPM BPP"},
};
// clang-format on

// The input families the program reads; a fresh settings record starts with the first.
// clang-format off
inline constexpr const char* kInputFamilies[] = {
    "tga",
};
// clang-format on

// True when two C strings are equal; usable in constant expressions.
constexpr bool SameText(const char* a, const char* b) {
  while (*a != 0 && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

// Every setting in record order: General, Window, Interface, Input, Output, Transform,
// Adjustment, Frame, Watermark, Advanced, File, Privacy. Output options follow the fixed order
// of the output formats, bmp first.
std::span<const SettingKey> SettingKeys();

// The setting of `group`/`key`, both matched without regard to ASCII letter case; nullptr when
// there is none.
const SettingKey* FindSettingKey(std::string_view group, std::string_view key);

// The setting `group`/`key` as written in the table (exact letter case). The key must exist.
const SettingKey& SettingNamed(std::string_view group, std::string_view key);

// The depth setting of an output format (its row in the Output group); nullptr for an
// extension that is not one of kOutputFormatKeys.
const SettingKey* DepthSettingOf(std::string_view extension);

// True when the setting's current value in `settings` lies in its range (always for a setting
// without one). Floats are compared as floats, so NaN is outside every range.
bool WithinRange(const AppSettings& settings, const SettingKey& key);

// The values of a list range as numbers, ascending; empty for other ranges.
std::vector<int32_t> RangeValues(const SettingKey& key);

// Typed access to the field of a setting. The kind must match: text for TextSetting, int32 for
// Int32Setting, date for DateSetting, int8 for Int8Setting, float32 for FloatSetting.
std::string& TextSetting(AppSettings& settings, const SettingKey& key);
int32_t& Int32Setting(AppSettings& settings, const SettingKey& key);
int64_t& DateSetting(AppSettings& settings, const SettingKey& key);
int8_t& Int8Setting(AppSettings& settings, const SettingKey& key);
float& FloatSetting(AppSettings& settings, const SettingKey& key);

// The value as the preferences file writes it: integers in decimal, the float with six decimals
// or "+Infinity", "-Infinity", "NaN", text as it is.
std::string SettingValueText(const AppSettings& settings, const SettingKey& key);

// Stores `value` read as the preferences file reads it: integers as the leading decimal number
// (0 when there is none, held to the range of the type), the float as a decimal number,
// text as it is (without surrounding spaces for trimmed keys).
void SetSettingFromText(AppSettings& settings, const SettingKey& key, std::string_view value);

// The leading decimal integer of `text` with an optional sign, 0 when there is none; held to
// the int64 range.
int64_t LeadingInteger(std::string_view text);

// The decimal number at the start of `text` ("+Infinity", "-Infinity" and "NaN" included),
// 0 when there is none. Independent of the process locale.
float LeadingFloat(std::string_view text);

// Six decimals, or "+Infinity", "-Infinity", "NaN". Independent of the process locale.
std::string FloatText(float value);

// True when the two strings are equal apart from ASCII letter case.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace rk
