// Results that must never be wrong without a word, run end to end: names made from file names,
// sizes and numbers that make no sense, the dds block format, failure reasons and unused alpha.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/fi_image.h"
#include "tests/cli/run_binary.h"
#include "tests/support/image_readback_support.h"
#include "tests/support/test_support.h"

namespace rk {
namespace {

namespace fs = std::filesystem;
using test::RunResult;
using Args = std::vector<std::string>;

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool AnyLineHolds(const std::vector<std::string>& lines, const std::string& text) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// Every line of the program's standard output and standard error.
std::vector<std::string> AllLines(const RunResult& r) {
  std::vector<std::string> lines = r.outLines();
  for (const std::string& line : r.errLines()) lines.push_back(line);
  return lines;
}

// The 64 x 40 pattern at 32 bits with its alpha replaced by `alpha` everywhere.
FiImage PatternWithAlpha(int alpha) {
  FiImage image(test::MakePatternImage(64, 40, 32));
  for (unsigned y = 0; y < 40; ++y) {
    BYTE* pixel = FreeImage_GetScanLine(image.get(), static_cast<int>(y));
    for (unsigned x = 0; x < 64; ++x, pixel += 4) pixel[FI_RGBA_ALPHA] = static_cast<BYTE>(alpha);
  }
  return image;
}

struct ColourDifference {
  int largest = 0;
  double mean = 0;
};

// Red, green and blue compared pixel by pixel; alpha is left out. Both images have one size.
ColourDifference CompareColours(const test::Rgba8& a, const test::Rgba8& b) {
  ColourDifference difference;
  double sum = 0;
  size_t count = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) {
    if (i % 4 == 3) continue;
    const int d = std::abs(int(a.pixels[i]) - int(b.pixels[i]));
    difference.largest = std::max(difference.largest, d);
    sum += d;
    ++count;
  }
  difference.mean = count ? sum / static_cast<double>(count) : 0;
  return difference;
}

class SilentFaults : public testing::Test {
 protected:
  RunResult Run(const Args& args) { return test::RunRasterkit(args, work_.folder()); }

  // Runs the program with its address space held to 1 GiB, and its helper process told the
  // same (as root it could raise its own limit again).
  RunResult RunInOneGigabyte(const Args& args) {
    Args shell{"-c", "ulimit -v 1048576 && RASTERKIT_MEMORY_LIMIT_MB=1024 exec \"$0\" \"$@\"",
               test::BinaryPath()};
    shell.insert(shell.end(), args.begin(), args.end());
    return test::RunProgram("/bin/sh", shell, work_.folder());
  }

  std::string Pattern(const std::string& name, unsigned bpp = 24) {
    return test::WritePatternTarga(work_ / name, bpp);
  }
  std::string Save(FIBITMAP* image, const std::string& name) {
    test::SaveTarga(image, work_ / name);
    return work_ / name;
  }
  test::Rgba8 Load(const std::string& name, FREE_IMAGE_FORMAT format) {
    FiImage image(FreeImage_Load(format, (work_ / name).c_str(), 0));
    EXPECT_NE(image, nullptr) << name;
    return image ? test::ToRgba8(image.get()) : test::Rgba8{};
  }

