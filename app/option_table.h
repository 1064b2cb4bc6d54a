#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "settings/app_settings.h"
#include "settings/settings_keys.h"

namespace rk {

// How the value text of an advanced option becomes the stored value.
enum class ValueKind {
  kInteger,  // leading number, "$" hex and "%" binary included
  kDecimal,  // decimal number with "." whatever the locale
  kWord,     // a word of the option's vocabulary
  kText,     // stored as given, after the quote handling
  kFlag,     // presence sets the value; anything after "=" is ignored
  kProfile,  // names a profile file to read
};

// Where an option name is recognised.
enum class OptionPlace { kEverywhere, kCommandLineOnly, kProfileOnly };

// One setting of the record, as a typed pointer (exactly one member is set, or none).
struct SettingSlot {
  SettingSlot() = default;
  SettingSlot(int32_t* field) : wide(field) {}
  SettingSlot(int8_t* field) : narrow(field) {}
  SettingSlot(int64_t* field) : date(field) {}
  SettingSlot(float* field) : decimal(field) {}
  SettingSlot(std::string* field) : text(field) {}

  int32_t* wide = nullptr;
  int8_t* narrow = nullptr;
  int64_t* date = nullptr;
  float* decimal = nullptr;
  std::string* text = nullptr;
};
using SlotOf = SettingSlot (*)(AppSettings&);

struct AdvancedOption {
  const char* name;  // upper case, leading "--" included
  ValueKind kind;    // for kWord, the word list is the one of the setting the value fills
  SlotOf value;      // the setting the value fills; for kFlag the setting set to flagValue
  int32_t flagValue;
  SlotOf switchSetting;  // a fixed switch set again by every occurrence, or null
  int8_t switchValue;
  OptionPlace place;
};

// Every advanced option, in the order of the help documentation.
std::span<const AdvancedOption> AdvancedOptions();

// The option called `upperName` (upper case, with "--") that is recognised in `where`
// (kCommandLineOnly for the command line, kProfileOnly for a profile); nullptr when none.
const AdvancedOption* FindAdvancedOption(std::string_view upperName, OptionPlace where);

// The setting row whose field the option's value fills; nullptr for an option without a value.
const SettingKey* OptionSetting(const AdvancedOption& option);

// The option that sets `key` on the command line; nullptr when there is none.
const AdvancedOption* CommandLineOptionFor(const SettingKey& key);

// The word list of the option's setting (kVocabNone for a setting without one).
int OptionVocabulary(const AdvancedOption& option);

// Reads `value` by the option's kind into its setting and sets its fixed switch. Texts are
// stored exactly as given: the caller has done the quote handling of its source. Returns false,
// and changes nothing, when an integer value lies outside the 32-bit range.
bool ApplyOption(const AdvancedOption& option, const std::string& value, AppSettings& settings);

// The line that refuses a value of `option`: "Invalid jpg-quality value" for "--JPG-QUALITY".
std::string InvalidValueText(const AdvancedOption& option);

// Stores a number into an integer or decimal slot (narrowed to the slot's width).
void StoreNumber(const SettingSlot& slot, int32_t number);

// The stored number of an integer slot (0 for other slots).
int32_t SlotNumber(const SettingSlot& slot);

}  // namespace rk
