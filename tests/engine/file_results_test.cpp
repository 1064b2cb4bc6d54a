// What the pipeline records about each file for reports: sizes, depths, data-loss warnings and
// the system's reason when a save fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/path_util.h"
#include "engine/conversion_job.h"
#include "engine/fi_image.h"
#include "engine/pipeline.h"
#include "settings/app_settings.h"
#include "settings/settings_keys.h"
#include "tests/support/test_support.h"

namespace rk {
namespace {

namespace fs = std::filesystem;
using Texts = std::vector<std::string>;

// The depth key is looked up in the Output section as the upper-case extension followed by " BPP",
// so "jpg" becomes "JPG BPP". A format without such a key fails the test and leaves the setting as
// it was.
void SetBpp(const std::string& extension, int32_t depth) {
  const SettingKey* key = FindSettingKey("Output", ToUpper(extension) + " BPP");
  ASSERT_NE(key, nullptr) << extension;
  Int32Setting(gSettings, *key) = depth;
}

class FileResults : public testing::Test {
 protected:
  // The pipeline works on the globals gSettings and gJob, so each test resets both to keep one
  // test's settings and results from leaking into the next. The out/ folder is created here
  // because Convert writes there by default.
  void SetUp() override {
    InitialiseImageLibraries();
    SetDefaultSettings(gSettings, true);
    gJob = ConversionJob{};
    fs::create_directory(work_.path() / "out");
  }

  // Writes a 21 x 13 pattern image at the given depth as a Targa file. The name carries the depth,
  // so a 24-bit and a 32-bit source can sit side by side; DataLoss checks these dimensions in
  // sourceWidth and sourceHeight.
  std::string Source(unsigned bpp) {
    const std::string path = work_ / ("Source" + std::to_string(bpp) + ".tga");
    FiImage image(test::MakePatternImage(21, 13, bpp));
    test::SaveTarga(image.get(), path);
    return path;
  }

  // An empty outputFolder falls back to work_/out/. StartBatch is called before inputPath is set
  // and the file is converted, the same order every caller here uses.
  bool Convert(const std::string& input, const std::string& extension,
               const std::string& outputFolder = "") {
    StartBatch(gJob, extension, outputFolder.empty() ? work_.folder() + "out/" : outputFolder);
    gJob.inputPath = input;
    return ConvertCurrentFile();
  }

