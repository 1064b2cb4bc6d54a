// Sample values as they reach the written file, read back by decoders other than the writer's:
// transparency laid onto white by one correctly rounded rule in every format without alpha, and
// 8-bit samples widened to 16 bits so that white stays white.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/path_util.h"
#include "engine/conversion_job.h"
#include "engine/fi_image.h"
#include "engine/format_registry.h"
#include "engine/pipeline.h"
#include "settings/app_settings.h"
#include "settings/settings_keys.h"
#include "tests/support/image_readback_support.h"
#include "tests/support/test_support.h"

namespace rk {
namespace {

namespace fs = std::filesystem;

// Every test colour fills a square cell of this side and is read at the cell's centre, so that
// block codecs (JPEG's 16 x 16 chroma blocks, wavelets) see flat areas.
constexpr unsigned kCell = 16;

struct Rgba {
  unsigned r, g, b, a;
};

// What a pixel of opacity a and colour c becomes on white, worked out here in floating point:
// round((a c + (255 - a) 255) / 255), halves up.
unsigned OntoWhite(unsigned alpha, unsigned colour) {
  const double exact = (alpha * colour + (255.0 - alpha) * 255.0) / 255.0;
  return static_cast<unsigned>(std::floor(exact + 0.5));
}

// The cells of the flattening table: every opacity that matters (clear, the first step, both
// sides of one half, the last step, opaque) with colours from black to white.
std::vector<Rgba> FlatteningCells() {
  // clang-format off
  constexpr unsigned kAlphas[] = {0, 1, 127, 128, 254, 255};
  constexpr Rgba kColours[] = {
      {0, 0, 0, 0}, {255, 255, 255, 0}, {253, 47, 69, 0}, {10, 200, 30, 0}, {128, 128, 128, 0},
      {1, 254, 77, 0},
  };
  // clang-format on
  std::vector<Rgba> cells;
  for (unsigned alpha : kAlphas) {
    for (const Rgba& colour : kColours) cells.push_back({colour.r, colour.g, colour.b, alpha});
  }
  return cells;
}

// The grid that holds `count` cells, six to a row.
constexpr unsigned kColumns = 6;
unsigned GridWidth() { return kColumns * kCell; }
unsigned GridHeight(size_t count) {
  return static_cast<unsigned>((count + kColumns - 1) / kColumns) * kCell;
}

// The centre of cell `i` in top-first coordinates.
unsigned CentreX(size_t i) { return static_cast<unsigned>(i % kColumns) * kCell + kCell / 2; }
unsigned CentreY(size_t i) { return static_cast<unsigned>(i / kColumns) * kCell + kCell / 2; }

// Calls paint(x, y, cell) for every pixel of the grid, y counted from the top.
template <typename Paint>
void ForEachPixel(size_t count, Paint paint) {
  for (unsigned y = 0; y < GridHeight(count); ++y) {
    for (unsigned x = 0; x < GridWidth(); ++x) {
      const size_t cell = (y / kCell) * kColumns + x / kCell;
      paint(x, y, std::min(cell, count - 1));
    }
  }
}

// A 32-bit image of the cells.
FIBITMAP* TrueColourCells(const std::vector<Rgba>& cells) {
  const unsigned height = GridHeight(cells.size());
  FIBITMAP* image = FreeImage_Allocate(static_cast<int>(GridWidth()), static_cast<int>(height), 32,
                                       FI_RGBA_RED_MASK, FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK);
  ForEachPixel(cells.size(), [&](unsigned x, unsigned y, size_t cell) {
    BYTE* pixel = FreeImage_GetScanLine(image, static_cast<int>(height - 1 - y)) + x * 4;
    pixel[FI_RGBA_RED] = static_cast<BYTE>(cells[cell].r);
    pixel[FI_RGBA_GREEN] = static_cast<BYTE>(cells[cell].g);
    pixel[FI_RGBA_BLUE] = static_cast<BYTE>(cells[cell].b);
    pixel[FI_RGBA_ALPHA] = static_cast<BYTE>(cells[cell].a);
  });
  FreeImage_SetTransparent(image, TRUE);
  return image;
}

// An 8-bit image with one colour-map entry per cell; with `transparency` the entries carry the
// cells' alpha in a transparency table.
FIBITMAP* ColourMappedCells(const std::vector<Rgba>& cells, bool transparency) {
  const unsigned height = GridHeight(cells.size());
  FIBITMAP* image = FreeImage_Allocate(static_cast<int>(GridWidth()), static_cast<int>(height), 8);
  RGBQUAD* palette = FreeImage_GetPalette(image);
  std::vector<BYTE> alphas(256, 255);
  for (size_t i = 0; i < cells.size(); ++i) {
    palette[i].rgbRed = static_cast<BYTE>(cells[i].r);
    palette[i].rgbGreen = static_cast<BYTE>(cells[i].g);
    palette[i].rgbBlue = static_cast<BYTE>(cells[i].b);
    alphas[i] = static_cast<BYTE>(cells[i].a);
  }
  if (transparency) {
    FreeImage_SetTransparencyTable(image, alphas.data(), static_cast<int>(cells.size()));
  }
  ForEachPixel(cells.size(), [&](unsigned x, unsigned y, size_t cell) {
    FreeImage_GetScanLine(image, static_cast<int>(height - 1 - y))[x] = static_cast<BYTE>(cell);
  });
  return image;
}

void SetBpp(const std::string& extension, int32_t depth) {
  const SettingKey* key = FindSettingKey("Output", ToUpper(extension) + " BPP");
  ASSERT_NE(key, nullptr) << extension;
  Int32Setting(gSettings, *key) = depth;
}

class WrittenValues : public testing::Test {
 protected:
  void SetUp() override {
    InitialiseImageLibraries();
    SetDefaultSettings(gSettings, true);
    gJob = ConversionJob{};
    fs::create_directory(folder_.path() / "out");
  }

