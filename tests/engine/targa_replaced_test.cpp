// An input replaced between its Targa check and its load: the load reads the checked file
// through the check's descriptor, and a load by name refuses a file whose header is not the
// checked one instead of decoding it by facts that describe another file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/conversion_job.h"
#include "engine/fi_image.h"
#include "engine/pipeline.h"
#include "engine/targa/grey_alpha_targa.h"
#include "engine/targa/targa_check.h"
#include "engine/targa/targa_reader.h"
#include "settings/app_settings.h"
#include "tests/support/test_support.h"

namespace rk {
namespace {

namespace fs = std::filesystem;

constexpr unsigned kSide = 4;

std::string Header(uint8_t type, uint8_t mapType, uint16_t mapLength, uint8_t mapBits,
                   uint8_t depth) {
  std::string h(18, '\0');
  h[1] = static_cast<char>(mapType);
  h[2] = static_cast<char>(type);
  h[5] = static_cast<char>(mapLength & 0xFF);
  h[6] = static_cast<char>(mapLength >> 8);
  h[7] = static_cast<char>(mapBits);
  h[12] = static_cast<char>(kSide);
  h[14] = static_cast<char>(kSide);
  h[16] = static_cast<char>(depth);
  return h;
}

// 4 x 4 pixels of a four-colour map of 24-bit entries; each row shows the colours 0 to 3.
std::string MappedTarga() {
  std::string file = Header(1, 1, 4, 24, 8);
  file += std::string("\x00\x00\xFF\x00\xFF\x00\xFF\x00\x00\xFF\xFF\xFF", 12);
  for (unsigned i = 0; i < kSide * kSide; ++i) file += static_cast<char>(i % 4);
  return file;
}

// What the check refuses: a 65535-entry map of one-byte entries. A loader that took these
// fields from the file read far past the entries it had read.
std::string HostileMappedTarga() {
  std::string file = Header(1, 1, 65535, 8, 8);
  file += std::string(65535, '\x7F');
  file += std::string(kSide * kSide, '\x01');
  return file;
}

// 16-bit grey with alpha, read by our own loader.
std::string GreyAlphaTarga(char grey) {
  std::string file = Header(3, 0, 0, 0, 16);
  file[17] = 8;  // 8 alpha bits
  for (unsigned i = 0; i < kSide * kSide; ++i) file += std::string{grey, '\xFF'};
  return file;
}

// Puts `bytes` in `path`'s place the way a program saving a file does: a new file renamed over
// the name.
void ReplaceFile(const std::string& path, const std::string& bytes) {
  const std::string fresh = path + ".new";
  test::WriteFile(fresh, bytes);
  fs::rename(fresh, path);
}

TargaFacts CheckedFacts(const std::string& path) {
  TargaFacts facts;
  std::string reason;
  EXPECT_TRUE(CheckTargaFile(path, reason, &facts)) << reason;
  return facts;
}

struct ReplacedCase {
  const char* name;
  std::string checked;      // the file as checked
  std::string replacement;  // the file in its place at the load
};

class ReplacedAfterCheck : public testing::TestWithParam<ReplacedCase> {};

TEST_P(ReplacedAfterCheck, EveryLoadByNameRefusesIt) {
  const ReplacedCase& c = GetParam();
  test::TempFolder work;
  const std::string path = work / "a.tga";
  test::WriteFile(path, c.checked);
  const TargaFacts facts = CheckedFacts(path);
  ReplaceFile(path, c.replacement);

  std::string reason;
  FiImage loaded(LoadAcceptedTarga(path, facts, reason));
  EXPECT_FALSE(loaded);
  EXPECT_EQ(reason, kChangedSinceCheck);
  // The shape of grey with alpha comes from the facts alone; the others read the header again.
  if (facts.depth != 16) {
    TargaShape shape;
    reason.clear();
    EXPECT_FALSE(DescribeAcceptedTarga(path, facts, shape, reason));
    EXPECT_EQ(reason, kChangedSinceCheck);
    reason.clear();
    FiImage fromMemory(
        LoadCheckedTargaFromMemory(reinterpret_cast<const uint8_t*>(c.replacement.data()),
                                   c.replacement.size(), facts, reason));
    EXPECT_FALSE(fromMemory);
    EXPECT_EQ(reason, kChangedSinceCheck);
  }
}

TEST_P(ReplacedAfterCheck, TheCheckedDescriptorStillReadsTheCheckedFile) {
  const ReplacedCase& c = GetParam();
  test::TempFolder work;
  const std::string path = work / "a.tga";
  test::WriteFile(path, c.checked);
  std::string reason;
  FiImage expected(LoadAcceptedTarga(path, CheckedFacts(path), reason));
  ASSERT_TRUE(expected) << reason;

  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  TargaFacts facts;
  ASSERT_TRUE(CheckTargaDescriptor(fd, reason, &facts)) << reason;
  ReplaceFile(path, c.replacement);
  FiImage loaded(LoadAcceptedTarga(fd, facts, reason));
  ::close(fd);
  ASSERT_TRUE(loaded) << reason;
  EXPECT_EQ(test::MaxChannelDifference(loaded.get(), expected.get()), 0);
}

INSTANTIATE_TEST_SUITE_P(Targa, ReplacedAfterCheck,
                         testing::Values(ReplacedCase{"mapped_by_hostile_map", MappedTarga(),
                                                      HostileMappedTarga()},
                                         ReplacedCase{"grey_alpha_by_other_kind",
                                                      GreyAlphaTarga('\x40'), MappedTarga()}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(ReplacedAfterCheck, TheSameFileRewrittenInPlaceIsRefusedThroughItsDescriptor) {
  test::TempFolder work;
  const std::string path = work / "a.tga";
  test::WriteFile(path, MappedTarga());
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  std::string reason;
  TargaFacts facts;
  ASSERT_TRUE(CheckTargaDescriptor(fd, reason, &facts)) << reason;
  test::WriteFile(path, HostileMappedTarga());  // truncated and written: the same file
  FiImage loaded(LoadAcceptedTarga(fd, facts, reason));
  ::close(fd);
  EXPECT_FALSE(loaded);
  EXPECT_EQ(reason, kChangedSinceCheck);
}

TEST(ReplacedAfterCheck, TheConversionWritesThePictureThatWasChecked) {
  InitialiseImageLibraries();
  SetDefaultSettings(gSettings, true);
  gJob = ConversionJob{};
  test::TempFolder work;
  fs::create_directory(work.path() / "out");
  const std::string input = work / "a.tga";
  test::WriteFile(input, MappedTarga());
  std::string reason;
  FiImage expected(LoadAcceptedTarga(input, CheckedFacts(input), reason));
  ASSERT_TRUE(expected) << reason;

  gBetweenCheckAndLoadForTests = [](const std::string& path) {
    ReplaceFile(path, HostileMappedTarga());
  };
  StartBatch(gJob, "png", work.folder() + "out/");
  gJob.inputPath = input;
  const bool converted = ConvertCurrentFile();
  gBetweenCheckAndLoadForTests = nullptr;

  ASSERT_TRUE(converted) << gJob.failureReason;
  FiImage written(FreeImage_Load(FIF_PNG, gJob.outputPath.c_str(), 0));
  ASSERT_TRUE(written);
  EXPECT_EQ(test::MaxChannelDifference(written.get(), expected.get()), 0);
}

}  // namespace
}  // namespace rk