  test::TempFolder work_;
};

// A placeholder spelt inside an input name is part of the name, not a second placeholder.
struct NameCase {
  const char* name;
  const char* input;
  const char* mask;  // "" keeps the default
  const char* want;
};
class FileNames : public SilentFaults, public testing::WithParamInterface<NameCase> {};

TEST_P(FileNames, PlaceholderTextInAFileNameStaysLiteral) {
  const NameCase& c = GetParam();
  Pattern(c.input);
  Args args{"-i", c.input, "-c", "png", "-q"};
  if (*c.mask != '\0') args.push_back(std::string("--filename-mask=") + c.mask);
  const RunResult r = Run(args);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(fs::exists(work_ / c.want)) << c.want;
  size_t outputs = 0;
  for (const auto& entry : fs::directory_iterator(work_.path())) {
    outputs += entry.path().extension() == ".png" ? 1 : 0;
  }
  EXPECT_EQ(outputs, 1u);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(SilentFaults, FileNames, testing::Values(
    NameCase{"counter_in_name",   "a%n%b.tga",         "",                     "a%n%b.png"},
    NameCase{"several_in_name",   "x%ext%%width%.tga", "%filename%_%n%.%ext%", "x%ext%%width%_00001.png"},
    NameCase{"upper_cased_name",  "v%rnd%.tga",        "%filename[u]%.%ext%",  "V%RND%.png"}),
    [](const auto& p) { return std::string(p.param.name); });
// clang-format on

// Sizes: negative ones stop the run like 0; a tiny percentage keeps a pixel; a result beyond the
// input pixel limit fails its file at once, so the run stays far below 1 GiB.
struct SizeCase {
  const char* name;
  Args options;
  int exitCode;
  const char* line;        // text of an output or error line the run must print
  unsigned width, height;  // of the written png when it succeeded
};
class Sizes : public SilentFaults, public testing::WithParamInterface<SizeCase> {};

TEST_P(Sizes, AreCheckedAndBounded) {
  const SizeCase& c = GetParam();
  Pattern("in.tga");
  Args args{"-i", "in.tga", "-c", "png", "-d"};
  args.insert(args.end(), c.options.begin(), c.options.end());
  const RunResult r = RunInOneGigabyte(args);
  EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
  EXPECT_TRUE(AnyLineHolds(AllLines(r), c.line)) << r.out << r.err;
  if (c.exitCode != 0) {
    EXPECT_FALSE(fs::exists(work_ / "in.png"));
    return;
  }
  const test::Rgba8 written = Load("in.png", FIF_PNG);
  EXPECT_EQ(written.width, c.width);
  EXPECT_EQ(written.height, c.height);
}

const Args kPercent{"--width-unit=percent", "--height-unit=percent"};
Args Percent(const char* width, const char* height) {
  Args args{std::string("--width=") + width, std::string("--height=") + height};
  args.insert(args.end(), kPercent.begin(), kPercent.end());
  return args;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(SilentFaults, Sizes, testing::Values(
    SizeCase{"negative_width",   {"--width=-5", "--height=10"}, 2, "Error: Invalid width value",  0, 0},
    SizeCase{"negative_height",  {"--width=10", "--height=-1"}, 2, "Error: Invalid height value", 0, 0},
    SizeCase{"negative_percent", Percent("-50", "50"),          2, "Error: Invalid width value",  0, 0},
    // 1 % of 64 x 40 is 0.64 x 0.4 pixels.
    SizeCase{"one_percent",      Percent("1", "1"),             0, "[OK] Saving As: ",            1, 1},
    SizeCase{"huge_percent",     Percent("100000", "100000"),   1,
             "Reason: resizing to 64000 x 40000 pixels exceeds the limit of 268435456 pixels", 0, 0}),
    [](const auto& p) { return std::string(p.param.name); });
// clang-format on

// Numbers beyond 32 bits, and each edge of three documented ranges.
struct NumberCase {
  const char* name;
  Args options;
  const char* format;
  int exitCode;
  const char* error;  // the one error line, "" when the run succeeds
};
class Numbers : public SilentFaults, public testing::WithParamInterface<NumberCase> {};

TEST_P(Numbers, OutsideTheirRangeStopTheRun) {
  const NumberCase& c = GetParam();
  Pattern("in.tga");
  Args args{"-i", "in.tga", "-c", c.format, "-q"};
  args.insert(args.end(), c.options.begin(), c.options.end());
  const RunResult r = Run(args);
  EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
  if (*c.error == '\0') {
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(fs::exists(work_ / (std::string("in.") + c.format)));
  } else {
    EXPECT_EQ(r.errLines(), std::vector<std::string>{c.error});
    EXPECT_FALSE(fs::exists(work_ / (std::string("in.") + c.format)));
  }
}

constexpr const char* kQuality = "Error: Invalid jpg-quality value";
constexpr const char* kThreshold = "Error: Invalid threshold value";
constexpr const char* kOpacity = "Error: Invalid wm-text-opacity value";
constexpr const char* kFontSize = "Error: Invalid wm-font-size value";

// clang-format off
INSTANTIATE_TEST_SUITE_P(SilentFaults, Numbers, testing::Values(
    NumberCase{"quality_wraps_to_95",   {"--jpg-quality=4294967391"},              "jpg", 2, kQuality},
    NumberCase{"quality_below_int32",   {"--jpg-quality=-2147483649"},             "jpg", 2, kQuality},
    NumberCase{"quality_0",             {"--jpg-quality=0"},                       "jpg", 2, kQuality},
    NumberCase{"quality_1",             {"--jpg-quality=1"},                       "jpg", 0, ""},
    NumberCase{"quality_100",           {"--jpg-quality=100"},                     "jpg", 0, ""},
    NumberCase{"quality_101",           {"--jpg-quality=101"},                     "jpg", 2, kQuality},
    NumberCase{"threshold_minus_1",     {"--threshold=-1"},                        "png", 2, kThreshold},
    NumberCase{"threshold_0",           {"--threshold=0"},                         "png", 0, ""},
    NumberCase{"threshold_255",         {"--threshold=255"},                       "png", 0, ""},
    NumberCase{"threshold_256",         {"--threshold=256"},                       "png", 2, kThreshold},
    NumberCase{"threshold_beyond_int",  {"--threshold=$100000000"},                "png", 2, kThreshold},
    NumberCase{"text_opacity_minus_1",  {"--wm-text=x", "--wm-text-opacity=-1"},   "png", 2, kOpacity},
    NumberCase{"text_opacity_0",        {"--wm-text=x", "--wm-text-opacity=0"},    "png", 0, ""},
    NumberCase{"text_opacity_255",      {"--wm-text=x", "--wm-text-opacity=255"},  "png", 0, ""},
    NumberCase{"text_opacity_256",      {"--wm-text=x", "--wm-text-opacity=256"},  "png", 2, kOpacity},
    // The font size has a line of its own, apart from a font that cannot be loaded.
    NumberCase{"font_size_negative",    {"--wm-text=x", "--wm-font-size=-3"},      "png", 2, kFontSize},
    NumberCase{"font_size_0",           {"--wm-text=x", "--wm-font-size=0"},       "png", 2, kFontSize},
    NumberCase{"font_size_1",           {"--wm-text=x", "--wm-font-size=1"},       "png", 0, ""},
    NumberCase{"font_size_65535",       {"--wm-text=x", "--wm-font-size=65535"},   "png", 0, ""},
    NumberCase{"font_size_65536",       {"--wm-text=x", "--wm-font-size=65536"},   "png", 2, kFontSize}),
    [](const auto& p) { return std::string(p.param.name); });
// clang-format on

// dds: DXT1 for images without alpha or with alpha 255 everywhere, DXT5 otherwise.
struct DdsCase {
  const char* name;
  unsigned bpp;
  int alpha;  // -1 keeps the pattern's alpha, which falls from 255 to 0 across the image
  const char* fourCc;
};
class DdsBlocks : public SilentFaults, public testing::WithParamInterface<DdsCase> {};

TEST_P(DdsBlocks, FollowTheAlphaOfTheSource) {
  const DdsCase& c = GetParam();
  if (c.alpha < 0 || c.bpp == 24) {
    Pattern("in.tga", c.bpp);
  } else {
    Save(PatternWithAlpha(c.alpha).get(), "in.tga");
  }
  const RunResult r = Run({"-i", "in.tga", "-c", "dds", "-q"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string bytes = test::ReadFile(work_ / "in.dds");
  ASSERT_GT(bytes.size(), 128u);
  EXPECT_EQ(bytes.substr(84, 4), c.fourCc);
  test::TempFolder scratch;
  const test::ReadBack back = test::ReadOutput(work_ / "in.dds", "dds", scratch.folder());
  ASSERT_NE(back.image, nullptr) << back.problem;
  EXPECT_EQ(FreeImage_GetWidth(back.image.get()), 64u);
  EXPECT_EQ(FreeImage_GetHeight(back.image.get()), 40u);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(SilentFaults, DdsBlocks, testing::Values(
    DdsCase{"rgb24",            24,  -1, "DXT1"},
    DdsCase{"rgba32_opaque",    32, 255, "DXT1"},
    DdsCase{"rgba32_translucent", 32, -1, "DXT5"}),
    [](const auto& p) { return std::string(p.param.name); });
// clang-format on

TEST_F(SilentFaults, UnreadableInputFailsWithTheSystemsReason) {
  Pattern("in.tga");
  ASSERT_EQ(::chmod((work_ / "in.tga").c_str(), 0), 0);
  Args args{"-i", "in.tga", "-c", "png", "-d"};
  RunResult r;
  if (::geteuid() != 0) {
    r = Run(args);
  } else {
    // Root reads any file: run the program as nobody instead.
    if (::access("/usr/bin/setpriv", X_OK) != 0 || ::getpwnam("nobody") == nullptr) {
      GTEST_SKIP() << "running as root without setpriv or the user nobody";
    }
    for (const char* folder : {"", ".runtime", ".config"}) {
      fs::create_directories(work_.path() / folder);
      fs::permissions(work_.path() / folder, fs::perms::all);
    }
    Args asNobody{"--reuid=nobody", "--regid=nogroup", "--clear-groups", test::BinaryPath()};
    asNobody.insert(asNobody.end(), args.begin(), args.end());
    r = test::RunProgram("/usr/bin/setpriv", asNobody, work_.folder());
    if (r.err.rfind("setpriv:", 0) == 0) GTEST_SKIP() << "setpriv refused: " << r.err;
  }
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_TRUE(Contains(r.outLines(), "Reason: cannot open: Permission denied")) << r.out;
  EXPECT_FALSE(fs::exists(work_ / "in.png"));
}

// A 32-bit source whose alpha is 0 everywhere keeps its colours: without alpha in the format
// the unused channel is dropped, with alpha it is kept. Each run warns.
struct EmptyAlphaCase {
  const char* format;
  FREE_IMAGE_FORMAT reader;
  int largestDifference;  // of the colours, against the source
  double meanDifference;
  bool alphaKept;
};
class EmptyAlpha : public SilentFaults, public testing::WithParamInterface<EmptyAlphaCase> {};

TEST_P(EmptyAlpha, KeepsTheStoredColoursAndWarns) {
  const EmptyAlphaCase& c = GetParam();
  const FiImage source = PatternWithAlpha(0);
  Save(source.get(), "in.tga");
  const RunResult r = Run({"-i", "in.tga", "-c", c.format, "-d", "--report=report.json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Contains(r.outLines(), "Warning: alpha channel is 0 everywhere")) << r.out;
  EXPECT_EQ(r.out.find("flattened onto white"), std::string::npos) << r.out;
  EXPECT_NE(test::ReadFile(work_ / "report.json").find("alpha channel is 0 everywhere"),
            std::string::npos);

  const test::Rgba8 written = Load(std::string("in.") + c.format, c.reader);
  const test::Rgba8 want = test::ToRgba8(source.get());
  ASSERT_EQ(written.width, want.width);
  ASSERT_EQ(written.height, want.height);
  const ColourDifference d = CompareColours(written, want);
  EXPECT_LE(d.largest, c.largestDifference);
  EXPECT_LE(d.mean, c.meanDifference);
  for (size_t i = 3; i < written.pixels.size(); i += 4) {
    ASSERT_EQ(written.pixels[i], c.alphaKept ? 0 : 255) << "pixel " << i / 4;
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(SilentFaults, EmptyAlpha, testing::Values(
    EmptyAlphaCase{"jpg", FIF_JPEG, 40, 3.0, false},
    EmptyAlphaCase{"bmp", FIF_BMP,   0, 0.0, false},
    EmptyAlphaCase{"png", FIF_PNG,   0, 0.0, true}),
    [](const auto& p) { return std::string(p.param.format); });
// clang-format on

TEST_F(SilentFaults, AlphaThatVariesIsLeftAsItWas) {
  Pattern("in.tga", 32);  // alpha falls from 255 at the left edge to 0 at the right edge
  FiImage source(test::MakePatternImage(64, 40, 32));
  const test::Rgba8 want = test::ToRgba8(source.get());

  const RunResult png = Run({"-i", "in.tga", "-c", "png", "-d"});
  ASSERT_EQ(png.exitCode, 0) << png.err;
  EXPECT_EQ(test::MaxDifference(Load("in.png", FIF_PNG), want), 0);

  const RunResult jpg = Run({"-i", "in.tga", "-c", "jpg", "-d"});
  ASSERT_EQ(jpg.exitCode, 0) << jpg.err;
  EXPECT_TRUE(
      Contains(jpg.outLines(), "Warning: alpha channel flattened onto white (jpg has no alpha)"))
      << jpg.out;
  for (const RunResult* r : {&png, &jpg}) {
    EXPECT_EQ(r->out.find("alpha channel is 0 everywhere"), std::string::npos) << r->out;
  }
  // The transparent right edge is white, the opaque left edge keeps its colour.
  const test::Rgba8 flat = Load("in.jpg", FIF_JPEG);
  for (unsigned y = 0; y < flat.height; ++y) {
    const uint8_t* right = &flat.pixels[(y * flat.width + flat.width - 1) * 4];
    EXPECT_GE(std::min({right[0], right[1], right[2]}), 240) << "row " << y;
  }
  EXPECT_LE(std::abs(int(flat.pixels[0]) - int(want.pixels[0])), 12);
}

}  // namespace
}  // namespace rk