  // Saves `image` as a Targa source and converts it to `extension`; the output's path.
  std::string Convert(FIBITMAP* image, const std::string& extension) {
    FiImage owned(image);
    const std::string source = folder_ / "Cells.tga";
    test::SaveTarga(owned.get(), source);
    StartBatch(gJob, extension, folder_.folder() + "out/");
    gJob.inputPath = source;
    gJob.inputSubfolder.clear();
    EXPECT_TRUE(ConvertCurrentFile()) << gJob.failureReason;
    return gJob.outputPath;
  }

  std::string Scratch() const { return folder_.folder(); }

  test::TempFolder folder_;
};

// ---- Flattening onto white -------------------------------------------------------------------

// How each format without alpha shows the flattened value. Formats not listed hold 8-bit (or
// float) samples exactly and must give the formula's value itself.
enum class Shows {
  kExactly,
  kNear,     // a lossy codec: within `tolerance` at the centre of a flat cell
  kGrey,     // grey levels: the Rec. 709 luma of the flattened colour, within `tolerance`
  kBilevel,  // 1 bit: only clear cells (white) and opaque black cells are certain
};

struct FlattenRule {
  const char* extension;
  Shows shows;
  int tolerance;
};

// clang-format off
constexpr FlattenRule kFlattenRules[] = {
    {"jpg",  Shows::kNear,    2},  // quality 95 on flat 16 x 16 cells
    {"j2k",  Shows::kNear,    3},  // the default rate, flat cells
    {"jp2",  Shows::kNear,    3},
    {"hdr",  Shows::kNear,    1},  // one exponent shared by three 8-bit mantissas
    {"gif",  Shows::kNear,    1},  // the quantiser averages colours that share a box
    {"pgm",  Shows::kGrey,    1},  // luma computed in single precision and truncated
    {"pbm",  Shows::kBilevel, 0},
    {"wbmp", Shows::kBilevel, 0},
};
// clang-format on

FlattenRule FlattenRuleOf(const std::string& extension) {
  for (const FlattenRule& rule : kFlattenRules) {
    if (extension == rule.extension) return rule;
  }
  return {"", Shows::kExactly, 0};
}

std::vector<std::string> FormatsWithoutAlpha() {
  std::vector<std::string> formats;
  for (const std::string& extension : OutputFormats()) {
    if (!FindOutputFormat(extension)->keepsAlpha) formats.push_back(extension);
  }
  return formats;
}

enum class Kind { kTrueColour, kColourMapped, kGreyLevels };

// The cells as grey levels, a level of its own for each cell so that one transparency entry per
// level can carry the cell's alpha.
std::vector<Rgba> GreyCells(const std::vector<Rgba>& cells) {
  std::vector<Rgba> grey;
  for (size_t i = 0; i < cells.size(); ++i) {
    const auto level = static_cast<unsigned>(i * 7 % 256);
    grey.push_back({level, level, level, cells[i].a});
  }
  return grey;
}

// An 8-bit image of grey levels (a full ramp, pixels holding their level) with the cells' alpha
// in a transparency table.
FIBITMAP* GreyLevelCells(const std::vector<Rgba>& cells) {
  const unsigned height = GridHeight(cells.size());
  FIBITMAP* image = FreeImage_Allocate(static_cast<int>(GridWidth()), static_cast<int>(height), 8);
  RGBQUAD* palette = FreeImage_GetPalette(image);
  std::vector<BYTE> alphas(256, 255);
  for (unsigned i = 0; i < 256; ++i) {
    palette[i].rgbRed = palette[i].rgbGreen = palette[i].rgbBlue = static_cast<BYTE>(i);
  }
  for (const Rgba& cell : cells) alphas[cell.r] = static_cast<BYTE>(cell.a);
  FreeImage_SetTransparencyTable(image, alphas.data(), 256);
  ForEachPixel(cells.size(), [&](unsigned x, unsigned y, size_t cell) {
    FreeImage_GetScanLine(image, static_cast<int>(height - 1 - y))[x] =
        static_cast<BYTE>(cells[cell].r);
  });
  return image;
}

struct FlattenCase {
  std::string extension;
  Kind kind;
};

class Flattening : public WrittenValues, public testing::WithParamInterface<FlattenCase> {};

TEST_P(Flattening, GivesTheCorrectlyRoundedValueOnWhite) {
  const FlattenCase& c = GetParam();
  const std::vector<Rgba> cells =
      c.kind == Kind::kGreyLevels ? GreyCells(FlatteningCells()) : FlatteningCells();
  FIBITMAP* source = c.kind == Kind::kTrueColour     ? TrueColourCells(cells)
                     : c.kind == Kind::kColourMapped ? ColourMappedCells(cells, true)
                                                     : GreyLevelCells(cells);
  const std::string output = Convert(source, c.extension);
  EXPECT_NE(std::find(gJob.warnings.begin(), gJob.warnings.end(),
                      "alpha channel flattened onto white (" + c.extension + " has no alpha)"),
            gJob.warnings.end());

  const test::ReadBack back = test::ReadOutput(output, c.extension, Scratch());
  ASSERT_TRUE(back.image) << back.problem;
  if (c.kind == Kind::kGreyLevels &&
      FindOutputFormat(c.extension)->eightBit != EightBitRule::kQuantise) {
    // Flattened grey levels are still grey levels, which these formats store at 8 bits.
    EXPECT_EQ(gJob.outputDepth, 8);
  }
  const test::Rgba8 pixels = test::ToRgba8(back.image.get());
  ASSERT_EQ(pixels.width, GridWidth());
  ASSERT_EQ(pixels.height, GridHeight(cells.size()));
  const FlattenRule rule = FlattenRuleOf(c.extension);
  for (size_t i = 0; i < cells.size(); ++i) {
    const Rgba& cell = cells[i];
    const size_t at = (size_t{CentreY(i)} * pixels.width + CentreX(i)) * 4;
    const int got[3] = {pixels.pixels[at], pixels.pixels[at + 1], pixels.pixels[at + 2]};
    int want[3] = {static_cast<int>(OntoWhite(cell.a, cell.r)),
                   static_cast<int>(OntoWhite(cell.a, cell.g)),
                   static_cast<int>(OntoWhite(cell.a, cell.b))};
    const std::string where = "colour " + std::to_string(cell.r) + "," + std::to_string(cell.g) +
                              "," + std::to_string(cell.b) + " alpha " + std::to_string(cell.a);
    EXPECT_EQ(pixels.pixels[at + 3], 255) << where;
    switch (rule.shows) {
      case Shows::kExactly:
      case Shows::kNear:
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], rule.tolerance) << where;
        break;
      case Shows::kGrey: {
        const double luma = 0.2126 * want[0] + 0.7152 * want[1] + 0.0722 * want[2];
        EXPECT_NEAR(got[0], std::floor(luma + 0.5), rule.tolerance) << where;
        break;
      }
      case Shows::kBilevel:
        if (cell.a == 0) {
          EXPECT_EQ(got[0], 255) << where;
        } else if (cell.a == 255 && cell.r + cell.g + cell.b == 0) {
          EXPECT_EQ(got[0], 0) << where;
        }
        break;
    }
  }
}

