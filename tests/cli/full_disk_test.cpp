// Outputs that do not fit: on a full disk or over the file-size limit every writer's failure
// reaches the user with the system's reason, the earlier output of the same name survives byte
// for byte and nothing else is left in the output folder.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "engine/fi_image.h"
#include "tests/cli/run_binary.h"
#include "tests/support/test_support.h"

namespace rk {
namespace {

namespace fs = std::filesystem;

struct OutputCase {
  const char* name;
  const char* extension;
  std::vector<std::string> options;
  // Side of the noise picture. The checked file gathers small writes up to 64 KiB before the
  // system sees them, so a writer meets its failed write only when its output is larger: the
  // formats that pack a pixel into a bit or compress sixteen to one get a larger picture.
  unsigned side = 400;
};

void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

// Every output format, and every writer of the formats that have more than one.
// clang-format off
const OutputCase kOutputCases[] = {
    // name            ext     options                                      (writer)
    {"bmp",            "bmp",  {"-c", "bmp"}},                              // FreeImage
    {"rle_bmp",        "bmp",  {"-c", "bmp", "--bmp-bpp=8", "--bmp-compression=RLE"}},  // our own
    {"dds",            "dds",  {"-c", "dds"}},                              // our writer, libsquish blocks
    {"exr",            "exr",  {"-c", "exr"}},                              // FreeImage, C++ stream
    {"gif",            "gif",  {"-c", "gif"}},                              // FreeImage
    {"hdr",            "hdr",  {"-c", "hdr"}},                              // FreeImage
    {"ico",            "ico",  {"-c", "ico"}},                              // our own
    {"j2k",            "j2k",  {"-c", "j2k"}, 1000},                        // OpenJPEG, in memory
    {"jng",            "jng",  {"-c", "jng"}},                              // FreeImage
    {"jp2",            "jp2",  {"-c", "jp2"}, 1000},                        // OpenJPEG, in memory
    {"jpg",            "jpg",  {"-c", "jpg"}},                              // our own
    {"jxr",            "jxr",  {"-c", "jxr"}},                              // jxrlib
    {"pbm",            "pbm",  {"-c", "pbm"}, 800},                         // FreeImage, inverted copy
    {"pcx",            "pcx",  {"-c", "pcx"}},                              // DevIL, by name
    {"pfm",            "pfm",  {"-c", "pfm"}},                              // FreeImage, flipped copy
    {"pgm",            "pgm",  {"-c", "pgm"}},                              // FreeImage
    {"png",            "png",  {"-c", "png"}},                              // our own
    {"interlaced_png", "png",  {"-c", "png", "--png-interlaced"}},          // FreeImage
    {"ppm",            "ppm",  {"-c", "ppm"}},                              // our writer
    {"psd",            "psd",  {"-c", "psd"}},                              // our writer
    {"tga",            "tga",  {"-c", "tga"}},                              // FreeImage
    {"tiff",           "tiff", {"-c", "tiff"}},                             // FreeImage, seeks back
    {"wbmp",           "wbmp", {"-c", "wbmp"}, 800},                        // FreeImage
    {"webp",           "webp", {"-c", "webp"}},                             // FreeImage
    {"xpm",            "xpm",  {"-c", "xpm"}},                              // our writer
};
// clang-format on

// Seconds a run may take before it counts as hung; every writer fails within a second or two.
constexpr unsigned kLongestRun = 30;

// Random pixels, so that no format can compress the output into the little room left.
void WriteNoiseTarga(const std::string& path, unsigned side) {
  FiImage image(FreeImage_Allocate(static_cast<int>(side), static_cast<int>(side), 24));
  uint32_t state = 2463534242u;
  for (unsigned y = 0; y < side; ++y) {
    BYTE* row = FreeImage_GetScanLine(image.get(), static_cast<int>(y));
    for (unsigned x = 0; x < side * 3; ++x) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      row[x] = static_cast<BYTE>(state);
    }
  }
  fs::create_directories(fs::path(path).parent_path());
  test::SaveTarga(image.get(), path);
}

const std::string kOlderOutput = "an earlier run's output, which a failed save must not touch";

std::string ReasonLine(const test::RunResult& run) {
  for (const std::string& line : run.outLines()) {
    if (line.rfind("Reason: ", 0) == 0) return line;
  }
  return "";
}

std::vector<std::string> FilesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

class DoesNotFit : public testing::TestWithParam<OutputCase> {
 protected:
  // Places the older output at out/noise.<ext> and returns its path.
  std::string PlaceOlderOutput(const fs::path& out) {
    fs::create_directories(out);
    const std::string older = (out / (std::string("noise.") + GetParam().extension)).string();
    test::WriteFile(older, kOlderOutput);
    return older;
  }

