#include "app/profile_file.h"

#define SI_NO_CONVERSION
#include <SimpleIni.h>

#include <cstdio>
#include <list>
#include <set>

#include "app/option_table.h"
#include "app/value_readers.h"
#include "base/file_io.h"
#include "base/path_util.h"
#include "base/text_case.h"
#include "settings/vocabularies.h"

namespace rk {
namespace {

// How a profile value differs from the same option's value on the command line: nothing is
// joined, words and texts lose the blanks at both ends but keep their quotes, and only the
// filename mask loses its outer quotes (so blanks inside them stay).
std::string ProfileValue(const AdvancedOption& option, const char* raw) {
  std::string value = raw != nullptr ? raw : "";
  size_t start = 0;
  while (start < value.size() && (value[start] == ' ' || value[start] == '\t')) ++start;
  value.erase(0, start);
  if (option.kind == ValueKind::kWord || option.kind == ValueKind::kText) {
    value = TrimBlanks(value);
  }
  if (std::string_view(option.name) == "--FILENAME-MASK") value = RemoveOuterQuotes(value);
  return value;
}

// The key that makes reading strict; it names no setting, so the option table does not hold it.
constexpr std::string_view kStrictKey = "--STRICT";

// Whether the option's setting holds the same value in both records.
bool SameValue(const AdvancedOption& option, AppSettings& one, AppSettings& other) {
  const SettingSlot a = option.value(one);
  const SettingSlot b = option.value(other);
  if (a.text) return *a.text == *b.text;
  if (a.decimal) return *a.decimal == *b.decimal;
  if (a.date) return *a.date == *b.date;
  return SlotNumber(a) == SlotNumber(b);
}

// The value of the option's setting as a profile line writes it after "=".
std::string ValueText(const AdvancedOption& option, AppSettings& settings) {
  const SettingSlot slot = option.value(settings);
  if (option.kind == ValueKind::kFlag) return "1";
  if (slot.text) return *slot.text;
  if (slot.date) return std::to_string(*slot.date);
  if (slot.decimal) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(*slot.decimal));
    return text;
  }
  if (option.kind == ValueKind::kWord) {
    // Compression words differ by format: the format is the first part of the option's name.
    const std::string name = ToLower(option.name);
    return ValueWord(OptionVocabulary(option), SlotNumber(slot),
                     name.substr(2, name.find('-', 2) - 2));
  }
  return std::to_string(SlotNumber(slot));
}

}  // namespace

std::vector<std::pair<std::string, std::string>> OptionsInForce(const AppSettings& settings) {
  AppSettings current = settings;
  AppSettings defaults;
  SetDefaultSettings(defaults, /*console=*/true);
  std::vector<std::pair<std::string, std::string>> lines;
  std::set<const SettingKey*> written;
  for (const AdvancedOption& option : AdvancedOptions()) {
    if (option.place == OptionPlace::kCommandLineOnly || option.value == nullptr) continue;
    const SettingKey* key = OptionSetting(option);
    if (written.count(key) != 0) continue;
    bool inForce = !SameValue(option, current, defaults);
    if (option.kind == ValueKind::kFlag) {
      // A flag can only write its own value: another value of its setting is another option's.
      inForce = inForce && SlotNumber(option.value(current)) == option.flagValue;
    } else if (option.switchSetting != nullptr) {
      // A value whose switch is on counts even when it equals the default (--rotation=0 turns
      // rotation on); one whose switch another option has taken over (a text watermark after
      // an image one) is not in force.
      const int32_t now = SlotNumber(option.switchSetting(current));
      if (now != SlotNumber(option.switchSetting(defaults))) inForce = now == option.switchValue;
    }
    if (!inForce) continue;
    written.insert(key);
    lines.emplace_back(ToLower(option.name), ValueText(option, current));
  }
  return lines;
}

bool ReadProfileFile(const std::string& path, AppSettings& settings, ProfileNotes* notes) {
  if (path.empty()) return false;
  // Only a regular file is read: a pipe or a device would hold the run open or never end.
  std::string bytes;
  std::string error;
  if (!ReadRegularFile(path, bytes, error)) return false;
  CSimpleIniA ini(/*isUtf8=*/true, /*multiKey=*/false, /*multiLine=*/false);
  if (ini.LoadData(bytes) < 0) return false;

  std::list<CSimpleIniA::Entry> keys;
  ini.GetAllKeys("CLI", keys);
  keys.sort(CSimpleIniA::Entry::LoadOrder());
  for (const CSimpleIniA::Entry& key : keys) {
    const std::string name = ToUpper(TrimBlanks(key.pItem));
    const AdvancedOption* option = FindAdvancedOption(name, OptionPlace::kProfileOnly);
    if (option == nullptr) {
      if (notes != nullptr && name == kStrictKey) {
        notes->strict = true;
      } else if (notes != nullptr) {
        notes->unknownKeys.push_back(TrimBlanks(key.pItem));
      }
      continue;
    }
    // A number that does not fit 32 bits makes the whole profile invalid.
    if (!ApplyOption(*option, ProfileValue(*option, ini.GetValue("CLI", key.pItem)), settings)) {
      return false;
    }
  }
  return true;
}

}  // namespace rk
