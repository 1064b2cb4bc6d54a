#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/conversion_job.h"
#include "engine/fi_image.h"
#include "engine/pipeline.h"
#include "settings/app_settings.h"
#include "tests/support/image_readback_support.h"
#include "tests/support/sha256_support.h"
#include "tests/support/test_support.h"

namespace rk {
namespace {

// Targa files written by other programs, each with the SHA-256 of the RGBA pixels (top row
// first) that independent decoders agree on. Every one must come out of the pipeline as a png
// with exactly those pixels.
struct CorpusRow {
  std::string path;     // relative to tga-external/
  std::string verdict;  // how the expected pixels were decided
  std::string expected;
};

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  std::string field;
  while (std::getline(in, field, '\t')) fields.push_back(field);
  return fields;
}

std::vector<CorpusRow> ManifestRows() {
  std::ifstream in(test::DataPath("tga-external/MANIFEST.tsv"));
  std::string line;
  if (!std::getline(in, line)) return {};
  std::map<std::string, size_t> column;
  const std::vector<std::string> header = SplitTabs(line);
  for (size_t i = 0; i < header.size(); ++i) column[header[i]] = i;
  const size_t path = column.at("path");
  const size_t verdict = column.at("verdict");
  const size_t expected = column.at("expected_rgba_sha256");

  std::vector<CorpusRow> rows;
  while (std::getline(in, line)) {
    const std::vector<std::string> fields = SplitTabs(line);
    if (fields.size() <= std::max({path, verdict, expected})) continue;
    // Only files that at least one decoder read have an expected decoding.
    if (fields[expected] == "-" || fields[expected].empty()) continue;
    rows.push_back({fields[path], fields[verdict], fields[expected]});
  }
  return rows;
}

// Files whose converted pixels differ from the expected decoding, and why. Each stays listed
// only while it still differs.
struct KnownException {
  const char* path;
  const char* reason;
};

// clang-format off
constexpr KnownException kKnownExceptions[] = {
    {"image-rs/testsuite/b5-unused-cmap.tga",
     "16-bit pixels: FreeImage scales 5-bit channels by truncation, the reference by rounding; "
     "they differ by one level in some pixels (both other decoders misread this file)"},
};
// clang-format on

const KnownException* FindException(const std::string& path) {
  for (const KnownException& row : kKnownExceptions) {
    if (path == row.path) return &row;
  }
  return nullptr;
}

void PrintTo(const CorpusRow& row, std::ostream* out) { *out << row.path; }

class ExternalCorpus : public testing::TestWithParam<CorpusRow> {
 protected:
  void SetUp() override {
    InitialiseImageLibraries();
    SetDefaultSettings(gSettings, true);
    gJob = ConversionJob{};
  }
  test::TempFolder out_;
};

// The pixels of the converted file as RGBA, top row first, or "" when there is none.
std::string ConvertedPixelsSha256(const std::string& input, const std::string& folder,
                                  std::string& problem) {
  StartBatch(gJob, "png", folder);
  gJob.inputPath = input;
  if (!ConvertCurrentFile()) {
    problem = "not converted: " + gJob.failureReason;
    return "";
  }
  FiImage png(FreeImage_Load(FIF_PNG, gJob.outputPath.c_str(), 0));
  if (!png) {
    problem = "the png cannot be read back";
    return "";
  }
  const test::Rgba8 pixels = test::ToRgba8(png.get());
  return test::Sha256Hex(pixels.pixels.data(), pixels.pixels.size());
}

TEST_P(ExternalCorpus, ConvertsToTheAgreedPixels) {
  const CorpusRow& row = GetParam();
  std::string problem;
  const std::string got =
      ConvertedPixelsSha256(test::DataPath("tga-external/" + row.path), out_.folder(), problem);
  if (const KnownException* known = FindException(row.path)) {
    // Still converted, just not to the agreed pixels.
    EXPECT_TRUE(problem.empty()) << problem;
    EXPECT_NE(got, row.expected) << "now matches; remove it from the known exceptions ("
                                 << known->reason << ")";
    return;
  }
  EXPECT_EQ(got, row.expected) << row.path << " (" << row.verdict << ") " << problem;
}

INSTANTIATE_TEST_SUITE_P(Pipeline, ExternalCorpus, testing::ValuesIn(ManifestRows()),
                         [](const testing::TestParamInfo<CorpusRow>& p) {
                           std::string name = p.param.path;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

TEST(ExternalCorpusManifest, HasRowsToCheck) { EXPECT_GT(ManifestRows().size(), 100u); }

struct DigestCase {
  const char* name;
  std::string message;
  const char* want;
};

class Sha256 : public testing::TestWithParam<DigestCase> {};

TEST_P(Sha256, MatchesTheStandardVectors) {
  const std::string& m = GetParam().message;
  EXPECT_EQ(test::Sha256Hex(reinterpret_cast<const uint8_t*>(m.data()), m.size()), GetParam().want);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Support, Sha256, testing::Values(
    DigestCase{"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    DigestCase{"abc",   "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    DigestCase{"two_blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
               "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    DigestCase{"million_a", std::string(1000000, 'a'),
               "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"}),
    [](const testing::TestParamInfo<DigestCase>& p) { return std::string(p.param.name); });
// clang-format on

}  // namespace
}  // namespace rk
