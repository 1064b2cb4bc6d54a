#include "engine/pipeline.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "base/path_util.h"
#include "engine/conversion_job.h"
#include "engine/fi_image.h"
#include "engine/format_registry.h"
#include "engine/writers/output_encoding.h"
#include "settings/app_settings.h"
#include "settings/settings_keys.h"
#include "tests/support/image_readback_support.h"
#include "tests/support/test_support.h"

namespace rk {
namespace {

namespace fs = std::filesystem;

// Odd sizes catch row padding and swapped axes.
constexpr unsigned kWidth = 45;
constexpr unsigned kHeight = 33;

// Formats that keep transparency; every other format shows white where the source was clear.
// clang-format off
constexpr const char* kAlphaFormats[] = {"ico", "png", "jng", "jxr", "webp", "tga", "psd", "dds"};

// How far a read-back may differ from the image that was saved, per channel: the largest
// difference and the mean. Formats not listed are lossless and must match exactly. The blue
// channel of the test pattern is a sawtooth whose sharp edges make lossy codecs ring, so their
// largest difference says little and the mean carries the check (a flipped or channel-swapped
// image is off by 60 and more on average).
struct Tolerance { const char* extension; int maxDifference; double meanDifference; };
constexpr Tolerance kTolerances[] = {
    {"jpg", 255, 3},   // quality 95, no subsampling
    {"jng", 255, 12},  // FreeImage's default JPEG quality
    {"j2k", 255, 16},  // FreeImage's default 16:1 rate
    {"jp2", 255, 16},
    {"dds", 255, 10},  // DXT1/DXT5 blocks of 4 x 4 pixels
    {"hdr", 3,   1},   // shared 8-bit exponent
    {"exr", 1,   1},   // half floats
    {"pfm", 1,   1},   // read through ImageMagick's 16-bit quantum
};

// Depths that FreeImage's writers store differently from the depth they were handed.
struct StoredDepth { const char* extension; int32_t depth; unsigned sourceBpp; unsigned stored; };
constexpr StoredDepth kStoredDepths[] = {
    {"png",  32, 24, 24},  // an opaque 32-bit image is written as RGB
    {"webp", 32, 24, 24},
};
// clang-format on

// The image laid onto white as 24 bits, the way every format without alpha stores it: each
// channel round((a c + (255 - a) 255) / 255), worked out here in floating point.
FIBITMAP* OntoWhite(FIBITMAP* image) {
  FiImage rgba(FreeImage_ConvertTo32Bits(image));
  const unsigned width = FreeImage_GetWidth(image);
  const unsigned height = FreeImage_GetHeight(image);
  FIBITMAP* flat = FreeImage_Allocate(static_cast<int>(width), static_cast<int>(height), 24,
                                      FI_RGBA_RED_MASK, FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK);
  for (unsigned y = 0; y < height; ++y) {
    const BYTE* in = FreeImage_GetScanLine(rgba.get(), static_cast<int>(y));
    BYTE* out = FreeImage_GetScanLine(flat, static_cast<int>(y));
    for (unsigned x = 0; x < width; ++x, in += 4, out += 3) {
      const double alpha = in[FI_RGBA_ALPHA];
      for (int c : {FI_RGBA_RED, FI_RGBA_GREEN, FI_RGBA_BLUE}) {
        out[c] = static_cast<BYTE>(std::floor((alpha * in[c] + (255 - alpha) * 255) / 255 + 0.5));
      }
    }
  }
  return flat;
}

bool KeepsAlpha(const std::string& extension) {
  for (const char* format : kAlphaFormats) {
    if (extension == format) return true;
  }
  return false;
}

Tolerance ToleranceOf(const std::string& extension) {
  for (const Tolerance& row : kTolerances) {
    if (extension == row.extension) return row;
  }
  return {"", 0, 0};
}

void SetBpp(const std::string& extension, int32_t depth) {
  const SettingKey* key = FindSettingKey("Output", ToUpper(extension) + " BPP");
  ASSERT_NE(key, nullptr) << extension;
  Int32Setting(gSettings, *key) = depth;
}

// Entries in a folder, for checking that nothing (not even a temporary file) was left behind.
std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class PipelineTest : public testing::Test {
 protected:
  void SetUp() override {
    InitialiseImageLibraries();
    SetDefaultSettings(gSettings, true);
    gJob = ConversionJob{};
    fs::create_directory(in_.path() / "out");
  }

  std::string OutFolder() const { return in_.folder() + "out/"; }

  std::string MakeSource(const std::string& name, unsigned width, unsigned height, unsigned bpp) {
    FiImage image(test::MakePatternImage(width, height, bpp));
    const std::string path = in_ / name;
    test::SaveTarga(image.get(), path);
    return path;
  }

  // Starts a batch for `extension` with the current settings and converts `input`.
  bool Convert(const std::string& input, const std::string& extension) {
    StartBatch(gJob, extension, OutFolder());
    gJob.inputPath = input;
    gJob.inputSubfolder.clear();
    return ConvertCurrentFile();
  }

  test::TempFolder in_;
};

struct RoundTripCase {
  unsigned sourceBpp;
  std::string extension;
  int32_t depth;  // 0 = automatic
};

void PrintTo(const RoundTripCase& c, std::ostream* out) {
  *out << c.sourceBpp << "-bit source to " << c.extension << " at "
       << (c.depth ? std::to_string(c.depth) : "automatic") << " bits";
}

std::vector<RoundTripCase> AllRoundTrips() {
  std::vector<RoundTripCase> cases;
  for (unsigned source : {24u, 32u}) {
    for (const std::string& extension : OutputFormats()) {
      cases.push_back({source, extension, 0});
      for (int32_t depth : DepthValues(extension)) cases.push_back({source, extension, depth});
    }
  }
  return cases;
}

// The depth a format is saved at when its setting is automatic: the first of its depths that
// holds the source, else the largest.
int32_t ExpectedDepth(const RoundTripCase& c) {
  if (c.depth != 0) return c.depth;
  const std::vector<int32_t> depths = DepthValues(c.extension);
  for (int32_t depth : depths) {
    if (depth >= static_cast<int32_t>(c.sourceBpp)) return depth;
  }
  return depths.back();
}

unsigned ExpectedStoredDepth(const RoundTripCase& c) {
  const int32_t depth = ExpectedDepth(c);
  for (const StoredDepth& row : kStoredDepths) {
    if (c.extension == row.extension && depth == row.depth && c.sourceBpp == row.sourceBpp) {
      return row.stored;
    }
  }
  return static_cast<unsigned>(depth);
}

class RoundTrip : public PipelineTest, public testing::WithParamInterface<RoundTripCase> {};

TEST_P(RoundTrip, WritesWhatWasConvertedAtTheExpectedDepth) {
  const RoundTripCase& c = GetParam();
  const std::string source = MakeSource("Pattern.tga", kWidth, kHeight, c.sourceBpp);
  SetBpp(c.extension, c.depth);

  ASSERT_TRUE(Convert(source, c.extension)) << gJob.failureReason;
  EXPECT_TRUE(gJob.failureReason.empty());
  EXPECT_EQ(gJob.outputPath, OutFolder() + "Pattern." + c.extension);
  EXPECT_EQ(gJob.targetDepth, ExpectedDepth(c));
  EXPECT_EQ(Entries(OutFolder()), std::vector<std::string>{"Pattern." + c.extension});

  // The image as it should have been saved: the source, flattened onto white where the format
  // has no alpha, converted to the target depth.
  FiImage expected(FreeImage_Load(FIF_TARGA, source.c_str(), 0));
  // FreeImage_Composite, which this compared with before, divides by 256 and runs up to two
  // levels dark: the written values follow the correctly rounded rule.
  if (!KeepsAlpha(c.extension) && FreeImage_IsTransparent(expected.get())) {
    expected.reset(OntoWhite(expected.get()));
  }
  expected.reset(ConvertDepthStage(expected.release()));
  ASSERT_TRUE(expected);

  const test::ReadBack back = test::ReadOutput(gJob.outputPath, c.extension, in_.folder());
  ASSERT_TRUE(back.image) << back.problem;
  EXPECT_EQ(FreeImage_GetWidth(back.image.get()), kWidth);
  EXPECT_EQ(FreeImage_GetHeight(back.image.get()), kHeight);
  if (c.extension != "dds") {
    EXPECT_EQ(back.depth, ExpectedStoredDepth(c));
  }
  const test::Rgba8 got = test::ToRgba8(back.image.get());
  const test::Rgba8 want = test::ToRgba8(expected.get());
  const Tolerance tolerance = ToleranceOf(c.extension);
  EXPECT_LE(test::MaxDifference(got, want), tolerance.maxDifference);
  EXPECT_LE(test::MeanDifference(got, want), tolerance.meanDifference);
}

INSTANTIATE_TEST_SUITE_P(Pipeline, RoundTrip, testing::ValuesIn(AllRoundTrips()),
                         [](const testing::TestParamInfo<RoundTripCase>& p) {
                           return "src" + std::to_string(p.param.sourceBpp) + "_" +
                                  p.param.extension + "_" +
                                  (p.param.depth ? std::to_string(p.param.depth) : "auto");
                         });

class Transparency : public PipelineTest, public testing::WithParamInterface<std::string> {};

// The right-hand column of the 32-bit pattern is fully transparent, the left-hand one opaque.
TEST_P(Transparency, SurvivesWhereTheFormatHoldsItAndTurnsWhiteElsewhere) {
  const std::string& extension = GetParam();
  const std::string source = MakeSource("Alpha.tga", kWidth, kHeight, 32);
  ASSERT_TRUE(Convert(source, extension)) << gJob.failureReason;

  const test::ReadBack back = test::ReadOutput(gJob.outputPath, extension, in_.folder());
  ASSERT_TRUE(back.image) << back.problem;
  const test::Rgba8 pixels = test::ToRgba8(back.image.get());
  const size_t row = size_t{kHeight / 2} * kWidth * 4;
  const uint8_t* clear = &pixels.pixels[row + (kWidth - 1) * 4];
  const uint8_t* opaque = &pixels.pixels[row];
  EXPECT_GE(opaque[3], 250);
  if (KeepsAlpha(extension)) {
    EXPECT_LE(clear[3], 8) << "alpha lost";
  } else {
    EXPECT_EQ(clear[3], 255);
    if (extension != "pbm" && extension != "wbmp") {  // dithered to black and white
      EXPECT_GE(std::min({clear[0], clear[1], clear[2]}), 230) << "not white";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Pipeline, Transparency, testing::ValuesIn(OutputFormats()),
                         [](const testing::TestParamInfo<std::string>& p) { return p.param; });

// Flattening lays every partly transparent pixel onto white by the correctly rounded rule (not
// FreeImage_Composite's, which divides by 256 and runs up to two levels dark): the pattern's
// alpha falls from 255 to 0 across each row, so every level is met.
TEST_F(PipelineTest, FlatteningRoundsEveryAlphaLevelCorrectly) {
  const std::string source = MakeSource("Ramp.tga", 256, 8, 32);
  gSettings.output.bmpBpp = 24;
  ASSERT_TRUE(Convert(source, "bmp")) << gJob.failureReason;
  FiImage saved(FreeImage_Load(FIF_BMP, gJob.outputPath.c_str(), 0));
  ASSERT_TRUE(saved);
  EXPECT_EQ(FreeImage_GetBPP(saved.get()), 24u);
  FiImage original(FreeImage_Load(FIF_TARGA, source.c_str(), 0));
  FiImage expected(OntoWhite(original.get()));
  ASSERT_TRUE(expected);
  EXPECT_EQ(test::MaxChannelDifference(saved.get(), expected.get()), 0);
}

struct IconSizeCase {
  const char* name;
  unsigned width, height;
  unsigned wantWidth, wantHeight;
};

class IconSize : public PipelineTest, public testing::WithParamInterface<IconSizeCase> {};

TEST_P(IconSize, LargeIconsAreSqueezedTo128AndSmallOnesKeepTheirSize) {
  const IconSizeCase& c = GetParam();
  const std::string source = MakeSource("Icon.tga", c.width, c.height, 24);
  gSettings.advanced.filenameMask = "%filename%_%width%x%height%.%ext%";
  ASSERT_TRUE(Convert(source, "ico")) << gJob.failureReason;

  EXPECT_EQ(gJob.outputWidth, static_cast<int32_t>(c.wantWidth));
  EXPECT_EQ(gJob.outputHeight, static_cast<int32_t>(c.wantHeight));
  const std::string name =
      "Icon_" + std::to_string(c.wantWidth) + "x" + std::to_string(c.wantHeight) + ".ico";
  EXPECT_EQ(gJob.outputPath, OutFolder() + name);
  const test::ReadBack back = test::ReadOutput(gJob.outputPath, "ico", in_.folder());
  ASSERT_TRUE(back.image) << back.problem;
  EXPECT_EQ(FreeImage_GetWidth(back.image.get()), c.wantWidth);
  EXPECT_EQ(FreeImage_GetHeight(back.image.get()), c.wantHeight);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Pipeline, IconSize, testing::Values(
    IconSizeCase{"wide_500x300",  500, 300, 128, 128},
    IconSizeCase{"tall_60x129",   60,  129, 128, 128},
    IconSizeCase{"small_100x60",  100, 60,  100, 60},
    IconSizeCase{"limit_128x128", 128, 128, 128, 128}),
    [](const testing::TestParamInfo<IconSizeCase>& p) { return std::string(p.param.name); });
// clang-format on

struct BadInputCase {
  const char* name;
  std::string bytes;
};

class BadInput : public PipelineTest, public testing::WithParamInterface<BadInputCase> {};

TEST_P(BadInput, FailsWithAReasonAndWritesNothing) {
  const std::string source = in_ / "Broken.tga";
  test::WriteFile(source, GetParam().bytes);
  EXPECT_FALSE(Convert(source, "png"));
  EXPECT_FALSE(gJob.failureReason.empty());
  EXPECT_TRUE(Entries(OutFolder()).empty());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Pipeline, BadInput, testing::Values(
    BadInputCase{"empty",        ""},
    BadInputCase{"text",         "this is not a picture at all, just some words"},
    BadInputCase{"header_only",  std::string("\0\0\2\0\0\0\0\0\0\0\0\0\x10\0\x10\0\x18\x20", 18)},
    BadInputCase{"zero_width",   std::string("\0\0\2\0\0\0\0\0\0\0\0\0\0\0\x10\0\x18\x20", 18) + std::string(48, 'x')}),
    [](const testing::TestParamInfo<BadInputCase>& p) { return std::string(p.param.name); });
// clang-format on

TEST_F(PipelineTest, AStageWithoutResultFailsTheFileWithoutOutput) {
  const std::string source = MakeSource("Pattern.tga", kWidth, kHeight, 24);
  SetBpp("png", 7);  // no conversion exists for 7 bits
  EXPECT_FALSE(Convert(source, "png"));
  EXPECT_NE(gJob.failureReason.find("7 bits"), std::string::npos) << gJob.failureReason;
  EXPECT_TRUE(Entries(OutFolder()).empty());
}

TEST_F(PipelineTest, AFailedSaveLeavesTheEarlierOutputIntact) {
  const std::string source = MakeSource("Pattern.tga", kWidth, kHeight, 24);
  const std::string earlier = OutFolder() + "Pattern.jpg";
  test::WriteFile(earlier, "earlier result");
  SetBpp("jpg", 16);  // converts fine, but JPEG cannot store 16-bit pixels
  EXPECT_FALSE(Convert(source, "jpg"));
  EXPECT_NE(gJob.failureReason.find("saving failed"), std::string::npos) << gJob.failureReason;
  EXPECT_EQ(gJob.outputPath, earlier);
  EXPECT_EQ(test::ReadFile(earlier), "earlier result");
  EXPECT_EQ(Entries(OutFolder()), std::vector<std::string>{"Pattern.jpg"});
}

class ReadOnlyOutput : public PipelineTest, public testing::WithParamInterface<std::string> {};

TEST_P(ReadOnlyOutput, IsReplaced) {
  const std::string& extension = GetParam();
  const std::string source = MakeSource("Pattern.tga", kWidth, kHeight, 24);
  const std::string existing = OutFolder() + "Pattern." + extension;
  test::WriteFile(existing, "old and read-only");
  ASSERT_EQ(::chmod(existing.c_str(), 0444), 0);

  ASSERT_TRUE(Convert(source, extension)) << gJob.failureReason;
  const test::ReadBack back = test::ReadOutput(existing, extension, in_.folder());
  ASSERT_TRUE(back.image) << back.problem;
  EXPECT_EQ(FreeImage_GetWidth(back.image.get()), kWidth);
}

INSTANTIATE_TEST_SUITE_P(Pipeline, ReadOnlyOutput, testing::Values("psd", "dds", "pcx", "png"));

TEST_F(PipelineTest, ConvertingAgainReplacesTheFirstResult) {
  const std::string first = MakeSource("Same.tga", 10, 10, 24);
  ASSERT_TRUE(Convert(first, "png")) << gJob.failureReason;
  const std::string second = MakeSource("Same.tga", 12, 7, 24);
  ASSERT_TRUE(Convert(second, "png")) << gJob.failureReason;

  const test::ReadBack back = test::ReadOutput(gJob.outputPath, "png", in_.folder());
  ASSERT_TRUE(back.image) << back.problem;
  EXPECT_EQ(FreeImage_GetWidth(back.image.get()), 12u);
  EXPECT_EQ(FreeImage_GetHeight(back.image.get()), 7u);
  EXPECT_EQ(Entries(OutFolder()), std::vector<std::string>{"Same.png"});
}

TEST_F(PipelineTest, SuccessClearsTheReasonOfAnEarlierFailure) {
  const std::string broken = in_ / "Broken.tga";
  test::WriteFile(broken, "");
  EXPECT_FALSE(Convert(broken, "png"));
  EXPECT_TRUE(gJob.outputPath.empty());
  const std::string good = MakeSource("Good.tga", 8, 8, 24);
  ASSERT_TRUE(Convert(good, "png"));
  EXPECT_TRUE(gJob.failureReason.empty());
}

// Our encoder writes png unless interlacing is asked for, which FreeImage's writer does: the
// header's interlace byte tells them apart, and both files read back whole.
TEST_F(PipelineTest, InterlacedPngGoesThroughFreeImage) {
  const std::string source = MakeSource("Laced.tga", 33, 17, 32);
  for (const bool interlaced : {false, true}) {
    gSettings.output.pngInterlaced = interlaced ? 1 : 0;
    ASSERT_TRUE(Convert(source, "png")) << gJob.failureReason;
    const std::string bytes = test::ReadFile(gJob.outputPath);
    ASSERT_GT(bytes.size(), 29u);
    EXPECT_EQ(bytes[28], interlaced ? 1 : 0);
    const test::ReadBack back = test::ReadOutput(gJob.outputPath, "png", in_.folder());
    ASSERT_TRUE(back.image) << back.problem;
    FiImage original(FreeImage_Load(FIF_TARGA, source.c_str(), TARGA_DEFAULT));
    EXPECT_EQ(test::MaxChannelDifference(original.get(), back.image.get()), 0);
  }
}

}  // namespace
}  // namespace rk
