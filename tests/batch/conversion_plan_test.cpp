/*
 * Tests PlanBatch, which predicts each queued file's output without converting anything. It covers
 * the output path, refusal of an unreadable input, two inputs that map to one output, and outputs
 * that already exist. It also covers an output over its own input, an output outside the output
 * folder, and temporaries left by an earlier run. The fixture queues the in/ folder through
 * ScanFolder and StartBatch, as a folder import does.
 */
#include "batch/conversion_plan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "batch/input_collection.h"
#include "engine/conversion_job.h"
#include "engine/pipeline.h"
#include "settings/app_settings.h"
#include "tests/support/test_support.h"

namespace rk {
namespace {

namespace fs = std::filesystem;

void WriteTarga(const std::string& path) {
  fs::create_directories(fs::path(path).parent_path());
  // An 8 by 6 pattern at 24 bits per pixel, saved as Targa after its folders are created.
  FIBITMAP* image = test::MakePatternImage(8, 6, 24);
  test::SaveTarga(image, path);
  FreeImage_Unload(image);
}

class ConversionPlanTest : public testing::Test {
 protected:
  // The queue and settings are global, so each test starts from defaults and an empty project and
  // resets it afterwards.
  void SetUp() override {
    InitialiseImageLibraries();
    SetDefaultSettings(gSettings, true);
    ResetProjectState();
    gInputGiven = true;
  }
  void TearDown() override { ResetProjectState(); }

  // Queues the files of `in` as a folder import would, into `out` as `extension`.
  void Queue(const std::string& extension, const std::string& out) {
    gInputBaseFolder = work_.folder() + "in/";
    ScanFolder(gInputBaseFolder);
    StartBatch(gJob, extension, out);
  }

  test::TempFolder work_;
};

TEST_F(ConversionPlanTest, NamesEachOutputAndFlagsRefusalsConflictsAndExistingFiles) {
  WriteTarga(work_ / "in/a.tga");
  WriteTarga(work_ / "in/sub/a.tga");  // the same name once subfolders are dropped
  // Twelve bytes that the plan must refuse as input.
  test::WriteFile(work_ / "in/bad.tga", std::string(12, '\x7f'));
  WriteTarga(work_ / "in/c.tga");
  fs::create_directories(work_.path() / "out");
  test::WriteFile(work_ / "out/c.png", "older");
  // With subfolders dropped, in/a.tga and in/sub/a.tga both map to out/a.png.
  gSettings.advanced.keepSubfolders = 0;
  Queue("png", work_.folder() + "out/");
  // The counter is kept to show that planning does not advance the batch.
  const int32_t counter = gJob.counter;

  const ConversionPlan plan = PlanBatch();
  ASSERT_EQ(plan.files.size(), 4u);
  // The plan follows queue order: a, bad, c, then sub/a. The later of the two clashing inputs
  // names the earlier one in alsoWrittenBy.
  EXPECT_EQ(plan.files[0].input, work_ / "in/a.tga");
  EXPECT_EQ(plan.files[0].output, work_ / "out/a.png");
  EXPECT_TRUE(plan.files[0].refused.empty());
  EXPECT_EQ(plan.files[1].input, work_ / "in/bad.tga");
  EXPECT_TRUE(plan.files[1].output.empty());
  EXPECT_FALSE(plan.files[1].refused.empty());
  EXPECT_EQ(plan.files[2].output, work_ / "out/c.png");
  EXPECT_EQ(plan.files[3].input, work_ / "in/sub/a.tga");
  EXPECT_EQ(plan.files[3].alsoWrittenBy, work_ / "in/a.tga");
  EXPECT_EQ(plan.existingOutputs, std::vector<std::string>{work_ / "out/c.png"});
  EXPECT_TRUE(plan.leftoverTemporaries.empty());
  // Planning writes nothing and leaves the batch where it was.
  EXPECT_EQ(test::EntryNames(work_.path() / "out"), std::vector<std::string>{"c.png"});
  EXPECT_EQ(gJob.counter, counter);
}

TEST_F(ConversionPlanTest, FlagsOutputsOverInputsAndOutsideTheFolder) {
  WriteTarga(work_ / "in/a.tga");
  // Writing Targa into the input folder itself makes the output path equal the input path.
  Queue("tga", work_.folder() + "in/");
  EXPECT_EQ(PlanBatch().files.at(0).problem, "the output would replace its input");

  // Two parent steps in the mask climb above the output folder, which the plan must flag.
  gSettings.advanced.filenameMask = "../../%filename%.%ext%";
  const PlannedFile escaping = PlanBatch().files.at(0);
  EXPECT_NE(escaping.problem.find("outside the output folder"), std::string::npos)
      << escaping.problem;
}

TEST_F(ConversionPlanTest, ListsLeftoversButNotFilesOfOtherNames) {
  WriteTarga(work_ / "in/a.tga");
  fs::create_directories(work_.path() / "out");
  // A name made of the program prefix and lower-case letters, like the temporary names, counts as
  // a leftover. rasterkit-notes.txt does not.
  test::WriteFile(work_ / "out/rasterkitbcdefghijklmno.png", "left by a killed run");
  test::WriteFile(work_ / "out/rasterkit-notes.txt", "the user's own");
  Queue("png", work_.folder() + "out/");
  EXPECT_EQ(PlanBatch().leftoverTemporaries,
            std::vector<std::string>{work_ / "out/rasterkitbcdefghijklmno.png"});
}

}  // namespace
}  // namespace rk
