/*
 * Checks that PredictOutput, given a Targa file and the header facts CheckTargaFile gathered,
 * reports the same source depth, target depth and output size that ConvertCurrentFile later
 * records. It checks this for every Targa file in the samples, two test corpora and two generated
 * files, under each row of kSettingsCases. Each row changes the defaults through small helpers
 * that write into gSettings, picks an output format and depth, and uses a mask that puts width,
 * height and depth into the name, so that the planned path must also equal the written one. A
 * second test compares RotatedSize with the canvas FreeImage_Rotate makes.
 */
#include "engine/output_prediction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "base/text_case.h"
#include "engine/conversion_job.h"
#include "engine/fi_image.h"
#include "engine/output_naming.h"
#include "engine/pipeline.h"
#include "engine/stages/geometry.h"
#include "engine/targa/targa_check.h"
#include "settings/app_settings.h"
#include "settings/settings_keys.h"
#include "tests/support/test_support.h"

namespace rk {
namespace {

namespace fs = std::filesystem;

// Every Targa file of a folder and its subfolders, in name order.
std::vector<std::string> TargaFilesUnder(const fs::path& folder) {
  // Walks the folder recursively. The extension is compared lower-cased so ".TGA" counts, and the
  // list is sorted so that files run in a stable order.
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file() && ToLower(entry.path().extension().string()) == ".tga") {
      files.push_back(entry.path().string());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// An 18-byte Targa header; `map` is {first index, length, entry bits} or all zero.
std::string Header(uint8_t type, unsigned width, unsigned height, uint8_t depth,
                   uint16_t mapLength = 0, uint8_t mapBits = 0) {
  // Byte 1 is the colour-map type, byte 2 the image type, bytes 5 and 6 the map length
  // little-endian, byte 7 the map entry bits, bytes 12 to 15 width and height little-endian, and
  // byte 16 the pixel depth. Every other byte, including the map's first index, stays zero; width
  // 200 gives byte 12 = 200 and byte 13 = 0.
  std::string h(18, '\0');
  h[1] = mapLength > 0 ? 1 : 0;
  h[2] = static_cast<char>(type);
  h[5] = static_cast<char>(mapLength & 0xFF);
  h[6] = static_cast<char>(mapLength >> 8);
  h[7] = static_cast<char>(mapBits);
  h[12] = static_cast<char>(width & 0xFF);
  h[13] = static_cast<char>(width >> 8);
  h[14] = static_cast<char>(height & 0xFF);
  h[15] = static_cast<char>(height >> 8);
  h[16] = static_cast<char>(depth);
  return h;
}

// Kinds of file the corpus lacks: 15-bit pixels, and a colour map that is a grey ramp (which
// FreeImage takes as a grey image rather than a colour-mapped one).
void WriteMissingKinds(const test::TempFolder& folder) {
  // Image type 2 with 5 by 3 pixels: 15 two-byte pixels whose low byte steps by 37, wrapping
  // within a byte, and whose high byte is fixed.
  std::string fifteen = Header(2, 5, 3, 15);
  for (int i = 0; i < 15; ++i) fifteen += std::string{static_cast<char>(i * 37), 0x21};
  test::WriteFile(folder / "fifteen-bit.tga", fifteen);

  // Image type 1, 200 by 150 eight-bit indices into a 256-entry map of 24-bit colours.
  std::string ramp = Header(1, 200, 150, 8, 256, 24);
  // Each entry repeats one byte three times, so the map runs evenly from black to white.
  for (int i = 0; i < 256; ++i) ramp += std::string(3, static_cast<char>(i));
  // Indices i % 251 cover every value from 0 to 250 across the 30000 pixels.
  for (int i = 0; i < 200 * 150; ++i) ramp += static_cast<char>(i % 251);
  test::WriteFile(folder / "grey-ramp-colour-map.tga", ramp);
}

std::vector<std::string> AllTargaFiles(const test::TempFolder& extra) {
  std::vector<std::string> files = TargaFilesUnder(RK_TEST_DATA_DIR "/../../samples");
  for (const char* corpus : {"tga-external", "tga-hostile"}) {
    const std::vector<std::string> more = TargaFilesUnder(test::DataPath(corpus));
    files.insert(files.end(), more.begin(), more.end());
  }
  // The generated files go into `extra`, which each parameterised test owns as made_, so runs do
  // not share them.
  WriteMissingKinds(extra);
  const std::vector<std::string> made = TargaFilesUnder(extra.path());
  files.insert(files.end(), made.begin(), made.end());
  return files;
}

void SetDepth(const std::string& extension, int32_t depth) {
  // Builds the key name from the extension, so "png" looks up "PNG BPP" in the Output group; depth
  // 0 stands for automatic.
  const SettingKey* key = FindSettingKey("Output", ToUpper(extension) + " BPP");
  ASSERT_NE(key, nullptr) << extension;
  Int32Setting(gSettings, *key) = depth;
}

// Going by the row names, type 0 is the simple rotation and type 1 the advanced one.
void Rotate(int32_t degrees, int8_t type) {
  gSettings.transform.doImageRotation = 1;
  gSettings.transform.imageRotationType = type;
  gSettings.transform.imageRotation = degrees;
}

// Going by the rows, unit 1 is percent and unit 0 pixels, and type 1 resizes large images only.
void Resize(int32_t width, int8_t widthUnit, int32_t height, int8_t heightUnit, bool keepAspect,
            int8_t type = 0) {
  gSettings.transform.doImageResize = 1;
  gSettings.transform.imageWidth = width;
  gSettings.transform.imageWidthUnit = widthUnit;
  gSettings.transform.imageHeight = height;
  gSettings.transform.imageHeightUnit = heightUnit;
  gSettings.transform.keepAspectRatio = keepAspect ? 1 : 0;
  gSettings.transform.imageResizeType = type;
}

struct SettingsCase {
  const char* name;
  const char* extension;
  int32_t depth;  // 0 = automatic
  // Each row's lambda captures nothing, so it converts to this plain function pointer.
  void (*apply)();
};

// clang-format off
const SettingsCase kSettingsCases[] = {
    {"no_stages",                 "png", 0,  [] {}},
    {"simple_rotation_90",        "png", 0,  [] { Rotate(90, 0); }},
    {"simple_rotation_180",       "png", 0,  [] { Rotate(180, 0); }},
    {"simple_rotation_270",       "png", 0,  [] { Rotate(270, 0); }},
    {"simple_rotation_37",        "png", 0,  [] { Rotate(37, 0); }},
    {"simple_rotation_331",       "tga", 0,  [] { Rotate(331, 0); }},
    {"advanced_rotation_37",      "png", 0,  [] { Rotate(37, 1); }},
    {"resize_half_in_percent",    "png", 0,  [] { Resize(50, 1, 50, 1, false); }},
    {"resize_pixels_keep_aspect", "png", 0,  [] { Resize(40, 0, 100, 0, true); }},
    {"resize_pixels_free",        "png", 0,  [] { Resize(40, 0, 100, 0, false); }},
    {"resize_large_images_only",  "png", 0,  [] { Resize(100, 0, 60, 0, true, 1); }},
    {"rotation_then_resize",      "bmp", 0,  [] { Rotate(90, 0); Resize(70, 1, 30, 0, true); }},
    {"ico_size_limit",            "ico", 0,  [] {}},
    {"ico_after_rotation",        "ico", 0,  [] { Rotate(37, 0); }},
    {"jpg_automatic",             "jpg", 0,  [] {}},
    {"j2k_automatic",             "j2k", 0,  [] {}},
    {"gif_automatic",             "gif", 0,  [] {}},
    {"tga_fixed_16",              "tga", 16, [] {}},
    {"png_fixed_8",               "png", 8,  [] {}},
    {"greyscale_png_automatic",   "png", 0,  [] { gSettings.adjustment.doImageGreyscale = 1; }},
    {"greyscale_jp2_automatic",   "jp2", 0,  [] { gSettings.adjustment.doImageGreyscale = 1; }},
    // The automatic depth of the formats that store 8 bits as grey only follows the colour map
    // through the stages.
    {"colour_correction_j2k",     "j2k", 0,  [] { gSettings.adjustment.doImageColorCorrection = 1;
                                                  gSettings.adjustment.imageGamma = 1.6f; }},
    {"inverted_j2k",              "j2k", 0,  [] { gSettings.adjustment.doImageColorCorrection = 1;
                                                  gSettings.adjustment.imageInvert = 1; }},
    {"rotation_j2k",              "j2k", 0,  [] { Rotate(37, 1); }},
    {"resize_j2k",                "j2k", 0,  [] { Resize(90, 1, 90, 1, true); }},
    {"threshold_jp2",             "jp2", 0,  [] { gSettings.adjustment.doImageThreshold = 1; }},
    {"frame_j2k",                 "j2k", 0,  [] { gSettings.frame.doFrame = 1; }},
};
// clang-format on

void PrintTo(const SettingsCase& c, std::ostream* out) { *out << c.name; }

class PredictionTest : public testing::TestWithParam<SettingsCase> {
 protected:
  void SetUp() override {
    InitialiseImageLibraries();
    SetDefaultSettings(gSettings, true);
    gJob = ConversionJob{};
    // Outputs go to out/ under work_, which the conversion below needs to exist.
    fs::create_directory(work_.path() / "out");
  }

  test::TempFolder work_;
  test::TempFolder made_;
};

// For every Targa file, the prediction equals what the conversion records, and the output name
// the prediction gives (as the plan forms it) is the name the conversion writes.
TEST_P(PredictionTest, MatchesTheConversion) {
  const SettingsCase& c = GetParam();
  // The row's settings are applied before the depth and the mask, which every row shares.
  c.apply();
  SetDepth(c.extension, c.depth);
  // The mask puts width, height and depth in the name, so a wrong prediction also shows as a wrong
  // planned path.
  gSettings.advanced.filenameMask = "%filename%-%width%x%height%-%bpp%.%ext%";

  int converted = 0;
  for (const std::string& file : AllTargaFiles(made_)) {
    SCOPED_TRACE(file);
    TargaFacts facts;
    std::string refused;
    // Files the check refuses are skipped, as they would be in a real batch; for the others, facts
    // now holds the header data the prediction needs.
    if (!CheckTargaFile(file, refused, &facts, gPipelineOptions.limits)) continue;

    StartBatch(gJob, c.extension, work_.folder() + "out/");
    gJob.inputPath = file;
    gJob.inputSubfolder.clear();
    // Clears what the previous file left in the job, so the prediction cannot lean on it.
    ClearFileResults(gJob);
    const OutputPrediction predicted = PredictOutput(file, facts);
    // The predicted values are copied into the job because FormOutputPath reads them there when it
    // expands the mask.
    gJob.sourceDepth = predicted.sourceDepth;
    gJob.targetDepth = predicted.targetDepth;
    gJob.outputWidth = predicted.outputWidth;
    gJob.outputHeight = predicted.outputHeight;
    const std::string planned = FormOutputPath();

    // The batch is started again so the conversion begins from the same state as the prediction
    // and fills these fields itself.
    StartBatch(gJob, c.extension, work_.folder() + "out/");
    gJob.inputPath = file;
    if (!ConvertCurrentFile()) continue;  // files the decoder cannot read have no output
    ++converted;
    EXPECT_EQ(predicted.sourceDepth, gJob.sourceDepth);
    EXPECT_EQ(predicted.targetDepth, gJob.targetDepth);
    EXPECT_EQ(predicted.outputWidth, gJob.outputWidth);
    EXPECT_EQ(predicted.outputHeight, gJob.outputHeight);
    EXPECT_EQ(planned, gJob.outputPath);
  }
  // Most of the corpus converts under every row (JPEG-2000 refuses images under 32 pixels).
  EXPECT_GT(converted, 100);
}

INSTANTIATE_TEST_SUITE_P(Corpus, PredictionTest, testing::ValuesIn(kSettingsCases),
                         [](const testing::TestParamInfo<SettingsCase>& p) {
                           return std::string(p.param.name);
                         });

// The canvas of a simple rotation is the one FreeImage_Rotate makes, for every whole angle and
// sizes thin, square, odd and wide.
TEST(RotatedSize, IsFreeImagesCanvasForEveryAngle) {
  InitialiseImageLibraries();
  TransformSettings settings{};
  settings.doImageRotation = 1;
  settings.imageRotationType = 0;
  // An RGBQUAD lists blue, green, red and then the reserved byte, so this background is opaque
  // black.
  const RGBQUAD background{0, 0, 0, 255};
  // clang-format off
  const ImageSize sizes[] = {{1, 1}, {1, 2}, {2, 1}, {3, 7}, {7, 3}, {16, 16}, {33, 45}, {45, 33},
                             {64, 48}, {100, 1}, {1, 100}, {257, 129}, {640, 3}};
  // clang-format on
  for (const ImageSize& size : sizes) {
    FiImage image(
        FreeImage_Allocate(static_cast<int>(size.width), static_cast<int>(size.height), 24));
    ASSERT_TRUE(image);
    // Every whole angle from 1 to 359 is checked, which covers all four quadrants and the exact
    // right angles.
    for (int32_t angle = 1; angle < 360; ++angle) {
      settings.imageRotation = angle;
      // The size of the bitmap FreeImage_Rotate returns is the reference that RotatedSize must
      // reproduce without rotating anything.
      FiImage rotated(FreeImage_Rotate(image.get(), angle, &background));
      ASSERT_TRUE(rotated);
      const ImageSize want{FreeImage_GetWidth(rotated.get()), FreeImage_GetHeight(rotated.get())};
      const ImageSize got = RotatedSize(settings, size);
      EXPECT_TRUE(got == want) << size.width << " x " << size.height << " by " << angle
                               << ": predicted " << got.width << " x " << got.height
                               << ", FreeImage made " << want.width << " x " << want.height;
    }
  }
}

}  // namespace
}  // namespace rk
