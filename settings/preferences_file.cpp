#include "settings/preferences_file.h"

#include "base/durable_file.h"
#include "base/file_io.h"

// The reader is used header-only on UTF-8 bytes: Debian ships it without its wide-character
// converter and keeps the template definitions behind SI_IMPLEMENTATION.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <limits>
#include <string_view>
#include <vector>

#include "settings/settings_keys.h"

namespace rk {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kLineEnd = "\r\n";

// Layout versions before which older files need a value moved or rewritten.
constexpr int64_t kMaskGotExtension = 11;
constexpr int64_t kRawLoadAsRenumbered = 14;
constexpr int64_t kColourModelRenamed = 19;

// The Window group is written in this order, which is not the record's.
constexpr const char* kWindowWriteOrder[] = {
    "IsMaximized", "Width",          "Height",       "X", "Y", "List Columns",
    "Preview",     "Preview Layout", "Preview Width"};

constexpr int32_t kLoadDefaultWindowX = 100;
constexpr int32_t kLoadDefaultWindowY = 100;

// The leading integer of `group`/`key`, or `absent` when the file lacks the key.
int64_t IntegerValue(const CSimpleIniA& ini, const char* group, const char* key, int64_t absent) {
  const char* value = ini.GetValue(group, key, nullptr);
  return value == nullptr ? absent : LeadingInteger(value);
}

int32_t ToInt32(int64_t value) {
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(value);
}

// Brings values written by older layouts up to the current one.
void Migrate(AppSettings& s, int64_t version, const CSimpleIniA& ini) {
  if (version < kMaskGotExtension && s.advanced.filenameMask.find("%ext%") == std::string::npos) {
    s.advanced.filenameMask += ".%ext%";
  }
  if (version < kRawLoadAsRenumbered && s.input.rawLoadAs != 0) {
    s.input.rawLoadAs = ToInt32(int64_t{s.input.rawLoadAs} + 2);
  }
  if (version < kColourModelRenamed) {
    // The old names are read here only; saving writes the new ones.
    const int64_t psdModel = IntegerValue(ini, "Input", "PSD Color Model", 0);
    if (psdModel != 0) s.input.psdColorMode = ToInt32(psdModel);
    const int64_t tiffModel = IntegerValue(ini, "Output", "TIFF Color Model", 0);
    if (tiffModel != 0) s.output.tiffColorMode = ToInt32(tiffModel);
  }
}

void AppendLine(std::string& out, std::string_view a, std::string_view b = {},
                std::string_view c = {}) {
  out.append(a).append(b).append(c).append(kLineEnd);
}

void AppendSetting(std::string& out, const AppSettings& s, const SettingKey& key) {
  // A line break inside a text would end the value line early and let the rest be read as
  // further lines of the file; it is written as a space instead.
  std::string value = SettingValueText(s, key);
  std::replace_if(
      value.begin(), value.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
  AppendLine(out, key.key, " = ", value);
}

void AppendGroupBody(std::string& out, const AppSettings& s, std::string_view group,
                     std::span<const std::string> inputFamilies) {
  const auto keys = SettingKeys();
  if (group == "General") {
    AppendLine(out, "CFG = ", std::to_string(kSettingsLayoutVersion));
  }
  if (group == "Window") {
    if (s.general.saveWindowPosition == 0) return;
    for (const char* name : kWindowWriteOrder) AppendSetting(out, s, *FindSettingKey(group, name));
    return;
  }
  if (group == "Input") {
    AppendSetting(out, s, *FindSettingKey(group, "Format"));
    for (const std::string& family : inputFamilies) {
      for (const SettingKey& key : keys) {
        if (key.group == group && key.owner == family) AppendSetting(out, s, key);
      }
    }
    return;
  }
  for (const SettingKey& key : keys) {
    if (key.group == group) AppendSetting(out, s, key);
  }
}

std::string PreferencesText(const AppSettings& s, std::span<const std::string> inputFamilies) {
  std::string out;
  out.append(kByteOrderMark).append(kLineEnd);
  std::string_view group;
  for (const SettingKey& key : SettingKeys()) {
    if (key.group == group) continue;
    group = key.group;
    AppendLine(out, "[", group, "]");
    AppendGroupBody(out, s, group, inputFamilies);
    AppendLine(out, "; ");
  }
  return out;
}

// The preferences file is replaced in one durable step, so a failed save (a full disk, a killed
// process) never leaves a cut-off or empty preferences file.
bool WriteReplacing(const std::string& path, const std::string& text) {
  std::string error;
  return WriteFileAtomically(path, text, error);
}

}  // namespace

bool LoadPreferences(AppSettings& settings, const std::string& path) {
  std::string bytes;
  CSimpleIniA ini(true /*UTF-8*/, false /*one value per key*/, false /*no multi-line values*/);
  std::string unreadable;
  if (!ReadRegularFile(path, bytes, unreadable) || ini.LoadData(bytes) < 0) {
    SetDefaultSettings(settings, false);
    return false;
  }

  SetDefaultSettings(settings, false);
  settings.window.x = kLoadDefaultWindowX;
  settings.window.y = kLoadDefaultWindowY;

  const int64_t version = IntegerValue(ini, "General", "CFG", 0);
  for (const SettingKey& key : SettingKeys()) {
    if (const char* value = ini.GetValue(key.group, key.key, nullptr)) {
      SetSettingFromText(settings, key, value);
    }
  }
  Migrate(settings, version, ini);
  settings.layoutVersion = kSettingsLayoutVersion;
  return true;
}

bool SavePreferences(const AppSettings& settings, const std::string& path) {
  static const std::vector<std::string> families(std::begin(kInputFamilies),
                                                 std::end(kInputFamilies));
  return SavePreferences(settings, path, families);
}

bool SavePreferences(const AppSettings& settings, const std::string& path,
                     std::span<const std::string> inputFamilies) {
  return WriteReplacing(path, PreferencesText(settings, inputFamilies));
}

}  // namespace rk
