#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rk {

// One text of the compiled-in English language data. Rows of one group are contiguous; the
// groups and their entries are in data order.
struct BuiltinText {
  const char* group;
  const char* key;
  const char* text;  // line breaks are CR LF
};

std::span<const BuiltinText> BuiltinTexts();

struct StringGroup {
  std::string name;   // upper case
  int32_t first = 0;  // number of the group's first entry
  int32_t last = -1;  // number of its last entry; last < first for an empty group
  // Slot c: number of the first entry (in sorted order) whose key begins with byte c, 0 if none.
  std::array<int32_t, 256> index{};
};

// The language table. Group 0 and entry 0 stand for nothing; a group's entries occupy
// first..last sorted by key, keys in upper case. Built by LoadStringTable and only read
// afterwards.
struct StringTable {
  std::vector<StringGroup> groups;
  std::vector<std::string> keys;
  std::vector<std::string> texts;
};

extern StringTable gStringTable;

// Text returned for a group or key the table lacks.
inline constexpr const char* kNoStringError = "%NO_STRING_ERROR%";

// Rebuilds the table from the compiled-in data; then, when `path` is not empty and the file
// reads as an INI file, takes the texts it has from the section named after each group.
// Sections and keys the table lacks are ignored. Returns true. Must not run while another
// thread looks texts up: load the language before starting threads (or with them stopped).
bool LoadStringTable(const std::string& path);

// The text of `group`/`key`, both matched without regard to letter case; kNoStringError when
// the group or the key does not exist. Only reads the table, so any number of threads may look
// texts up at once.
std::string LookupText(std::string_view group, std::string_view key);

// `templ` with "%s1%".."%s4%" (the "s" in either case) replaced by the arguments in turn. An
// empty argument leaves its placeholder; text inserted for one placeholder is searched for the
// later ones.
std::string FormatText(std::string_view templ, std::string_view arg1 = {},
                       std::string_view arg2 = {}, std::string_view arg3 = {},
                       std::string_view arg4 = {});

}  // namespace rk
