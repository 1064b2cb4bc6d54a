/*
 * Checks that output paths built from the filename mask are kept inside the output folder, and
 * that temporary output names are told apart from every other name. Each placement case resets the
 * global settings and job to one input in subfolder "a/" with output folder "/out/". It builds the
 * path with FormOutputPath and asks OutputStaysInsideFolder, whose refusals must carry the
 * expected phrase. The second test draws a temporary path with FormTemporaryPath and checks
 * IsTemporaryName against it and a list of near misses.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/conversion_job.h"
#include "engine/output_naming.h"
#include "settings/app_settings.h"

namespace rk {
namespace {

struct PlacementCase {
  const char* name;
  const char* mask;
  bool inside;
  const char* reasonPart;  // part of the reason when refused
};

class MaskPlacement : public testing::TestWithParam<PlacementCase> {};

TEST_P(MaskPlacement, KeepsOutputsInsideTheOutputFolder) {
  const auto& c = GetParam();
  // Settings and job are globals shared by every test, so both are reset before this case sets its
  // own fields.
  SetDefaultSettings(gSettings, true);
  gJob = ConversionJob{};
  gJob.inputPath = "/in/a/photo.tga";
  gJob.inputSubfolder = "a/";
  gJob.outputFolder = "/out/";
  gJob.outputExtension = "png";
  gSettings.advanced.keepSubfolders = 1;
  // The expected results fit the mask being put below the kept subfolder "a/": "../x.%ext%" lands
  // on /out/x.png and stays inside, while "../../" climbs above /out/.
  gSettings.advanced.filenameMask = c.mask;

  const std::string path = FormOutputPath();
  std::string reason;
  EXPECT_EQ(OutputStaysInsideFolder(path, reason), c.inside) << path;
  if (!c.inside) {
    EXPECT_NE(reason.find(c.reasonPart), std::string::npos) << reason;
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Naming, MaskPlacement, testing::Values(
    PlacementCase{"plain",                "%filename%.%ext%",           true,  ""},
    PlacementCase{"subfolder",            "sub/%filename%.%ext%",       true,  ""},
    PlacementCase{"up_and_back_in",       "../a/%filename%.%ext%",      true,  ""},
    PlacementCase{"up_to_the_top",        "../x.%ext%",                 true,  ""},
    PlacementCase{"climbs_out",           "../../x-%filename%.%ext%",   false, "outside the output folder"},
    PlacementCase{"climbs_far_out",       "../../../../etc/x.%ext%",    false, "outside the output folder"},
    PlacementCase{"absolute",             "/tmp/x.%ext%",               false, "absolute path"},
    PlacementCase{"names_the_folder",     "..",                         false, "outside the output folder"}),
    [](const testing::TestParamInfo<PlacementCase>& p) { return std::string(p.param.name); });
// clang-format on

TEST(TemporaryNames, AreRecognisedByTheirForm) {
  SetDefaultSettings(gSettings, true);
  gJob = ConversionJob{};
  gJob.outputFolder = "/out/";
  gJob.outputExtension = "jxr";
  const std::string drawn = FormTemporaryPath();
  // substr(5) drops the five characters of "/out/", leaving only the file name to be recognised.
  EXPECT_TRUE(IsTemporaryName(drawn.substr(5))) << drawn;
  // The form of older versions is still recognised, so that their leftovers are found.
  EXPECT_TRUE(IsTemporaryName("rasterkitabcdefgh.png"));
  // Each name differs from a recognised form in length, case, extension, prefix or suffix.
  for (const char* other :
       {"rasterkit.png", "rasterkitabcde.png", "rasterkitabcdefgh.txt", "rasterkitABCDEFGH.png",
        "photo.png", "xrasterkitabcdefgh.png", ".rasterkit-abcdefgh.png", ".rasterkit-outputs",
        ".rasterkit-abcde.png.part", ".rasterkit-abcdefgh.txt.part", ".rasterkit-.png.part",
        ".rasterkitabcdefgh.png.part", "rasterkitabcdefgh.png.part"}) {
    EXPECT_FALSE(IsTemporaryName(other)) << other;
  }
}

}  // namespace
}  // namespace rk
