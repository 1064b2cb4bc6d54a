/*
 * Tests the Targa front check, which judges a file's header and data layout before decoding. Each
 * hand-built case goes through CheckTargaBytes on memory and through CheckTargaFile on a written
 * copy, and both must give the same verdict and the same reason. Further tests cover the pixel
 * limit passed through TargaLimits, and a corpus of hostile files that must all be refused with a
 * reason. A manifest-listed external corpus must be accepted wherever a reference decoder read the
 * file.
 */
#include "engine/targa/targa_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace rk {
namespace {

// An 18-byte header followed by `body`.
std::string Targa(uint8_t type, uint16_t width, uint16_t height, uint8_t depth,
                  const std::string& body, uint8_t idLength = 0, uint8_t mapType = 0,
                  uint16_t mapFirst = 0, uint16_t mapLength = 0, uint8_t mapBits = 0) {
  // Targa header layout: ID length, colour-map type, image type, first map entry and map length
  // (little-endian), map entry bits, four zero origin bytes, width and height (little-endian),
  // pixel depth, and a zero descriptor.
  std::string h(18, '\0');
  h[0] = static_cast<char>(idLength);
  h[1] = static_cast<char>(mapType);
  h[2] = static_cast<char>(type);
  h[3] = static_cast<char>(mapFirst & 0xFF);
  h[4] = static_cast<char>(mapFirst >> 8);
  h[5] = static_cast<char>(mapLength & 0xFF);
  h[6] = static_cast<char>(mapLength >> 8);
  h[7] = static_cast<char>(mapBits);
  h[12] = static_cast<char>(width & 0xFF);
  h[13] = static_cast<char>(width >> 8);
  h[14] = static_cast<char>(height & 0xFF);
  h[15] = static_cast<char>(height >> 8);
  h[16] = static_cast<char>(depth);
  return h + body;
}

std::string Bytes(size_t count, char value = '\x55') { return std::string(count, value); }

// reasonPart is empty for accepted cases and is only searched when the case is refused.
struct CheckCase {
  const char* name;
  std::string bytes;
  bool accepted;
  const char* reasonPart;  // expected in the reason when refused
};

class TargaFrontCheck : public testing::TestWithParam<CheckCase> {};

TEST_P(TargaFrontCheck, AcceptsSoundFilesAndRefusesUnsafeOnesWithAReason) {
  const CheckCase& c = GetParam();
  std::string reason;
  const auto* data = reinterpret_cast<const uint8_t*>(c.bytes.data());
  EXPECT_EQ(CheckTargaBytes(data, c.bytes.size(), reason), c.accepted) << reason;
  if (!c.accepted) {
    EXPECT_NE(reason.find(c.reasonPart), std::string::npos) << reason;
  }

  // The file reader streams the same bytes and must come to the same verdict.
  test::TempFolder folder;
  const std::string path = folder / "case.tga";
  test::WriteFile(path, c.bytes);
  std::string fileReason;
  EXPECT_EQ(CheckTargaFile(path, fileReason), c.accepted);
  // The streamed reader must produce exactly the same reason text, not just the same verdict.
  EXPECT_EQ(fileReason, reason);
}

// An RLE stream of `packets`, each a header byte and its pixel bytes (3 per pixel).
std::string Rle24(const std::vector<std::pair<uint8_t, size_t>>& packets) {
  std::string out;
  // A header with the high bit set is a run packet repeating one pixel (low seven bits + 1 times),
  // otherwise a raw packet of that many pixels; e.g. {0x83, 1} runs 4 pixels from 3 bytes, while
  // {0x03, 4} stores 4 pixels in 12 bytes.
  for (const auto& [header, pixels] : packets) out += static_cast<char>(header) + Bytes(pixels * 3);
  return out;
}

// Sizes are worked out per case. A 4x3 24-bit image needs 36 bytes, so 35 is short. A map of 256
// entries of 24 bits needs 768 bytes, and first entry 250 plus 10 entries passes index 255. The
// sound map holds 4 x 3 bytes plus 2 indices. RLE on 8 pixels runs 4 then stores 4 raw. On 3x2, a
// run of 5 crosses a row, then 1 raw. On 2x2, a run of 5 passes the end. A raw packet of 4 needs
// 12 bytes but has 7.
INSTANTIATE_TEST_SUITE_P(
    Headers, TargaFrontCheck,
    testing::Values(
        CheckCase{"raw_24bit", Targa(2, 4, 3, 24, Bytes(36)), true, ""},
        CheckCase{"raw_with_trailing_footer", Targa(2, 4, 3, 24, Bytes(36 + 26)), true, ""},
        CheckCase{"raw_short_by_one_byte", Targa(2, 4, 3, 24, Bytes(35)), false, "shorter"},
        CheckCase{"grey_8bit", Targa(3, 2, 2, 8, Bytes(4)), true, ""},
        CheckCase{"grey_with_alpha_16bit", Targa(3, 2, 2, 16, Bytes(8)), true, ""},
        CheckCase{"grey_24bit", Targa(3, 2, 2, 24, Bytes(12)), false, "depth"},
        CheckCase{"truecolour_8bit", Targa(2, 2, 2, 8, Bytes(4)), false, "depth"},
        CheckCase{"type_zero", Targa(0, 2, 2, 8, Bytes(4)), false, "image type"},
        CheckCase{"type_huffman", Targa(32, 2, 2, 8, Bytes(4)), false, "image type"},
        CheckCase{"zero_width", Targa(2, 0, 2, 24, Bytes(4)), false, "zero width"},
        CheckCase{"zero_height", Targa(2, 2, 0, 24, Bytes(4)), false, "zero width"},
        CheckCase{"header_only", Bytes(17), false, "shorter than a Targa header"},
        CheckCase{"id_past_end", Targa(2, 1, 1, 24, Bytes(3), 200), false, "ID field"},
        CheckCase{"colour_map_past_end", Targa(1, 1, 1, 8, Bytes(4), 0, 1, 0, 256, 24), false,
                  "colour map"},
        CheckCase{"colour_map_type_2", Targa(2, 1, 1, 24, Bytes(3), 0, 2), false,
                  "colour-map type"},
        CheckCase{"colour_map_entries_past_index_256",
                  Targa(1, 1, 1, 8, Bytes(3 * 10 + 1), 0, 1, 250, 10, 24), false, "8-bit"},
        CheckCase{"colour_map_entry_size_7", Targa(1, 1, 1, 8, Bytes(10), 0, 1, 0, 4, 7), false,
                  "entry size"},
        CheckCase{"colour_mapped_sound", Targa(1, 2, 1, 8, Bytes(3 * 4 + 2), 0, 1, 0, 4, 24), true,
                  ""},
        CheckCase{"unused_colour_map_on_truecolour",
                  Targa(2, 1, 1, 16, Bytes(2 * 16 + 2), 0, 1, 0, 16, 15), true, ""},
        CheckCase{"rle_exact", Targa(10, 4, 2, 24, Rle24({{0x83, 1}, {0x03, 4}})), true, ""},
        CheckCase{"rle_crossing_rows", Targa(10, 3, 2, 24, Rle24({{0x84, 1}, {0x00, 1}})), true,
                  ""},
        CheckCase{"rle_packet_past_image", Targa(10, 2, 2, 24, Rle24({{0x84, 1}})), false,
                  "past the end of the image"},
        CheckCase{"rle_stream_ends_early", Targa(10, 4, 2, 24, Rle24({{0x83, 1}})), false,
                  "ends before the last pixel"},
        CheckCase{"rle_raw_packet_cut_off",
                  Targa(10, 4, 1, 24, std::string("\x03").append(Bytes(7))), false,
                  "ends inside a packet"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(TargaFrontCheckLimits, RefusesImagesAboveThePixelLimit) {
  // 100 x 100 = 10000 pixels, so the default limit accepts the image and a limit of 9999 refuses
  // it by one pixel.
  const std::string bytes = Targa(2, 100, 100, 8 * 3, Bytes(100 * 100 * 3));
  std::string reason;
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  EXPECT_TRUE(CheckTargaBytes(data, bytes.size(), reason));
  EXPECT_FALSE(CheckTargaBytes(data, bytes.size(), reason, nullptr, TargaLimits{9999}));
  EXPECT_NE(reason.find("pixel limit"), std::string::npos);
}

TEST(TargaFrontCheckCorpus, RefusesEveryHostileFile) {
  int seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(test::DataPath("tga-hostile"))) {
    if (entry.path().extension() != ".tga") continue;
    ++seen;
    std::string reason;
    EXPECT_FALSE(CheckTargaFile(entry.path().string(), reason)) << entry.path();
    EXPECT_FALSE(reason.empty()) << entry.path();
  }
  // At least 16 files must have been seen, so an empty or moved corpus folder fails instead of
  // passing.
  EXPECT_GE(seen, 16);
}

// Every external file that a reference decoder reads passes the check.
TEST(TargaFrontCheckCorpus, AgreesWithTheReferenceDecoders) {
  std::ifstream manifest(test::DataPath("tga-external/MANIFEST.tsv"));
  std::string line;
  // The first line of the manifest holds column names and is skipped.
  std::getline(manifest, line);
  int readable = 0;
  while (std::getline(manifest, line)) {
    std::vector<std::string> cells;
    std::stringstream row(line);
    for (std::string cell; std::getline(row, cell, '\t');) cells.push_back(cell);
    // Column 0 holds the path and column 14 the verdict, so every row must have at least 17 cells.
    ASSERT_GT(cells.size(), 16u);
    const std::string& path = cells[0];
    const std::string& verdict = cells[14];
    std::string reason;
    TargaFacts facts;
    const bool accepted = CheckTargaFile(test::DataPath("tga-external/" + path), reason, &facts);
    if (verdict == "both fail") continue;  // no reference decoding to keep
    ++readable;
    EXPECT_TRUE(accepted) << path << ": " << reason;
  }
  // More than 100 readable files must have been checked.
  EXPECT_GT(readable, 100);
}

}  // namespace
}  // namespace rk
