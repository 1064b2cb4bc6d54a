#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "settings/settings_keys.h"
#include "settings/vocabularies.h"

namespace rk {
namespace {

size_t CountBars(const char* items) {
  if (items == nullptr || *items == '\0') return 0;
  size_t count = 1;
  for (const char* c = items; *c != '\0'; ++c) count += *c == '|' ? 1 : 0;
  return count;
}

// The preferences window lists a choice option's items from the settings table, the console
// reads its words from the vocabulary: both must name the same values, so a word added to one
// and not the other shows here. The window may offer fewer (tiff has no LAB colour mode).
TEST(OptionItems, NameTheValuesOfTheConsoleWords) {
  int choices = 0;
  for (const SettingKey& key : SettingKeys()) {
    if (key.owner[0] == '\0') continue;
    ASSERT_NE(key.label, nullptr) << key.key;
    if (key.words == kVocabNone) continue;
    ++choices;
    const size_t words = VocabularyWords(key.words, key.owner).size();
    const size_t items = CountBars(key.items);
    EXPECT_GE(items, 2u) << key.key;
    if (key.words != kVocabColourMode) {
      EXPECT_EQ(items, words) << key.key;
    } else {
      EXPECT_LE(items, words) << key.key;
    }
  }
  EXPECT_EQ(choices, 16);
}

TEST(OptionItems, NumbersNameTheirUnitAndOtherSettingsNone) {
  for (const SettingKey& key : SettingKeys()) {
    const bool owned = key.owner[0] != '\0';
    if (!owned) {
      EXPECT_EQ(key.label, nullptr) << key.key;
      EXPECT_EQ(key.items, nullptr) << key.key;
    } else if (key.words == kVocabNone && key.kind == SettingKind::kInt32 && !key.range.checked) {
      EXPECT_EQ(CountBars(key.items), 1u) << key.key;  // the unit of a number field
    }
  }
}

}  // namespace
}  // namespace rk
