// The user manual installed next to the built program describes every advanced option with its
// words and every output format with its depths, and its links inside the page lead somewhere.
// A failure here means the tables of the program changed: run scripts/make_manual_tables.py.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "app/option_table.h"
#include "base/path_util.h"
#include "engine/format_registry.h"
#include "settings/vocabularies.h"
#include "tests/cli/run_binary.h"
#include "tests/support/test_support.h"

namespace rk {
namespace {

std::string InstalledManual() {
  const std::filesystem::path program(test::BinaryPath());
  const std::filesystem::path manual = program.parent_path() / "rasterkit.html";
  if (!std::filesystem::is_regular_file(manual)) return "";
  return test::ReadFile(manual.string());
}

// The table row whose id is `id`, up to its end; "" when the manual has none.
std::string RowWithId(const std::string& manual, const std::string& id) {
  const size_t start = manual.find("<tr id=\"" + id + "\"");
  if (start == std::string::npos) return "";
  const size_t end = manual.find("</tr>", start);
  return manual.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

bool Holds(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(UserManual, DescribesEveryOptionWithEveryWordItAccepts) {
  const std::string manual = InstalledManual();
  ASSERT_FALSE(manual.empty()) << "rasterkit.html is not next to " << test::BinaryPath();

  for (const AdvancedOption& option : AdvancedOptions()) {
    const std::string name = ToLower(option.name);
    const std::string row = RowWithId(manual, "opt" + name.substr(1));
    ASSERT_FALSE(row.empty()) << name << " has no row in the option reference";
    EXPECT_TRUE(Holds(row, "<code>" + name)) << name;
    if (option.kind != ValueKind::kWord) continue;
    // Compression words differ by format: the format is the first part of the option's name.
    const std::string format = name.substr(2, name.find('-', 2) - 2);
    for (int32_t code = 0; code < 16; ++code) {
      const std::string word = ValueWord(OptionVocabulary(option), code, format);
      if (word.empty()) continue;
      EXPECT_TRUE(Holds(row, "<code>" + word + "</code>")) << name << " " << word;
    }
  }
}

TEST(UserManual, ListsEveryOutputFormatWithItsDepths) {
  const std::string manual = InstalledManual();
  ASSERT_FALSE(manual.empty());

  for (const std::string& format : OutputFormats()) {
    const std::string row = RowWithId(manual, "fmt-" + format);
    ASSERT_FALSE(row.empty()) << format << " has no row in the format table";
    EXPECT_TRUE(Holds(row, "<code>" + DepthList(format) + "</code>")) << format;
    EXPECT_TRUE(Holds(row, OutputDescription(format))) << format;
  }
}

TEST(UserManual, EveryLinkInsideThePageLeadsToOneTarget) {
  const std::string manual = InstalledManual();
  ASSERT_FALSE(manual.empty());

  // A name used twice would send the link to the first place only.
  const std::regex anchor("id=\"([^\"]+)\"");
  std::set<std::string> names;
  for (auto it = std::sregex_iterator(manual.begin(), manual.end(), anchor);
       it != std::sregex_iterator(); ++it) {
    EXPECT_TRUE(names.insert((*it)[1].str()).second) << "id " << (*it)[1].str() << " twice";
  }

  const std::regex link("href=\"#([^\"]+)\"");
  int links = 0;
  for (auto it = std::sregex_iterator(manual.begin(), manual.end(), link);
       it != std::sregex_iterator(); ++it) {
    ++links;
    const std::string target = (*it)[1].str();
    EXPECT_TRUE(names.count(target)) << "#" << target;
  }
  EXPECT_GT(links, 20) << "the table of contents is missing";
}

}  // namespace
}  // namespace rk
