/*
 * Tests the checks run before a batch. Each case starts from a setup that passes every check: one
 * queued file, a plain mask, an existing output folder and a watermark image. It then breaks one
 * thing and expects FirstFailingCheck to name that check's row and subject. A second test holds
 * the check table to one row per check, each with its message key and console text.
 */
#include "batch/batch_checks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "batch/file_queue.h"
#include "batch/input_collection.h"
#include "settings/app_settings.h"
#include "tests/support/test_support.h"

namespace rk {
namespace {

struct CheckCase {
  const char* name;
  std::function<void(const std::string& work)> arrange;  // breaks one thing
  BatchCheck failing;
  const char* subject;  // relative to the work folder, "" for none, or a literal when absolute
};

class FirstFailingBatchCheck : public testing::TestWithParam<CheckCase> {};

TEST_P(FirstFailingBatchCheck, NamesTheCheckAndItsSubjectInWindowOrder) {
  const auto& c = GetParam();
  test::TempFolder work;
  // Settings, the queue and the input flag are global, so each case starts from defaults and an
  // empty project.
  SetDefaultSettings(gSettings, true);
  ResetProjectState();
  gInputGiven = true;
  test::WriteFile(work / "a.tga", "queued");
  ASSERT_TRUE(AddInputFile(work / "a.tga"));
  gSettings.advanced.filenameMask = "%filename%.%ext%";
  std::string folder = work.folder();
  test::WriteFile(work / "mark.png", "picture");
  gSettings.watermark.image = work / "mark.png";

  WatermarkFontHold font;
  // The untouched setup must pass, so the failure seen later comes from the case's one change
  // alone.
  EXPECT_FALSE(FirstFailingCheck(folder, font).has_value());

  // The output folder is a local here rather than a setting, so these two cases are arranged by
  // name instead of through arrange.
  if (std::string(c.name) == "no_output_folder") folder.clear();
  if (std::string(c.name) == "missing_output_folder") folder = work / "nowhere";
  c.arrange(work.folder());
  const auto failure = FirstFailingCheck(folder, font);
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->row->check, c.failing);
  std::string subject = c.subject;
  // Relative subjects are joined to the work folder, which ends with a separator (the image case
  // writes work + "mark.png"). The font family name is the one subject kept literal.
  if (!subject.empty() && subject.front() != '/' && subject != "No Such Family Anywhere") {
    subject = work.folder() + subject;
  }
  EXPECT_EQ(failure->subject, subject);
  ResetProjectState();
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(BatchChecks, FirstFailingBatchCheck, testing::Values(
    CheckCase{"empty_queue",            [](const std::string&) { ResetProjectState(); },
              BatchCheck::kInputFiles, ""},
    CheckCase{"no_output_folder",       [](const std::string&) {},
              BatchCheck::kOutputFolderGiven, ""},
    CheckCase{"missing_output_folder",  [](const std::string&) {},
              BatchCheck::kOutputFolderExists, "nowhere/"},
    CheckCase{"zero_width",             [](const std::string&) {
                // With resizing on the width check applies, and a width of 0 fails it.
                gSettings.transform.doImageResize = 1;
                gSettings.transform.imageWidth = 0; },
              BatchCheck::kWidth, ""},
    CheckCase{"negative_height",        [](const std::string&) {
                gSettings.transform.doImageResize = 1;
                // A valid width keeps the width check passing, so the negative height is the first
                // failure.
                gSettings.transform.imageWidth = 100;
                gSettings.transform.imageHeight = -4; },
              BatchCheck::kHeight, ""},
    CheckCase{"unknown_font",           [](const std::string&) {
                // With doWatermark at 1 the font check applies, and an unknown family fails it.
                gSettings.watermark.doWatermark = 1;
                gSettings.watermark.font = "No Such Family Anywhere"; },
              BatchCheck::kWatermarkFont, "No Such Family Anywhere"},
    CheckCase{"no_watermark_image",     [](const std::string&) {
                // At 2 the image checks apply instead, and an empty path fails the "given" check.
                gSettings.watermark.doWatermark = 2;
                gSettings.watermark.image.clear(); },
              BatchCheck::kWatermarkImageGiven, ""},
    CheckCase{"empty_watermark_image",  [](const std::string& work) {
                gSettings.watermark.doWatermark = 2;
                // The image exists but has no bytes, so it passes the "given" check and fails the
                // "usable" one, with the image path as subject.
                test::WriteFile(work + "mark.png", ""); },
              BatchCheck::kWatermarkImageUsable, "mark.png"}),
    [](const testing::TestParamInfo<CheckCase>& p) { return std::string(p.param.name); });
// clang-format on

TEST(BatchChecks, EveryCheckHasOneRowWithItsTexts) {
  for (const BatchCheckRow& row : BatchChecks()) {
    // The lookup must return the very row held in the table, so looking up a check and iterating
    // the table agree.
    EXPECT_EQ(&BatchCheckRowOf(row.check), &row);
    EXPECT_NE(std::string(row.messageKey), "");
    EXPECT_NE(std::string(row.consoleWhat), "");
  }
  // The table holds eight checks; the parameterised cases above cover each of them.
  EXPECT_EQ(BatchChecks().size(), 8u);
}

}  // namespace
}  // namespace rk
