// The checked output file: every byte reaches the disk or the failure is reported with the
// system's words; a file reserved beforehand is written in place.
#include "base/checked_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "tests/support/test_files.h"

namespace rk {
namespace {

// A system write that takes at most `chunk` bytes per call and, once `budget` bytes have gone
// through, fails with `code` (or makes no progress at all when `code` is 0).
LowLevelWrite FaultAfter(size_t budget, int code, size_t chunk = SIZE_MAX) {
  auto left = std::make_shared<size_t>(budget);
  return [left, code, chunk](int fd, const void* data, size_t size) -> ssize_t {
    if (*left == 0) {
      errno = code;
      return code == 0 ? 0 : -1;
    }
    const size_t take = std::min({size, *left, chunk});
    const ssize_t done = ::write(fd, data, take);
    if (done > 0) *left -= static_cast<size_t>(done);
    return done;
  };
}

std::string Bytes(size_t count, char seed) {
  std::string bytes(count, '\0');
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>(seed + static_cast<char>(i % 97));
  return bytes;
}

TEST(CheckedFile, WritesSeeksBackAndReadsWhatItWrote) {
  test::TempFolder folder;
  const std::string path = folder / "a.bin";
  CheckedFile file;
  std::string error;
  ASSERT_TRUE(file.Open(path, error)) << error;
  // Larger than the internal gathering, so both the gathered and the direct path are used.
  const std::string body = Bytes(200000, 'a');
  EXPECT_TRUE(file.Write("HEAD", 4));
  EXPECT_TRUE(file.Write(body.data(), body.size()));
  EXPECT_EQ(file.Tell(), 200004);
  ASSERT_TRUE(file.Seek(0, SEEK_SET));
  char head[4] = {};
  EXPECT_EQ(file.Read(head, 4), 4u);
  EXPECT_EQ(std::string(head, 4), "HEAD");
  ASSERT_TRUE(file.Seek(0, SEEK_SET));
  EXPECT_TRUE(file.Write("head", 4));
  ASSERT_TRUE(file.Seek(0, SEEK_END));
  EXPECT_TRUE(file.Write("!", 1));
  ASSERT_TRUE(file.Finish(error)) << error;
  EXPECT_EQ(test::ReadFile(path), "head" + body + "!");
}

TEST(CheckedFile, StdioViewSeeksAndTellsLikeAFile) {
  test::TempFolder folder;
  const std::string path = folder / "a.bin";
  CheckedFile file;
  std::string error;
  ASSERT_TRUE(file.Open(path, error)) << error;
  std::FILE* view = file.AsFile();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(std::fwrite("0123456789", 1, 10, view), 10u);
  EXPECT_EQ(std::ftell(view), 10);
  ASSERT_EQ(std::fseek(view, 2, SEEK_SET), 0);
  EXPECT_EQ(std::fputc('x', view), 'x');
  ASSERT_EQ(std::fseek(view, 0, SEEK_END), 0);
  EXPECT_EQ(std::ftell(view), 10);
  ASSERT_TRUE(file.Finish(error)) << error;
  EXPECT_EQ(test::ReadFile(path), "01x3456789");
}

TEST(CheckedFile, WritesIntoAFileReservedBeforehandInPlace) {
  test::TempFolder folder;
  const std::string path = folder / "reserved.tmp";
  test::WriteFile(path, "an older and longer content");
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);

  CheckedFile file;
  std::string error;
  ASSERT_TRUE(file.Open(path, error)) << error;
  EXPECT_TRUE(file.Write("new", 3));
  ASSERT_TRUE(file.Finish(error)) << error;

  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(test::ReadFile(path), "new");
}

TEST(CheckedFile, KeepsWritingOverPartialWrites) {
  test::TempFolder folder;
  const std::string path = folder / "a.bin";
  CheckedFile file;
  std::string error;
  ASSERT_TRUE(file.Open(path, error)) << error;
  file.SetLowLevelWrite(FaultAfter(SIZE_MAX, EIO, 7));
  const std::string body = Bytes(100000, 'x');
  EXPECT_TRUE(file.Write(body.data(), body.size()));
  ASSERT_TRUE(file.Finish(error)) << error;
  EXPECT_EQ(test::ReadFile(path), body);
}

TEST(CheckedFile, CannotCreateInAMissingFolder) {
  test::TempFolder folder;
  CheckedFile file;
  std::string error;
  EXPECT_FALSE(file.Open(folder / "missing/a.bin", error));
  EXPECT_NE(error.find("cannot create " + (folder / "missing/a.bin")), std::string::npos) << error;
  EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
}

struct FaultCase {
  const char* name;
  bool throughStdio;  // written through the FILE* view instead of directly
  size_t budget;      // bytes the system takes before the fault
  int code;           // errno of the fault; 0: the write stops short without one
  const char* reason;
};

class CheckedFileFault : public testing::TestWithParam<FaultCase> {};

TEST_P(CheckedFileFault, ReportsTheFirstFailureWithTheSystemsWords) {
  const FaultCase& c = GetParam();
  test::TempFolder folder;
  const std::string path = folder / "a.bin";
  CheckedFile file;
  std::string error;
  ASSERT_TRUE(file.Open(path, error)) << error;
  file.SetLowLevelWrite(FaultAfter(c.budget, c.code));

  const std::string body = Bytes(300000, 'q');
  if (c.throughStdio) {
    std::FILE* view = file.AsFile();
    ASSERT_NE(view, nullptr);
    // The caller ignores what fwrite says, as libraries do; the record must still tell.
    std::fwrite(body.data(), 1, body.size(), view);
    std::fseek(view, 0, SEEK_SET);
    std::fwrite("X", 1, 1, view);
  } else {
    EXPECT_FALSE(file.Write(body.data(), body.size()));
    // Later writes are refused and the first failure is the one reported.
    EXPECT_FALSE(file.Write("more", 4));
  }
  EXPECT_TRUE(file.Failed());
  EXPECT_EQ(file.FailureCode(), c.code);
  EXPECT_FALSE(file.Finish(error));
  EXPECT_NE(error.find("cannot write " + path + ": " + c.reason), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CheckedFileFault,
    testing::Values(FaultCase{"full_disk", false, 100000, ENOSPC, "No space left on device"},
                    FaultCase{"io_error_at_once", false, 0, EIO, "Input/output error"},
                    FaultCase{"over_the_size_limit", false, 65536, EFBIG, "File too large"},
                    FaultCase{"short_without_reason", false, 1000, 0, "the system wrote only part"},
                    FaultCase{"full_disk_through_stdio", true, 100000, ENOSPC,
                              "No space left on device"},
                    FaultCase{"short_through_stdio", true, 1000, 0, "the system wrote only part"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace rk