  std::vector<std::string> Arguments(const fs::path& out) const {
    std::vector<std::string> args = {"-i", "in/noise.tga", "-o", out.string(), "-d"};
    args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
    return args;
  }

  void ExpectFailedAndUntouched(const test::RunResult& run, const char* reason, const fs::path& out,
                                const std::string& older) {
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    const std::string line = ReasonLine(run);
    EXPECT_NE(line.find(reason), std::string::npos) << run.out;
    EXPECT_EQ(test::ReadFile(older), kOlderOutput);
    EXPECT_EQ(FilesIn(out), std::vector<std::string>{fs::path(older).filename().string()});
  }

  test::TempFolder folder_;
};

// A small tmpfs of our own, filled up to a little room for the output.
class FullDisk : public DoesNotFit {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    disk_ = folder_.path() / "disk";
    fs::create_directories(disk_);
    if (::mount("tmpfs", disk_.c_str(), "tmpfs", 0, "size=1m") != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
    }
    mounted_ = true;
  }

  void TearDown() override {
    if (mounted_) ::umount2(disk_.c_str(), MNT_DETACH);
  }

  // Fills the disk with a file outside the output folder until only `room` bytes are left.
  void LeaveOnly(size_t room) {
    struct statvfs facts {};
    ASSERT_EQ(::statvfs(disk_.c_str(), &facts), 0);
    const size_t free = static_cast<size_t>(facts.f_bavail) * facts.f_frsize;
    ASSERT_GT(free, room);
    test::WriteFile((disk_ / "filler").string(), std::string(free - room, 'f'));
  }

  fs::path disk_;
  bool mounted_ = false;
};

TEST_P(FullDisk, FailsWithNoSpaceAndKeepsTheOlderOutput) {
  WriteNoiseTarga(folder_ / "in/noise.tga", GetParam().side);
  const fs::path out = disk_ / "out";
  const std::string older = PlaceOlderOutput(out);
  LeaveOnly(16 * 1024);
  // A writer that keeps trying a failed write would hang here; it is killed and fails instead.
  const test::RunResult run =
      test::RunRasterkitWithin(kLongestRun, Arguments(out), folder_.path().string());
  ExpectFailedAndUntouched(run, "No space left on device", out, older);
}

INSTANTIATE_TEST_SUITE_P(Writers, FullDisk, testing::ValuesIn(kOutputCases),
                         [](const auto& p) { return std::string(p.param.name); });

// The file-size limit of the shell that starts the program; the program itself must keep the
// signal that comes with it from killing it.
class OverSizeLimit : public DoesNotFit {};

TEST_P(OverSizeLimit, FailsWithFileTooLargeAndKeepsTheOlderOutput) {
  WriteNoiseTarga(folder_ / "in/noise.tga", GetParam().side);
  const fs::path out = folder_.path() / "out";
  const std::string older = PlaceOlderOutput(out);
  // 16 blocks of 512 bytes; the program's own console output stays well below.
  // Killed after kLongestRun seconds, so that a writer that keeps trying fails instead of hanging.
  const std::string limited = "ulimit -f 16; exec \"$0\" \"$@\"";
  std::vector<std::string> args = {"-s", "KILL",  std::to_string(kLongestRun), "/bin/sh",
                                   "-c", limited, test::BinaryPath()};
  const std::vector<std::string> programArgs = Arguments(out);
  args.insert(args.end(), programArgs.begin(), programArgs.end());
  const test::RunResult run = test::RunProgram("/usr/bin/timeout", args, folder_.path().string());
  ExpectFailedAndUntouched(run, "File too large", out, older);
}

INSTANTIATE_TEST_SUITE_P(Writers, OverSizeLimit, testing::ValuesIn(kOutputCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace rk
