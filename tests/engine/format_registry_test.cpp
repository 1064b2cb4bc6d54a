#include "engine/format_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "settings/settings_keys.h"

namespace rk {
namespace {

bool Offers(std::string_view extension, int32_t depth) {
  const std::vector<int32_t> depths = DepthValues(extension);
  return std::find(depths.begin(), depths.end(), depth) != depths.end();
}

// The registry's columns agree with the depth lists, which live with the depth settings.
TEST(FormatRegistry, ColumnsAgreeWithTheFormatsDepthSettings) {
  ASSERT_EQ(OutputFormats().size(), std::size(kOutputFormatKeys));
  for (const std::string& ext : OutputFormats()) {
    const OutputFormat* row = FindOutputFormat(ext);
    ASSERT_NE(row, nullptr) << ext;
    const SettingKey* depth = FindSettingKey("Output", DepthSettingKey(ext));
    ASSERT_NE(depth, nullptr) << ext;
    EXPECT_EQ(std::string(depth->owner), ext);
    const std::vector<int32_t> depths = DepthValues(ext);
    ASSERT_FALSE(depths.empty()) << ext;
    EXPECT_TRUE(std::is_sorted(depths.begin(), depths.end())) << ext;
    EXPECT_EQ(std::adjacent_find(depths.begin(), depths.end()), depths.end()) << ext;
    // A format that keeps alpha can be written at 32 bits; an 8- or 16-bit rule is only
    // there for a format that offers that depth.
    EXPECT_TRUE(!row->keepsAlpha || Offers(ext, 32)) << ext;
    EXPECT_TRUE(row->eightBit == EightBitRule::kQuantise || Offers(ext, 8)) << ext;
    EXPECT_TRUE(row->sixteenBit == SixteenBitLayout::k565 || Offers(ext, 16)) << ext;
    // The DevIL writer is handed the save identifier as a DevIL type, every other writer a
    // FreeImage format number.
    const bool devilType = row->saveId == kIlDds || row->saveId == kIlPcx || row->saveId == kIlPsd;
    EXPECT_EQ(row->writer == FormatWriter::kDevil, devilType) << ext;
  }
  EXPECT_EQ(FindOutputFormat("jpeg"), nullptr);
  EXPECT_EQ(DepthSettingKey("jpeg"), "");
  EXPECT_TRUE(DepthValues("jpeg").empty());
}

struct BmpCase {
  const char* name;
  int32_t targetDepth;
  int32_t depth;
  int32_t colorTable;
  int32_t compression;
  BmpWriter want;
};
class BmpWriterChoice : public testing::TestWithParam<BmpCase> {};
TEST_P(BmpWriterChoice, FollowsDepthAndOptions) {
  const BmpCase& c = GetParam();
  OutputSettings output;
  output.bmpColorTable = c.colorTable;
  output.bmpCompression = c.compression;
  EXPECT_EQ(BmpWriterFor(c.targetDepth, c.depth, output), c.want);
}
INSTANTIATE_TEST_SUITE_P(
    Bmp, BmpWriterChoice,
    testing::Values(BmpCase{"exact_table_at_8", 8, 8, 1, 0, BmpWriter::kExactColourTable},
                    BmpCase{"exact_table_also_encodes_rle", 8, 8, 1, 1,
                            BmpWriter::kExactColourTable},
                    BmpCase{"exact_table_only_at_8", 24, 24, 1, 0, BmpWriter::kFreeImage},
                    BmpCase{"rle8_with_automatic_table", 8, 8, 0, 1, BmpWriter::kRle8},
                    BmpCase{"rle_word_at_24_is_plain", 24, 24, 0, 1, BmpWriter::kFreeImage},
                    BmpCase{"stored_rle4_is_plain", 8, 8, 0, 2, BmpWriter::kFreeImage},
                    BmpCase{"plain", 8, 8, 0, 0, BmpWriter::kFreeImage}),
    [](const auto& p) { return std::string(p.param.name); });

// Outside the tables, the engine, the batch, the console and the settings never name an output
// format: a per-format decision is a column of the registry. A name may stand in a table row
// (a line that opens with "{" or a quote) or in a comment.
TEST(FormatRegistry, SourceNamesFormatsOnlyInTableRows) {
  namespace fs = std::filesystem;
  const fs::path root = fs::path(RK_TEST_DATA_DIR).parent_path().parent_path();
  const std::regex name(
      "\"(bmp|dds|exr|gif|hdr|ico|j2k|jng|jp2|jpg|jxr|pbm|pcx|pfm|pgm|png|ppm|psd|tga|tiff|wbmp|"
      "webp|xpm)\"");
  std::vector<std::string> offending;
  int files = 0;
  for (const char* folder : {"engine", "batch", "app", "settings"}) {
    ASSERT_TRUE(fs::is_directory(root / folder)) << root / folder;
    for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
      const std::string ext = entry.path().extension().string();
      if (ext != ".cpp" && ext != ".h") continue;
      ++files;
      std::ifstream in(entry.path());
      std::string line;
      for (int number = 1; std::getline(in, line); ++number) {
        std::smatch match;
        if (!std::regex_search(line, match, name)) continue;
        const std::string before = line.substr(0, static_cast<size_t>(match.position(0)));
        const size_t first = line.find_first_not_of(' ');
        const bool tableRow = line[first] == '{' || line[first] == '"';
        if (tableRow || before.find("//") != std::string::npos) continue;
        offending.push_back(fs::relative(entry.path(), root).string() + ":" +
                            std::to_string(number) + ": " + line);
      }
    }
  }
  EXPECT_GT(files, 50);
  EXPECT_TRUE(offending.empty()) << testing::PrintToString(offending);
}

}  // namespace
}  // namespace rk
