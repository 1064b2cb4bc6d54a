// Every setting with a range is checked by the console against exactly that range: the values at
// its edges pass, one step past either edge is refused with the option's own error line.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "app/option_table.h"
#include "engine/format_registry.h"
#include "settings/settings_keys.h"
#include "settings/vocabularies.h"
#include "tests/cli/run_binary.h"
#include "tests/support/test_support.h"

namespace rk {
namespace {

using test::RunResult;

// Options a check needs beside the option itself before the run looks at the value.
struct Activation {
  const char* key;
  std::vector<std::string> args;
};
const Activation kActivations[] = {
    {"Image Width", {"--height=10"}},           {"Image Height", {"--width=10"}},
    {"Solid Opacity", {"--fr-solid-left=1"}},   {"Font Size", {"--wm-text=x"}},
    {"Text Opacity", {"--wm-text=x"}},          {"Back Opacity", {"--wm-text=x"}},
    {"Image Opacity", {"--wm-image=mark.png"}},
};

std::vector<std::string> ActivationOf(const SettingKey& key) {
  // An output option is checked when its format is the one converted to.
  if (std::string_view(key.group) == "Output") return {"-c", key.owner};
  for (const Activation& row : kActivations) {
    if (std::string_view(row.key) == key.key) return row.args;
  }
  return {};
}

std::string NumberText(const SettingKey& key, double value) {
  if (key.kind != SettingKind::kFloat32) return std::to_string(static_cast<int64_t>(value));
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

// The values at the edges of the range and one step past each edge (none past a 32-bit limit).
void EdgeValues(const SettingKey& key, std::vector<std::string>& inside,
                std::vector<std::string>& outside) {
  if (key.range.values != nullptr) {
    const std::vector<int32_t> depths = RangeValues(key);
    inside.push_back("0");
    for (int32_t depth : depths) inside.push_back(std::to_string(depth));
    outside.push_back(std::to_string(depths.front() == 1 ? -1 : depths.front() - 1));
    outside.push_back(std::to_string(depths.back() + 1));
    return;
  }
  if (key.words != kVocabNone) {
    // A setting named by words takes its words; anything else is refused, a number included.
    for (const VocabularyEntry& entry : VocabularyWords(key.words)) inside.push_back(entry.word);
    outside = {"0", "replace-all"};
    return;
  }
  const double step = key.kind == SettingKind::kFloat32 ? 0.01 : 1;
  inside.push_back(NumberText(key, key.range.low));
  inside.push_back(NumberText(key, key.range.high));
  outside.push_back(NumberText(key, key.range.low - step));
  if (key.range.high < std::numeric_limits<int32_t>::max()) {
    outside.push_back(NumberText(key, key.range.high + step));
  }
}

std::vector<const SettingKey*> CheckedSettings() {
  std::vector<const SettingKey*> keys;
  for (const SettingKey& key : SettingKeys()) {
    if (key.range.checked) keys.push_back(&key);
  }
  return keys;
}

TEST(SettingRanges, RangesAreTheDepthsTheQualitiesTheSizesTheAdjustmentsAndTheOpacities) {
  // The depth of each format, two qualities, width, height, brightness, contrast, gamma,
  // threshold, four opacities, the font size and the output policy.
  EXPECT_EQ(CheckedSettings().size(), OutputFormats().size() + 14);
}

class RangeEdges : public testing::TestWithParam<const SettingKey*> {};
TEST_P(RangeEdges, TheConsoleRefusesExactlyWhatLiesOutside) {
  const SettingKey& key = *GetParam();
  const AdvancedOption* option = CommandLineOptionFor(key);
  ASSERT_NE(option, nullptr) << key.key << " has a range but no command-line option";
  test::TempFolder work;
  std::filesystem::create_directories(work / "in");
  std::filesystem::create_directories(work / "out");
  test::WritePatternPng(work / "mark.png");
  const std::string refusal = "Error: " + InvalidValueText(*option);
  std::vector<std::string> inside;
  std::vector<std::string> outside;
  EdgeValues(key, inside, outside);
  auto run = [&](const std::string& value) {
    std::vector<std::string> args = {"-i", "in", "-o", "out"};
    for (const std::string& arg : ActivationOf(key)) args.push_back(arg);
    args.push_back(std::string(option->name) + "=" + value);
    return test::RunRasterkit(args, work.folder());
  };
  for (const std::string& value : inside) {
    const RunResult r = run(value);
    EXPECT_EQ(r.err.find(refusal), std::string::npos)
        << option->name << "=" << value << ": " << r.err;
  }
  for (const std::string& value : outside) {
    const RunResult r = run(value);
    EXPECT_EQ(r.err, refusal + "\n") << option->name << "=" << value;
    EXPECT_EQ(r.exitCode, 2) << option->name << "=" << value;
  }
}
INSTANTIATE_TEST_SUITE_P(Settings, RangeEdges, testing::ValuesIn(CheckedSettings()),
                         [](const auto& p) {
                           std::string name = std::string(p.param->group) + "_" + p.param->key;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// Every output format has a depth option on the command line that fills its depth setting, so
// the console, the preferences file and the registry all speak of the same setting.
TEST(SettingRanges, EveryFormatsDepthOptionFillsItsDepthSetting) {
  for (const std::string& format : OutputFormats()) {
    const SettingKey* depth = DepthSettingOf(format);
    ASSERT_NE(depth, nullptr) << format;
    const AdvancedOption* option = CommandLineOptionFor(*depth);
    ASSERT_NE(option, nullptr) << format;
    std::string want = "--" + format + "-BPP";
    for (char& c : want) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(std::string(option->name), want);
  }
}

// A format's word options offer that format's own words: the shared compression list names, for
// every format whose setting uses it, at least "none" and one more word.
TEST(SettingRanges, EveryFormatsWordSettingHasWordsForThatFormat) {
  for (const SettingKey& key : SettingKeys()) {
    if (key.words == kVocabNone || std::string_view(key.group) != "Output") continue;
    EXPECT_GE(VocabularyWords(key.words, key.owner).size(), 2u) << key.key;
  }
}

}  // namespace
}  // namespace rk