std::vector<FlattenCase> AllFlattenings() {
  std::vector<FlattenCase> cases;
  for (const std::string& extension : FormatsWithoutAlpha()) {
    for (Kind kind : {Kind::kTrueColour, Kind::kColourMapped, Kind::kGreyLevels}) {
      cases.push_back({extension, kind});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Values, Flattening, testing::ValuesIn(AllFlattenings()),
                         [](const testing::TestParamInfo<FlattenCase>& p) {
                           const Kind kind = p.param.kind;
                           return p.param.extension + (kind == Kind::kTrueColour     ? "_rgba32"
                                                       : kind == Kind::kColourMapped ? "_map8"
                                                                                     : "_grey8");
                         });

// ---- 16-bit samples --------------------------------------------------------------------------

// The 8-bit levels a 16-bit output is checked at: the ends, their neighbours and the middle.
constexpr unsigned kLevels[] = {0, 1, 128, 254, 255};
// 5-bit levels of a 16-bit source, the ends and a few between.
constexpr unsigned kLevels5[] = {0, 1, 16, 30, 31};

enum class Source { kRgb24, kRgba32, kGrey8, kMap8, kRgb555 };

struct WideCase {
  std::string extension;
  Source source;
};

const char* SourceName(Source source) {
  switch (source) {
    case Source::kRgb24:
      return "rgb24";
    case Source::kRgba32:
      return "rgba32";
    case Source::kGrey8:
      return "grey8";
    case Source::kMap8:
      return "map8";
    case Source::kRgb555:
      return "rgb555";
  }
  return "";
}

// The colour of cell `i` of a source: level v as (v, 255 - v, v), grey as (v, v, v). The 32-bit
// source adds a second row of the same colours at half opacity.
std::vector<Rgba> WideCells(Source source) {
  std::vector<Rgba> cells;
  for (unsigned alpha : {255u, 128u}) {
    if (alpha != 255 && source != Source::kRgba32) break;
    for (unsigned v : kLevels) {
      const bool grey = source == Source::kGrey8;
      cells.push_back({v, grey ? v : 255 - v, v, alpha});
    }
  }
  return cells;
}

FIBITMAP* WideSource(Source source, const std::vector<Rgba>& cells) {
  switch (source) {
    case Source::kRgb24: {
      FiImage rgba(TrueColourCells(cells));
      return FreeImage_ConvertTo24Bits(rgba.get());
    }
    case Source::kRgba32:
      return TrueColourCells(cells);
    case Source::kGrey8: {
      // A full grey ramp, which FreeImage takes for grey levels rather than a colour map.
      const unsigned height = GridHeight(cells.size());
      FIBITMAP* image =
          FreeImage_Allocate(static_cast<int>(GridWidth()), static_cast<int>(height), 8);
      RGBQUAD* palette = FreeImage_GetPalette(image);
      for (unsigned i = 0; i < 256; ++i) {
        palette[i].rgbRed = palette[i].rgbGreen = palette[i].rgbBlue = static_cast<BYTE>(i);
      }
      ForEachPixel(cells.size(), [&](unsigned x, unsigned y, size_t cell) {
        FreeImage_GetScanLine(image, static_cast<int>(height - 1 - y))[x] =
            static_cast<BYTE>(cells[cell].r);
      });
      return image;
    }
    case Source::kMap8:
      return ColourMappedCells(cells, false);
    case Source::kRgb555: {
      // 5-bit levels straight into the pixels: no 8-bit value stands between.
      const unsigned height = GridHeight(std::size(kLevels5));
      FIBITMAP* image =
          FreeImage_Allocate(static_cast<int>(GridWidth()), static_cast<int>(height), 16,
                             FI16_555_RED_MASK, FI16_555_GREEN_MASK, FI16_555_BLUE_MASK);
      ForEachPixel(std::size(kLevels5), [&](unsigned x, unsigned y, size_t cell) {
        const unsigned v = kLevels5[cell];
        auto* row =
            reinterpret_cast<WORD*>(FreeImage_GetScanLine(image, static_cast<int>(height - 1 - y)));
        row[x] = static_cast<WORD>(v << FI16_555_RED_SHIFT | (31 - v) << FI16_555_GREEN_SHIFT |
                                   v << FI16_555_BLUE_SHIFT);
      });
      return image;
    }
  }
  return nullptr;
}

// The formats whose depth list holds a depth of 16 bits per sample.
std::vector<std::pair<std::string, int32_t>> WideDepths() {
  std::vector<std::pair<std::string, int32_t>> found;
  for (const std::string& extension : OutputFormats()) {
    for (int32_t depth : DepthValues(extension)) {
      if (depth == 48 || depth == 64) found.emplace_back(extension, depth);
    }
  }
  return found;
}

// How far a format's 16-bit samples may stray from v * 257; lossless formats are exact.
int WideTolerance(const std::string& extension) {
  // JPEG-2000 at the default rate: flat cells keep their level within half an 8-bit level (128
  // sixteen-bit steps; about 75 are seen), closer than the 255 steps between 65280 and 65535.
  return extension == "j2k" || extension == "jp2" ? 128 : 0;
}

// The file's samples at 16 bits, decoded by ImageMagick (JPEG-XR through jxrlib's decoder
// first) into a 48-bit PNG that FreeImage then reads as words.
FiImage ReadSixteenBit(const std::string& path, const std::string& extension,
                       const std::string& scratch) {
  std::string readable = path;
  if (extension == "jxr") {
    readable = scratch + "wide-jxr.tif";
    std::remove(readable.c_str());
    const std::string decode = "JxrDecApp -i '" + path + "' -o '" + readable + "' >/dev/null";
    if (std::system(decode.c_str()) != 0) return FiImage();
  }
  const std::string png = scratch + "wide.png";
  std::remove(png.c_str());
  const std::string convert =
      "convert '" + readable + "' -depth 16 'PNG48:" + png + "' >/dev/null 2>&1";
  if (std::system(convert.c_str()) != 0) return FiImage();
  return FiImage(FreeImage_Load(FIF_PNG, png.c_str(), PNG_DEFAULT));
}

class SixteenBit : public WrittenValues, public testing::WithParamInterface<WideCase> {};

TEST_P(SixteenBit, WidensEachLevelByRepeatingItsByte) {
  const WideCase& c = GetParam();
  const std::vector<Rgba> cells = WideCells(c.source);
  for (const auto& [extension, depth] : WideDepths()) {
    if (extension != c.extension) continue;
    SCOPED_TRACE(std::to_string(depth) + " bits");
    SetBpp(extension, depth);
    const std::string output = Convert(WideSource(c.source, cells), extension);
    const test::ReadBack stored = test::ReadOutput(output, extension, Scratch());
    ASSERT_TRUE(stored.image) << stored.problem;
    EXPECT_EQ(stored.depth, static_cast<unsigned>(depth));

    FiImage wide = ReadSixteenBit(output, extension, Scratch());
    ASSERT_TRUE(wide) << "ImageMagick could not read " << output;
    ASSERT_EQ(FreeImage_GetImageType(wide.get()), FIT_RGB16);
    const unsigned height = FreeImage_GetHeight(wide.get());
    const bool keepsAlpha = FindOutputFormat(extension)->keepsAlpha;
    const size_t count = c.source == Source::kRgb555 ? std::size(kLevels5) : cells.size();
    for (size_t i = 0; i < count; ++i) {
      const FIRGB16 got = reinterpret_cast<const FIRGB16*>(
          FreeImage_GetScanLine(wide.get(), static_cast<int>(height - 1 - CentreY(i))))[CentreX(i)];
      const WORD samples[3] = {got.red, got.green, got.blue};
      for (int k = 0; k < 3; ++k) {
        double want = 0;
        int tolerance = WideTolerance(extension);
        if (c.source == Source::kRgb555) {
          // A 5-bit level goes through its 8-bit colour, which may sit a level off v * 255 / 31.
          const unsigned v5 = k == 1 ? 31 - kLevels5[i] : kLevels5[i];
          want = v5 * 65535.0 / 31.0;
          if (v5 != 0 && v5 != 31) tolerance += 257;
        } else {
          const Rgba& cell = cells[i];
          const unsigned level = k == 0 ? cell.r : k == 1 ? cell.g : cell.b;
          // Without alpha in the file the colour is first laid onto white; a format that keeps
          // alpha drops it in the 48-bit layout and keeps the colour as it was.
          want = (keepsAlpha ? level : OntoWhite(cell.a, level)) * 257.0;
        }
        EXPECT_NEAR(samples[k], want, tolerance)
            << "cell " << i << " channel " << k << " of " << output;
        if (tolerance == 0) {
          EXPECT_EQ(samples[k] % 257, 0) << "cell " << i;
        }
      }
    }
  }
}

std::vector<WideCase> AllWideCases() {
  std::vector<WideCase> cases;
  for (const auto& [extension, depth] : WideDepths()) {
    if (!cases.empty() && cases.back().extension == extension) continue;
    for (Source source :
         {Source::kRgb24, Source::kRgba32, Source::kGrey8, Source::kMap8, Source::kRgb555}) {
      cases.push_back({extension, source});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Values, SixteenBit, testing::ValuesIn(AllWideCases()),
                         [](const testing::TestParamInfo<WideCase>& p) {
                           return p.param.extension + "_" + SourceName(p.param.source);
                         });

}  // namespace
}  // namespace rk