  test::TempFolder work_;
};

struct LossCase {
  const char* name;
  unsigned sourceBpp;
  const char* extension;
  int32_t bpp;     // the format's depth setting, 0 = automatic
  bool greyscale;  // a stage that lowers the depth on the user's request
  // The depth expected in gJob.outputDepth after the save; the warnings that follow are compared
  // in order, as exact texts.
  int32_t savedDepth;
  Texts warnings;
};

class DataLoss : public FileResults, public testing::WithParamInterface<LossCase> {};

TEST_P(DataLoss, IsWarnedOnlyWhenTheOutputLosesWhatTheSourceHad) {
  const LossCase& c = GetParam();
  SetBpp(c.extension, c.bpp);
  gSettings.adjustment.doImageGreyscale = c.greyscale ? 1 : 0;
  ASSERT_TRUE(Convert(Source(c.sourceBpp), c.extension)) << gJob.failureReason;
  EXPECT_EQ(gJob.warnings, c.warnings);
  EXPECT_EQ(gJob.outputDepth, c.savedDepth);
  // The recorded source depth is always the depth of the Targa source, whatever the output format
  // or the greyscale stage does to it.
  EXPECT_EQ(gJob.sourceDepth, static_cast<int32_t>(c.sourceBpp));
  EXPECT_EQ(gJob.sourceWidth, 21);
  EXPECT_EQ(gJob.sourceHeight, 13);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Pipeline, DataLoss, testing::Values(
    LossCase{"AlphaIntoJpg",        32, "jpg",  0, false, 24,
             {"alpha channel flattened onto white (jpg has no alpha)",
              "depth reduced from 32 to 24 bits"}},
    LossCase{"AlphaIntoBmp24",      32, "bmp", 24, false, 24,
             {"alpha channel flattened onto white (bmp has no alpha)",
              "depth reduced from 32 to 24 bits"}},
    LossCase{"AlphaIntoPng24",      32, "png", 24, false, 24,
             {"depth reduced from 32 to 24 bits",
              "alpha channel dropped by the conversion to 24 bits"}},
    LossCase{"AlphaKeptByPng",      32, "png",  0, false, 32, {}},
    LossCase{"ColourIntoGif",       24, "gif",  0, false,  8, {"depth reduced from 24 to 8 bits"}},
    LossCase{"Widened",             24, "tga", 32, false, 32, {}},
    LossCase{"GreyscaleAsked",      24, "png",  8, true,   8, {}},
    LossCase{"GreyscaleIntoOneBit", 24, "pbm",  1, true,   1, {"depth reduced from 8 to 1 bits"}}),
    [](const testing::TestParamInfo<LossCase>& row) { return std::string(row.param.name); });
// clang-format on

TEST_F(FileResults, EachFileStartsWithoutTheWarningsOfTheLastOne) {
  // A 32-bit source into jpg is known to warn, so the next 24-bit conversion shows that those
  // warnings are cleared rather than carried over.
  ASSERT_TRUE(Convert(Source(32), "jpg")) << gJob.failureReason;
  ASSERT_FALSE(gJob.warnings.empty());
  ASSERT_TRUE(Convert(Source(24), "jpg")) << gJob.failureReason;
  EXPECT_EQ(gJob.warnings, Texts{});

  // The 32-bit conversion runs again first so that its warnings and depths are set when the broken
  // file fails. The test then shows that a refused file leaves the warnings empty and both depths
  // at 0, with no stale values from the file before it.
  ASSERT_TRUE(Convert(Source(32), "jpg")) << gJob.failureReason;
  const std::string broken = work_ / "Broken.tga";
  test::WriteFile(broken, std::string(40, '\x7f'));
  EXPECT_FALSE(Convert(broken, "jpg"));
  EXPECT_EQ(gJob.warnings, Texts{});
  EXPECT_EQ(gJob.sourceDepth, 0);
  EXPECT_EQ(gJob.outputDepth, 0);
  EXPECT_NE(gJob.failureReason.find("refused by the Targa check: "), std::string::npos)
      << gJob.failureReason;
}

// Writers that open the output themselves (FreeImage, DevIL, our own) all fail with the
// system's reason when the destination cannot be written.
class UnwritableDestination : public FileResults,
                              public testing::WithParamInterface<const char*> {};

TEST_P(UnwritableDestination, FailsWithTheSystemsReason) {
  const std::string source = Source(24);
  // A plain file whose path is then used as a folder ("plain-file/") makes the system report that
  // it is not a directory. The missing/ folder, which is never created, gives the other reason.
  test::WriteFile(work_ / "plain-file", "not a folder");
  // clang-format off
  const struct { std::string folder; const char* reason; } kCases[] = {
      {work_.folder() + "missing/",    "No such file or directory"},
      {work_.folder() + "plain-file/", "Not a directory"},
  };
  // clang-format on
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.folder);
    EXPECT_FALSE(Convert(source, GetParam(), c.folder));
    // rfind with a start of 0 can only match at position 0, so this checks that the failure reason
    // begins with "saving failed: ".
    EXPECT_EQ(gJob.failureReason.rfind("saving failed: ", 0), 0u) << gJob.failureReason;
    EXPECT_NE(gJob.failureReason.find(c.reason), std::string::npos) << gJob.failureReason;
  }
}

// The formats are chosen to reach each of the writers that open the output themselves, so every
// writer path is checked against both kinds of unwritable folder.
INSTANTIATE_TEST_SUITE_P(Pipeline, UnwritableDestination,
                         testing::Values("png", "jpg", "psd", "pcx", "ico", "jxr", "bmp"));

}  // namespace
}  // namespace rk
