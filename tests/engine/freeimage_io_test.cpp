// FreeImage saving through the checked file: a save the disk cut short fails with the system's
// reason, however little FreeImage itself looks at what its writes return.
#include "engine/writers/freeimage_io.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

#include "engine/fi_image.h"
#include "tests/support/test_support.h"

namespace rk {
namespace {

// Random pixels, so that compressed formats cannot make the file small.
FIBITMAP* MakeNoiseImage(unsigned width, unsigned height) {
  FIBITMAP* image = FreeImage_Allocate(static_cast<int>(width), static_cast<int>(height), 24);
  uint32_t state = 12345;
  for (unsigned y = 0; y < height; ++y) {
    BYTE* row = FreeImage_GetScanLine(image, static_cast<int>(y));
    for (unsigned x = 0; x < width * 3; ++x) {
      state = state * 1664525u + 1013904223u;
      row[x] = static_cast<BYTE>(state >> 24);
    }
  }
  return image;
}

// The system write of a disk that takes `budget` bytes, then fails with `code` (or stops making
// progress when `code` is 0).
LowLevelWrite DiskOf(size_t budget, int code) {
  auto left = std::make_shared<size_t>(budget);
  return [left, code](int fd, const void* data, size_t size) -> ssize_t {
    if (*left == 0) {
      errno = code;
      return code == 0 ? 0 : -1;
    }
    const ssize_t done = ::write(fd, data, std::min(size, *left));
    if (done > 0) *left -= static_cast<size_t>(done);
    return done;
  };
}

struct FaultCase {
  const char* name;
  FREE_IMAGE_FORMAT format;
  size_t budget;
  int code;
  const char* reason;
};

class FreeImageCheckedSave : public testing::TestWithParam<FaultCase> {};

TEST_P(FreeImageCheckedSave, FailsWithTheSystemsReason) {
  const FaultCase& c = GetParam();
  test::TempFolder folder;
  const std::string path = folder / "out.img";
  FiImage image(MakeNoiseImage(300, 200));
  CheckedFile file;
  std::string error;
  ASSERT_TRUE(file.Open(path, error)) << error;
  file.SetLowLevelWrite(DiskOf(c.budget, c.code));
  EXPECT_FALSE(SaveThroughCheckedFile(c.format, image.get(), 0, file, error));
  EXPECT_NE(error.find("cannot write " + path + ": " + c.reason), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FreeImageCheckedSave,
    testing::Values(FaultCase{"png_short_write", FIF_PNG, 70000, 0, "the system wrote only part"},
                    FaultCase{"png_io_error", FIF_PNG, 0, EIO, "Input/output error"},
                    FaultCase{"png_full_disk", FIF_PNG, 70000, ENOSPC, "No space left on device"},
                    FaultCase{"tiff_full_disk", FIF_TIFF, 70000, ENOSPC, "No space left on device"},
                    FaultCase{"jpeg_full_disk", FIF_JPEG, 1000, ENOSPC, "No space left on device"},
                    FaultCase{"bmp_over_the_size_limit", FIF_BMP, 70000, EFBIG, "File too large"}),
    [](const auto& p) { return std::string(p.param.name); });

class FreeImageCheckedRoundTrip : public testing::TestWithParam<FREE_IMAGE_FORMAT> {};

// TIFF seeks back to rewrite its directory; png and bmp write straight through.
TEST_P(FreeImageCheckedRoundTrip, ReadsBackWhatWasSaved) {
  test::TempFolder folder;
  const std::string path = folder / "out.img";
  FiImage image(MakeNoiseImage(300, 200));
  std::string error;
  ASSERT_TRUE(SaveThroughCheckedFile(GetParam(), image.get(), 0, path, error)) << error;
  FiImage back(FreeImage_Load(GetParam(), path.c_str(), 0));
  ASSERT_TRUE(back);
  EXPECT_EQ(test::MaxChannelDifference(image.get(), back.get()), 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, FreeImageCheckedRoundTrip,
                         testing::Values(FIF_PNG, FIF_TIFF, FIF_BMP));

TEST(FreeImageCheckedSaveTest, LeavesTheLibrarysRefusalToTheCaller) {
  test::TempFolder folder;
  FiImage image(MakeNoiseImage(8, 8));
  std::string error = "stale";
  // FreeImage has no writer for 24-bit images as GIF; the file itself was fine.
  EXPECT_FALSE(SaveThroughCheckedFile(FIF_GIF, image.get(), 0, folder / "a.gif", error));
  EXPECT_EQ(error, "");
}

}  // namespace
}  // namespace rk
