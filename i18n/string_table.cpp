#include "i18n/string_table.h"

#include <algorithm>
#include <cstdio>

#include "base/file_io.h"
#include "base/text_case.h"

// The reader is used header-only on UTF-8 bytes: Debian ships it without its wide-character
// converter and keeps the template definitions behind SI_IMPLEMENTATION.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

namespace rk {

StringTable gStringTable;

namespace {

// Joins a key and its text in one sortable string: the separator sorts below every character
// of a key, so a key comes before every longer key that begins with it.
constexpr char kKeyTextSeparator = '\x01';

std::string UpperCase(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), AsciiUpper);
  return out;
}

std::size_t FirstByte(std::string_view text) {
  return text.empty() ? 0 : static_cast<unsigned char>(text.front());
}

void BuildFromBuiltinTexts(StringTable& table) {
  const auto data = BuiltinTexts();

  // Count the groups (a new one starts wherever the group name changes) and the entries.
  std::size_t groupCount = 0;
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (i == 0 || std::string_view(data[i].group) != data[i - 1].group) ++groupCount;
  }
  table.groups.assign(groupCount + 1, StringGroup{});
  table.keys.assign(data.size() + 1, std::string{});
  table.texts.assign(data.size() + 1, std::string{});

  std::vector<std::string> joined(data.size() + 1);
  std::size_t g = 0;
  int32_t n = 0;
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (i == 0 || std::string_view(data[i].group) != data[i - 1].group) {
      table.groups[g].last = n;
      ++g;
      table.groups[g].name = UpperCase(data[i].group);
      table.groups[g].first = n + 1;
    }
    ++n;
    joined[static_cast<std::size_t>(n)] = UpperCase(data[i].key) + kKeyTextSeparator + data[i].text;
  }
  table.groups[g].last = n;

  for (std::size_t gi = 1; gi < table.groups.size(); ++gi) {
    StringGroup& group = table.groups[gi];
    if (group.last < group.first) continue;
    const auto begin = joined.begin() + group.first;
    const auto end = joined.begin() + group.last + 1;
    // Byte order, which for these ASCII keys is code-unit order.
    std::sort(begin, end);
    std::size_t previous = 0;
    for (int32_t k = group.first; k <= group.last; ++k) {
      const std::string& entry = joined[static_cast<std::size_t>(k)];
      const std::size_t cut = entry.find(kKeyTextSeparator);
      const std::size_t slot = static_cast<std::size_t>(k);
      table.keys[slot] = entry.substr(0, cut);
      table.texts[slot] = entry.substr(cut + 1);
      const std::size_t c = FirstByte(table.keys[slot]);
      if (c != previous) {
        group.index[c] = k;
        previous = c;
      }
    }
  }
}

void OverrideFromFile(StringTable& table, const std::string& path) {
  std::string bytes;
  std::string unreadable;
  if (!ReadRegularFile(path, bytes, unreadable)) return;
  CSimpleIniA ini(true /*UTF-8*/, false /*one value per key*/, false /*no multi-line values*/);
  if (ini.LoadData(bytes) < 0) return;
  for (std::size_t gi = 1; gi < table.groups.size(); ++gi) {
    const StringGroup& group = table.groups[gi];
    for (int32_t k = group.first; k <= group.last; ++k) {
      const std::size_t slot = static_cast<std::size_t>(k);
      if (const char* text = ini.GetValue(group.name.c_str(), table.keys[slot].c_str(), nullptr)) {
        table.texts[slot] = text;
      }
    }
  }
}

// Replaces every occurrence of `placeholder` (ASCII letter case ignored) by `value`, going on
// after each inserted value so the value itself is never searched.
void ReplaceIgnoringCase(std::string& text, std::string_view placeholder, std::string_view value) {
  const auto same = [](char a, char b) { return AsciiLower(a) == AsciiLower(b); };
  std::size_t from = 0;
  while (from + placeholder.size() <= text.size()) {
    const auto hit = std::search(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(),
                                 placeholder.begin(), placeholder.end(), same);
    if (hit == text.end()) return;
    const std::size_t at = static_cast<std::size_t>(hit - text.begin());
    text.replace(at, placeholder.size(), value);
    from = at + value.size();
  }
}

}  // namespace

bool LoadStringTable(const std::string& path) {
  BuildFromBuiltinTexts(gStringTable);
  if (!path.empty()) OverrideFromFile(gStringTable, path);
  return true;
}

std::string LookupText(std::string_view group, std::string_view key) {
  const StringTable& table = gStringTable;
  const std::string wantedGroup = UpperCase(group);
  const std::string wantedKey = UpperCase(key);

  // A handful of groups: walking them costs less than a cache that every thread would write.
  std::size_t groupNumber = 0;
  for (std::size_t gi = 1; gi < table.groups.size(); ++gi) {
    if (table.groups[gi].name == wantedGroup) {
      groupNumber = gi;
      break;
    }
  }
  if (groupNumber == 0) return kNoStringError;

  const StringGroup& found = table.groups[groupNumber];
  for (int32_t k = found.index[FirstByte(wantedKey)]; k != 0 && k <= found.last; ++k) {
    const int order = wantedKey.compare(table.keys[static_cast<std::size_t>(k)]);
    if (order == 0) return table.texts[static_cast<std::size_t>(k)];
    if (order < 0) break;
  }
  return kNoStringError;
}

std::string FormatText(std::string_view templ, std::string_view arg1, std::string_view arg2,
                       std::string_view arg3, std::string_view arg4) {
  std::string text(templ);
  if (text.empty()) return text;
  const std::string_view args[] = {arg1, arg2, arg3, arg4};
  const std::string_view placeholders[] = {"%s1%", "%s2%", "%s3%", "%s4%"};
  for (std::size_t i = 0; i < 4; ++i) {
    if (!args[i].empty()) ReplaceIgnoringCase(text, placeholders[i], args[i]);
  }
  return text;
}

}  // namespace rk
