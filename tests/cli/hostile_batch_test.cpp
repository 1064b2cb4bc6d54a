// Batches that mix sound Targa files with files that crash, hang or exhaust the decoder: the
// batch always finishes, every good file converts and every bad one fails with its reason.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "tests/cli/run_binary.h"
#include "tests/support/test_support.h"

namespace rk {
namespace {

using test::ScopedEnvironment;

namespace fs = std::filesystem;

constexpr const char* kGoodFiles[] = {"gradient-24bit.tga", "disc-32bit-alpha.tga"};

// Copies every hostile file but `left_out` and two sound samples into `folder`/in.
void FillBatch(const test::TempFolder& folder, const std::string& left_out = "") {
  const fs::path in = folder.path() / "in";
  fs::create_directories(in);
  for (const auto& entry : fs::directory_iterator(test::DataPath("tga-hostile"))) {
    if (entry.path().extension() == ".tga" && entry.path().filename() != left_out)
      fs::copy_file(entry.path(), in / entry.path().filename());
  }
  const fs::path samples = fs::path(RK_TEST_DATA_DIR).parent_path().parent_path() / "samples";
  for (const char* name : kGoodFiles) fs::copy_file(samples / name, in / name);
  fs::create_directories(folder.path() / "out");
}

// The "Reason: " line that follows each failed file in debug output, by input file name.
std::map<std::string, std::string> ReasonsByFile(const test::RunResult& run) {
  std::map<std::string, std::string> reasons;
  std::string current;
  for (const std::string& line : run.outLines()) {
    if (line.rfind("Processing: ", 0) == 0) current = fs::path(line.substr(12)).filename();
    if (line.rfind("Reason: ", 0) == 0) reasons[current] = line.substr(8);
  }
  return reasons;
}

bool Converted(const test::TempFolder& folder, const std::string& input) {
  return fs::exists(folder.path() / "out" / fs::path(input).replace_extension(".png"));
}

TEST(HostileBatch, EveryHostileFileIsRefusedWithAReasonAndTheGoodFilesConvert) {
  test::TempFolder folder;
  FillBatch(folder);
  const test::RunResult run =
      test::RunRasterkit({"-i", "in", "-o", "out", "-c", "png", "-d"}, folder.folder());
  EXPECT_EQ(run.exitCode, 1);
  const auto reasons = ReasonsByFile(run);
  int hostile = 0;
  for (const auto& entry : fs::directory_iterator(test::DataPath("tga-hostile"))) {
    if (entry.path().extension() != ".tga") continue;
    ++hostile;
    const std::string name = entry.path().filename();
    ASSERT_TRUE(reasons.count(name)) << name << " has no reason";
    EXPECT_EQ(reasons.at(name).rfind("refused by the Targa check: ", 0), 0u) << reasons.at(name);
    EXPECT_FALSE(Converted(folder, name)) << name;
  }
  EXPECT_GE(hostile, 16);
  for (const char* name : kGoodFiles) EXPECT_TRUE(Converted(folder, name)) << name;
}

// With the front check switched off, the decoder meets the hostile bytes in the helper process:
// crashes and hangs cost only their own file. The colour-mapped write past the bitmap is left out:
// the library returns an image from it with the heap silently damaged, and whether a later file
// of the same helper then crashes or converts is down to where that damage fell (the 16-bit file
// after it converted in about one run of twenty). Refusing it before the decoder is the front
// check's work, tested above.
TEST(HostileBatch, WithoutTheFrontCheckCrashesAndHangsFailAloneInTheHelper) {
  test::TempFolder folder;
  FillBatch(folder, "01_rle8_write_past_dib.tga");
  ScopedEnvironment noCheck("RASTERKIT_TEST_NO_FRONT_CHECK", "1");
  ScopedEnvironment shortLimit("RASTERKIT_FILE_TIMEOUT", "2");
  const test::RunResult run =
      test::RunRasterkit({"-i", "in", "-o", "out", "-c", "png", "-d"}, folder.folder());
  EXPECT_EQ(run.exitCode, 1);
  const auto reasons = ReasonsByFile(run);

  // clang-format off
  const std::map<std::string, std::string> expected = {
      {"02_rle16_write_past_dib.tga",                "decoder crashed (signal"},
      {"03_rle_cache_negative_size_dangling_dib.tga", "decoder crashed (signal"},
      {"rle16_pad_overflow.tga",                     "decoder crashed (signal"},
      {"rle24_pad_overflow.tga",                     "decoder crashed (signal"},
      {"rle8_pad_overflow.tga",                      "decoder crashed (signal"},
      {"rle_idlen_past_eof.tga",                     "decoder crashed (signal"},
      {"rle_idlen_past_eof_flip.tga",                "decoder crashed (signal"},
      {"08_hang_rle32_8199x13834_19bytes.tga",       "timed out"},
      {"09_oom_raw32_65528x65530_19bytes.tga",       "cannot read the file as a Targa image"},
  };
  // clang-format on
  for (const auto& [name, start] : expected) {
    ASSERT_TRUE(reasons.count(name)) << name << " has no reason";
    EXPECT_EQ(reasons.at(name).rfind(start, 0), 0u) << name << ": " << reasons.at(name);
  }
  for (const char* name : kGoodFiles) EXPECT_TRUE(Converted(folder, name)) << name;
}

}  // namespace
}  // namespace rk
