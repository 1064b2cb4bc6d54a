#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "settings/app_settings.h"

namespace rk {

// How a setting is stored and written. Dates are int32 seconds, written as integers.
enum class SettingKind : uint8_t { kText, kInt32, kInt8, kFloat32, kDate };

// The field of a record that holds a setting.
using SettingField = std::variant<std::string* (*)(AppSettings&), int32_t* (*)(AppSettings&),
                                  int8_t* (*)(AppSettings&), float* (*)(AppSettings&)>;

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
  SettingField field;
};

// Every setting in record order: General, Window, Interface, Input, Output, Transform,
// Adjustment, Frame, Watermark, Advanced, File, Privacy. Output options follow the fixed order
// of the output formats, bmp first.
std::span<const SettingKey> SettingKeys();

// The setting of `group`/`key`, both matched without regard to ASCII letter case; nullptr when
// there is none.
const SettingKey* FindSettingKey(std::string_view group, std::string_view key);

// Typed access to the field of a setting. The kind must match: text for TextSetting, int32 and
// date for Int32Setting, int8 for Int8Setting, float32 for FloatSetting.
std::string& TextSetting(AppSettings& settings, const SettingKey& key);
int32_t& Int32Setting(AppSettings& settings, const SettingKey& key);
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
