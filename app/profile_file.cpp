#include "app/profile_file.h"

#define SI_NO_CONVERSION
#include <SimpleIni.h>

#include <list>

#include "app/option_table.h"
#include "app/value_readers.h"
#include "base/file_io.h"
#include "base/path_util.h"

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

}  // namespace

bool ReadProfileFile(const std::string& path, AppSettings& settings) {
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
    const AdvancedOption* option =
        FindAdvancedOption(ToUpper(TrimBlanks(key.pItem)), OptionPlace::kProfileOnly);
    if (option == nullptr) continue;
    // A number that does not fit 32 bits makes the whole profile invalid.
    if (!ApplyOption(*option, ProfileValue(*option, ini.GetValue("CLI", key.pItem)), settings)) {
      return false;
    }
  }
  return true;
}

}  // namespace rk
