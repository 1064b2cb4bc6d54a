/*
 * Tests the preview helper in two ways. An answer message is encoded and read back in memory. The
 * built program is also started in preview mode with a batch, a request and a preview request fed
 * on standard input. Its answer comes back on standard output, is read from a file, and the
 * pictures it names are compared pixel by pixel with a pattern image. The fixture gives each
 * process its own temporary folder and empties it before and after every test.
 */
#include "batch/preview_helper.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/conversion_job.h"
#include "engine/fi_image.h"
#include "settings/app_settings.h"
#include "tests/support/image_readback_support.h"
#include "tests/support/test_support.h"

namespace rk {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::WriteFile;

TEST(PreviewMessages, AnAnswerSurvivesTheTripAndACutOneIsNotTaken) {
  PreviewAnswer answer;
  answer.result.converted = true;
  answer.result.outputWidth = 7;
  answer.result.warnings = {"depth reduced from 32 to 24 bits"};
  answer.encodedSize = 123456789012;
  answer.original = {"/tmp/o.rgba", 3, 2, 300, 200};
  answer.convertedProblem = "the file cannot be read back";
  const std::string bytes = EncodePreviewAnswer(answer);

  MessageReader in(bytes);
  PreviewAnswer back;
  ASSERT_EQ(ReadPreviewAnswer(in, back), ReadStatus::kOk);
  EXPECT_TRUE(in.Drained());
  EXPECT_EQ(back.result.warnings, answer.result.warnings);
  EXPECT_EQ(back.encodedSize, answer.encodedSize);
  EXPECT_EQ(back.original.path, "/tmp/o.rgba");
  EXPECT_EQ(back.original.fullHeight, 200);
  EXPECT_EQ(back.converted.width, 0);
  EXPECT_EQ(back.convertedProblem, answer.convertedProblem);

  // The cuts cover an empty message, one cut early, and one missing only the last byte, so no
  // prefix of an answer may pass as whole.
  for (const size_t cut : {size_t{0}, size_t{9}, bytes.size() - 1}) {
    MessageReader partial(bytes.substr(0, cut));
    PreviewAnswer none;
    // The test requires a failed read to leave this value as it was, not a half-filled answer.
    none.encodedSize = -5;
    EXPECT_NE(ReadPreviewAnswer(partial, none), ReadStatus::kOk) << cut;
    EXPECT_EQ(none.encodedSize, -5) << "a cut answer changed the record";
  }
}

// The real program in its preview mode, given its messages on standard input.
class PreviewHelperRun : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test runs that happen at the same time out of each other's folders.
    folder_ = fs::temp_directory_path() / ("rk-preview-" + std::to_string(::getpid()));
    // Clears anything an earlier run with the same process id left behind.
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "request");
    SetDefaultSettings(gSettings, true);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Runs the helper on `input` converted to `extension` with pictures of at most `largestSide`.
  PreviewAnswer Run(const std::string& input, const std::string& extension, int32_t largestSide) {
    ConversionJob job;
    StartBatch(job, extension, (folder_ / "request/").string());
    HelperRequest request;
    request.inputPath = input;
    PreviewRequest preview;
    preview.folder = (folder_ / "request").string();
    preview.largestSide = largestSide;
    // The helper reads the three messages in this order from one stream, so they are joined into a
    // single file.
    WriteFile(folder_ / "in.bin", EncodeBatch(CaptureBatch(gSettings, job, true)) +
                                      EncodeRequest(request) + EncodePreviewRequest(preview));
    const std::string command = std::string(RK_BINARY_PATH) + " " + kPreviewModeArgument + " < " +
                                (folder_ / "in.bin").string() + " > " +
                                (folder_ / "out.bin").string();
    // A nonzero status fails the test, but the answer is still read so its fields can be reported.
    EXPECT_EQ(std::system(command.c_str()), 0);
    MessageReader in(ReadFile(folder_ / "out.bin"));
    PreviewAnswer answer;
    EXPECT_EQ(ReadPreviewAnswer(in, answer), ReadStatus::kOk);
    return answer;
  }

  // The picture the helper left, as the test's RGBA pixels.
  static test::Rgba8 Picture(const PreviewPicture& picture) {
    test::Rgba8 out;
    out.width = static_cast<unsigned>(picture.width);
    out.height = static_cast<unsigned>(picture.height);
    const std::string bytes = ReadFile(picture.path);
    // The file's bytes are used as they are, four per pixel, with no header.
    out.pixels.assign(bytes.begin(), bytes.end());
    return out;
  }

  fs::path folder_;
};

TEST_F(PreviewHelperRun, LeavesTheOriginalAndTheWrittenFileReadBackAndNothingElse) {
  const std::string input = folder_ / "picture.tga";
  FiImage image(test::MakePatternImage(40, 20, 32));
  test::SaveTarga(image.get(), input);
  const test::Rgba8 expected = test::ToRgba8(image.get());

  const PreviewAnswer answer = Run(input, "png", 0);
  ASSERT_TRUE(answer.result.converted) << answer.result.failureReason;
  EXPECT_GT(answer.encodedSize, 0);
  EXPECT_EQ(test::MaxDifference(Picture(answer.original), expected), 0);
  EXPECT_EQ(test::MaxDifference(Picture(answer.converted), expected), 0);
  // The written file went once read back; only the two pictures stay.
  EXPECT_EQ(test::EntryNames(folder_ / "request"),
            (std::vector<std::string>{kPreviewOriginalName, kPreviewResultName}));

  // The helper is expected to leave only its two pictures, so the folder is emptied before the
  // second run.
  fs::remove_all(folder_ / "request");
  fs::create_directories(folder_ / "request");
  // A 40 by 20 picture limited to a largest side of 8 keeps its 2 to 1 shape and becomes 8 by 4;
  // fullWidth still gives the original 40.
  const PreviewAnswer scaled = Run(input, "jpg", 8);
  EXPECT_EQ(scaled.converted.width, 8);
  EXPECT_EQ(scaled.converted.height, 4);
  EXPECT_EQ(scaled.converted.fullWidth, 40);
  // 8 by 4 pixels at four bytes each is 128 bytes.
  EXPECT_EQ(ReadFile(scaled.converted.path).size(), 8u * 4u * 4u);
}

TEST_F(PreviewHelperRun, AFileTheCheckRefusesIsAnsweredWithItsReason) {
  const std::string input = folder_ / "bad.tga";
  // Sixty-four bytes of one value, which the Targa check refuses.
  WriteFile(input, std::string(64, '\xee'));
  const PreviewAnswer answer = Run(input, "png", 0);
  EXPECT_FALSE(answer.result.converted);
  EXPECT_EQ(answer.original.width, 0);
  // rfind starting at 0 only matches at the start, so this is a prefix check.
  EXPECT_EQ(answer.originalProblem.rfind("refused by the Targa check", 0), 0u)
      << answer.originalProblem;
  EXPECT_EQ(answer.convertedProblem, answer.result.failureReason);
  EXPECT_TRUE(test::EntryNames(folder_ / "request").empty());
}

}  // namespace
}  // namespace rk
