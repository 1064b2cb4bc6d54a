/*
 * Checks the watermark stage by drawing on solid-colour images and finding which pixels changed.
 * SolidImage builds each input. PixelAt reads pixels from the top-left corner. BoxOf and
 * ChangedBox find the smallest box around matching or changed pixels, and TextLines splits white
 * text into rows. The fixture resets gSettings and releases the watermark font around every test.
 * MeasureBox renders the current settings at the top-left corner to learn the box's natural size,
 * then restores them, so later cases can compare placement, scaling and line layout against that
 * size. Cases cover text and picture watermarks, warnings when a watermark is scaled or left out,
 * rotation, antialiasing, opacity, effects and font loading.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/conversion_job.h"
#include "engine/fi_image.h"
#include "engine/stages/stages.h"
#include "engine/stages/watermark_font.h"
#include "settings/app_settings.h"
#include "tests/support/test_support.h"

namespace rk {
namespace {

// Channels are held in red, green, blue order, although FreeImage's RGBQUAD stores blue first; the
// defaulted == compares all three.
struct Colour {
  int red, green, blue;
  bool operator==(const Colour&) const = default;
};

// Fill of most inputs and the default colour that ChangedBox compares against; kWidth x kHeight is
// the default input size for Run.
constexpr Colour kBackground{60, 90, 120};
constexpr unsigned kWidth = 300, kHeight = 200;

// The RGBQUAD below lists blue, green, red and a reserved byte, so `c` is swapped into that order.
// The returned FiImage owns the bitmap until Run releases it to the stage.
FiImage SolidImage(unsigned width, unsigned height, Colour c) {
  FiImage image(FreeImage_Allocate(static_cast<int>(width), static_cast<int>(height), 24));
  RGBQUAD q{static_cast<BYTE>(c.blue), static_cast<BYTE>(c.green), static_cast<BYTE>(c.red), 0};
  FreeImage_FillBackground(image.get(), &q, 0);
  return image;
}

// Pixel at (x, y) counted from the top-left corner.
Colour PixelAt(FIBITMAP* image, int x, int y) {
  // FreeImage stores rows bottom-up, so y is flipped: on a 200-row image, y = 0 reads scanline
  // 199.
  RGBQUAD q{};
  FreeImage_GetPixelColor(image, static_cast<unsigned>(x),
                          FreeImage_GetHeight(image) - 1 - static_cast<unsigned>(y), &q);
  return {q.rgbRed, q.rgbGreen, q.rgbBlue};
}

// Bounds are inclusive. A box with nothing matched keeps -1 everywhere, and width() then gives -1
// - (-1) + 1 = 1, not 0, so callers check left >= 0 before trusting the size.
struct Box {
  int left = -1, top = -1, right = -1, bottom = -1;  // inclusive; -1 when nothing matched
  int width() const { return right - left + 1; }
  int height() const { return bottom - top + 1; }
};

// The smallest box holding every pixel for which `match` holds.
template <typename Match>
Box BoxOf(FIBITMAP* image, Match match) {
  // Visits every pixel once, row by row, so its cost is width x height PixelAt calls.
  Box box;
  const int width = static_cast<int>(FreeImage_GetWidth(image));
  const int height = static_cast<int>(FreeImage_GetHeight(image));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (!match(PixelAt(image, x, y))) continue;
      // The first match replaces the -1 sentinels; without this, min with -1 would keep left and
      // top at -1.
      if (box.left < 0) box = {x, y, x, y};
      box.left = std::min(box.left, x);
      box.right = std::max(box.right, x);
      box.top = std::min(box.top, y);
      box.bottom = std::max(box.bottom, y);
    }
  }
  return box;
}

// Tests that fill the input with another colour must pass that colour, or the whole image counts
// as changed.
Box ChangedBox(FIBITMAP* image, Colour background = kBackground) {
  return BoxOf(image, [&](Colour c) { return !(c == background); });
}

class WatermarkStageTest : public testing::Test {
 protected:
  // Settings are reset before each test, so one test's changes to the global gSettings do not leak
  // into the next.
  void SetUp() override {
    SetDefaultSettings(gSettings, true);
    ReleaseWatermarkFont();  // each test's font settings take effect on first use
    // In these tests 1 selects the text watermark, 2 the picture watermark (see WatermarkImage)
    // and 0 none.
    gSettings.watermark.doWatermark = 1;
  }
  // Releasing again here means no font loaded by this test's settings is still held when the next
  // test starts.
  void TearDown() override { ReleaseWatermarkFont(); }

  // Text on an opaque magenta box, so that the whole box is visible.
  static void UseOpaqueBox(const std::string& text) {
    // With opacity 255 every pixel of the box differs from kBackground, so ChangedBox returns the
    // full box and not just the glyphs.
    gSettings.watermark.text = text;
    gSettings.watermark.backColor = "FF00FF";
    gSettings.watermark.backOpacity = 255;
  }

  // Ownership of the fresh image passes to WatermarkStage through release(); its result, which may
  // be a different bitmap, is wrapped again.
  static FiImage Run(unsigned width = kWidth, unsigned height = kHeight,
                     Colour background = kBackground) {
    return FiImage(WatermarkStage(SolidImage(width, height, background).release(), width, height));
  }

  // Size of the text box of the current settings, measured at the top-left corner.
  static Box MeasureBox() {
    // The whole WatermarkSettings is copied and restored, so the placement changed below does not
    // stay in effect for the caller. Top-left with zero offsets and no rotation keeps the box
    // whole and unturned, so only its size matters. A null result gives an empty Box.
    const WatermarkSettings saved = gSettings.watermark;
    gSettings.watermark.textPosition = 0;
    gSettings.watermark.textXOffset = gSettings.watermark.textYOffset = 0;
    gSettings.watermark.textRotation = 0;
    FiImage out = Run();
    gSettings.watermark = saved;
    return out ? ChangedBox(out.get()) : Box{};
  }
};

// For the 300 x 200 input, the box must end at column 300 - 1 - 10 = 289 and row 189.
TEST_F(WatermarkStageTest, DefaultTextSitsTenPixelsFromTheBottomRightWithAFaintBackground) {
  FiImage out = Run();
  ASSERT_TRUE(out);
  EXPECT_EQ(FreeImage_GetWidth(out.get()), kWidth);
  EXPECT_EQ(FreeImage_GetHeight(out.get()), kHeight);
  const Box box = ChangedBox(out.get());
  ASSERT_GE(box.left, 0);
  EXPECT_EQ(box.right, static_cast<int>(kWidth) - 1 - 10);
  EXPECT_EQ(box.bottom, static_cast<int>(kHeight) - 1 - 10);
  EXPECT_GT(box.width(), 100);  // the whole notice, not a crumb of it

  // White text in full; the black background at opacity 1 barely shows.
  int white = 0, faint = 0;
  for (int y = box.top; y <= box.bottom; ++y) {
    for (int x = box.left; x <= box.right; ++x) {
      const Colour c = PixelAt(out.get(), x, y);
      if (c == Colour{255, 255, 255}) ++white;
      // Only red and blue are compared, within one step, to count background pixels that the
      // opacity-1 black box barely altered.
      if (std::abs(c.red - kBackground.red) <= 1 && std::abs(c.blue - kBackground.blue) <= 1) {
        ++faint;
      }
    }
  }
  EXPECT_GT(white, 50);
  // More than half of the box area must be this faint background, so the box is mostly background
  // rather than text.
  EXPECT_GT(faint, box.width() * box.height() / 2);
}

struct Size {
  int width, height;
};
struct Point {
  int x, y;
};

// `expect` turns the image size and the measured box size into the top-left corner where the box
// must start.
struct PositionCase {
  const char* name;
  int position, xOffset, yOffset;
  int boundary, frame;  // frame: width of all four bands, 0 for no frame
  Point (*expect)(Size image, Size box);
};

class WatermarkPosition : public WatermarkStageTest,
                          public testing::WithParamInterface<PositionCase> {};

// First measures the box at the top-left corner. Then it applies the case's position, offsets,
// boundary and frame, and requires the same size at the expected corner.
TEST_P(WatermarkPosition, PlacesTheBoxByPositionOffsetsAndBoundary) {
  const auto& c = GetParam();
  UseOpaqueBox("Placed");
  const Box measured = MeasureBox();
  ASSERT_GT(measured.width(), 10);
  WatermarkSettings& w = gSettings.watermark;
  w.textPosition = static_cast<int8_t>(c.position);
  w.textXOffset = c.xOffset;
  w.textYOffset = c.yOffset;
  w.textBoundary = static_cast<int8_t>(c.boundary);
  // All four frame bands get the same width, and the frame is turned on only for a positive width.
  gSettings.frame.doFrame = c.frame > 0 ? 1 : 0;
  gSettings.frame.solidLeft = gSettings.frame.solidRight = c.frame;
  gSettings.frame.solidTop = gSettings.frame.solidBottom = c.frame;

  FiImage out = Run();
  ASSERT_TRUE(out);
  const Box box = ChangedBox(out.get());
  const Point want = c.expect({kWidth, kHeight}, {measured.width(), measured.height()});
  EXPECT_EQ(box.left, want.x);
  EXPECT_EQ(box.top, want.y);
  EXPECT_EQ(box.width(), measured.width());
  EXPECT_EQ(box.height(), measured.height());
}

// The cases read positions as a 3 x 3 grid row by row: 0 top-left, 1 top-centre, 2 top-right, 3
// middle-left, 4 centre, 6 bottom-left, 8 bottom-right. A centred axis ignores that axis's offset,
// and 9 falls back to the origin. Boundary 1 measures from inside the frame.
INSTANTIATE_TEST_SUITE_P(
    Watermark, WatermarkPosition,
    testing::Values(PositionCase{"top_left", 0, 30, 40, 0, 0,
                                 [](Size, Size) {
                                   return Point{30, 40};
                                 }},
                    PositionCase{"top_centre_uses_only_y", 1, 30, 40, 0, 0,
                                 [](Size i, Size b) {
                                   return Point{(i.width - b.width) / 2, 40};
                                 }},
                    PositionCase{"top_right", 2, 30, 40, 0, 0,
                                 [](Size i, Size b) {
                                   return Point{i.width - b.width - 30, 40};
                                 }},
                    PositionCase{"middle_left_uses_only_x", 3, 30, 40, 0, 0,
                                 [](Size i, Size b) {
                                   return Point{30, (i.height - b.height) / 2};
                                 }},
                    PositionCase{"middle_centre_ignores_offsets", 4, 30, 40, 0, 0,
                                 [](Size i, Size b) {
                                   return Point{(i.width - b.width) / 2, (i.height - b.height) / 2};
                                 }},
                    PositionCase{"bottom_left", 6, 30, 40, 0, 0,
                                 [](Size i, Size b) {
                                   return Point{30, i.height - b.height - 40};
                                 }},
                    PositionCase{"bottom_right", 8, 30, 40, 0, 0,
                                 [](Size i, Size b) {
                                   return Point{i.width - b.width - 30, i.height - b.height - 40};
                                 }},
                    PositionCase{"unknown_position_at_origin", 9, 30, 40, 0, 0,
                                 [](Size, Size) {
                                   return Point{0, 0};
                                 }},
                    PositionCase{
                        "frame_boundary_bottom_right", 8, 10, 10, 1, 20,
                        [](Size i, Size b) {
                          // With a 20-pixel frame and offsets of 10 on a 300-wide image, the box's
                          // left edge is 300 - 20 - width - 10.
                          return Point{i.width - 20 - b.width - 10, i.height - 20 - b.height - 10};
                        }},
                    PositionCase{"frame_boundary_top_left", 0, 30, 40, 1, 20,
                                 [](Size, Size) {
                                   return Point{20 + 30, 20 + 40};
                                 }},
                    PositionCase{"frame_boundary_without_frame_is_the_image", 8, 10, 10, 1, 0,
                                 [](Size i, Size b) {
                                   return Point{i.width - b.width - 10, i.height - b.height - 10};
                                 }}),
    [](const auto& p) { return std::string(p.param.name); });

// Runs of rows that hold text-coloured (white) pixels, top to bottom.
std::vector<Box> TextLines(FIBITMAP* image) {
  // Consecutive rows holding white pixels form one line, and any row without white ends it. The
  // text must therefore be white and nothing else in the image may be pure white.
  std::vector<Box> lines;
  const int width = static_cast<int>(FreeImage_GetWidth(image));
  const int height = static_cast<int>(FreeImage_GetHeight(image));
  for (int y = 0; y < height; ++y) {
    int left = -1, right = -1;
    for (int x = 0; x < width; ++x) {
      if (PixelAt(image, x, y) == Colour{255, 255, 255}) {
        if (left < 0) left = x;
        right = x;
      }
    }
    if (left < 0) continue;
    // A new line starts when there is none yet or when the previous line did not end on the row
    // just above.
    if (lines.empty() || lines.back().bottom != y - 1) lines.push_back({left, y, right, y});
    Box& line = lines.back();
    line.bottom = y;
    line.left = std::min(line.left, left);
    line.right = std::max(line.right, right);
  }
  return lines;
}

struct LineCase {
  const char* name;
  const char* text;
  int leading;
  size_t lines;
};

class WatermarkLines : public WatermarkStageTest, public testing::WithParamInterface<LineCase> {};

// Block height must grow by one line height plus the leading for each extra line. With a single
// line of height 20, three lines and leading 2 give 20 + 2 * (20 + 2) = 64.
TEST_P(WatermarkLines, SplitsAtLineMarkersInAnyCase) {
  const auto& c = GetParam();
  UseOpaqueBox("Line one");
  const Box single = MeasureBox();
  UseOpaqueBox(c.text);
  gSettings.watermark.fontLeading = c.leading;
  const Box block = MeasureBox();
  const int n = static_cast<int>(c.lines) - 1;
  EXPECT_EQ(block.height(), single.height() + n * (single.height() + c.leading));

  // Placed at the top-left corner on the magenta box, only the text is white, so TextLines sees
  // exactly the text lines.
  gSettings.watermark.textPosition = 0;
  FiImage out = Run();
  ASSERT_TRUE(out);
  EXPECT_EQ(TextLines(out.get()).size(), c.lines);
}

// The line marker is matched in any letter case, as the mixed-case three-line text shows.
INSTANTIATE_TEST_SUITE_P(
    Watermark, WatermarkLines,
    testing::Values(LineCase{"one_line", "Line one", 5, 1},
                    LineCase{"upper_marker_leading_5", "Line one%EOL%Line two", 5, 2},
                    LineCase{"lower_marker_no_leading", "Line one%eol%Line two", 0, 2},
                    LineCase{"mixed_case_three_lines", "Line one%Eol%Line two%eOL%Line 3", 2, 3}),
    [](const auto& p) { return std::string(p.param.name); });

// Centre alignment is compared through left + right, twice the centre, which avoids halving and
// its rounding.
struct AlignmentCase {
  const char* name;
  int alignment;
  int (*edge)(const Box&);  // the edge (or twice the centre) both lines share
};

class WatermarkAlignment : public WatermarkStageTest,
                           public testing::WithParamInterface<AlignmentCase> {};

TEST_P(WatermarkAlignment, AlignsLinesOfABlock) {
  const auto& c = GetParam();
  // The second line is more than twice as wide as the first (checked below), so a misaligned first
  // line is easy to see.
  UseOpaqueBox("WW%eol%WWWWWW");
  gSettings.watermark.textAlignment = static_cast<int8_t>(c.alignment);
  gSettings.watermark.textPadding = 6;
  gSettings.watermark.textPosition = 0;
  FiImage out = Run();
  ASSERT_TRUE(out);
  const std::vector<Box> lines = TextLines(out.get());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_LT(lines[0].width() * 2, lines[1].width());
  // A 2-pixel tolerance allows for glyph bearings at the line ends.
  EXPECT_NEAR(c.edge(lines[0]), c.edge(lines[1]), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Watermark, WatermarkAlignment,
    testing::Values(AlignmentCase{"left", 0, [](const Box& b) { return b.left; }},
                    AlignmentCase{"centre", 1, [](const Box& b) { return b.left + b.right; }},
                    AlignmentCase{"right", 2, [](const Box& b) { return b.right; }}),
    [](const auto& p) { return std::string(p.param.name); });

// Right alignment (2) must give the same pixels as the default for a one-line text.
TEST_F(WatermarkStageTest, SingleLineIgnoresAlignment) {
  UseOpaqueBox("Solo");
  gSettings.watermark.textPadding = 8;
  gSettings.watermark.textPosition = 0;
  gSettings.watermark.textXOffset = gSettings.watermark.textYOffset = 0;
  FiImage left = Run();
  gSettings.watermark.textAlignment = 2;
  FiImage right = Run();
  ASSERT_TRUE(left && right);
  EXPECT_EQ(test::MaxChannelDifference(left.get(), right.get()), 0);
}

// Padding 7 adds 7 pixels on each of the four sides: 2 * 7 = 14 to both width and height.
TEST_F(WatermarkStageTest, PaddingGrowsTheBoxOnEverySide) {
  UseOpaqueBox("Pad");
  const Box tight = MeasureBox();
  gSettings.watermark.textPadding = 7;
  const Box padded = MeasureBox();
  EXPECT_EQ(padded.width(), tight.width() + 14);
  EXPECT_EQ(padded.height(), tight.height() + 14);
}

// True when one of the file's warnings starts with `start`.
bool WarnedOf(const std::string& start) {
  // rfind with position 0 matches only at the start, so this is a prefix test on each warning.
  return std::any_of(gJob.warnings.begin(), gJob.warnings.end(),
                     [&](const std::string& w) { return w.rfind(start, 0) == 0; });
}

struct TooLargeCase {
  const char* name;
  int position, xOffset, yOffset;
  unsigned width, height;
  // bottom_right_with_offsets on 60 x 30 with offsets of 10 leaves columns 0 to 60 - 10 - 1 = 49
  // and rows 0 to 19. icon_sized on 16 x 16 leaves 0 to 5. Centred cases use the whole image.
  Box want;  // where the scaled picture lies
};

class WatermarkTooLarge : public WatermarkStageTest,
                          public testing::WithParamInterface<TooLargeCase> {};

// Measures the text's natural box at full size first, then renders on a small image. The result
// must fill the room left by the offsets in width, keep its proportions, and warn that it was
// scaled.
TEST_P(WatermarkTooLarge, IsScaledDownToFitWithItsOffsets) {
  const auto& c = GetParam();
  UseOpaqueBox("A watermark far wider than its image");
  gSettings.watermark.fontSize = 40;
  gSettings.watermark.textPosition = static_cast<int8_t>(c.position);
  gSettings.watermark.textXOffset = c.xOffset;
  gSettings.watermark.textYOffset = c.yOffset;
  const Box natural = MeasureBox();
  // Called before the run so that the warnings checked at the end come from this run.
  ClearFileResults(gJob);
  FiImage out = Run(c.width, c.height);
  ASSERT_TRUE(out);
  const Box box = ChangedBox(out.get());
  EXPECT_EQ(box.left, c.want.left);
  EXPECT_EQ(box.right, c.want.right);
  // The whole text, smaller: its proportions kept within a pixel of rounding.
  ASSERT_GT(box.height(), 0);
  // One pixel of height rounding moves the expected width by about `ratio`, hence a tolerance of
  // ratio + 1.
  const double ratio = static_cast<double>(natural.width()) / natural.height();
  EXPECT_NEAR(box.width(), ratio * box.height(), ratio + 1.0);
  // Top and bottom are only bounded, because the width decides the scale and the height may end
  // short of the room.
  EXPECT_GE(box.top, c.want.top);
  EXPECT_LE(box.bottom, c.want.bottom);
  EXPECT_TRUE(WarnedOf("watermark scaled down")) << testing::PrintToString(gJob.warnings);
}

// The text box at font size 40 is far wider than tall, so the width decides its scale.
INSTANTIATE_TEST_SUITE_P(
    Watermark, WatermarkTooLarge,
    testing::Values(TooLargeCase{"bottom_right_with_offsets", 8, 10, 10, 60, 30, {0, 0, 49, 19}},
                    TooLargeCase{"top_left_with_offsets", 0, 5, 3, 60, 30, {5, 3, 59, 29}},
                    TooLargeCase{"centred_ignores_offsets", 4, 25, 25, 60, 30, {0, 0, 59, 29}},
                    TooLargeCase{"icon_sized", 8, 10, 10, 16, 16, {0, 0, 5, 5}}),
    [](const auto& p) { return std::string(p.param.name); });

// Placement settings that leave no room at all for the watermark.
struct NoRoomCase {
  const char* name;
  int position, xOffset, yOffset;
  unsigned width, height;
};

class WatermarkWithoutRoom : public WatermarkStageTest,
                             public testing::WithParamInterface<NoRoomCase> {};

// The image must come back unchanged and non-null, with a "watermark left out" warning rather than
// a failed file.
TEST_P(WatermarkWithoutRoom, LeavesItOutWithAWarningAndKeepsTheFile) {
  const auto& c = GetParam();
  gSettings.watermark.textPosition = static_cast<int8_t>(c.position);
  gSettings.watermark.textXOffset = c.xOffset;
  gSettings.watermark.textYOffset = c.yOffset;
  ClearFileResults(gJob);
  FiImage out = Run(c.width, c.height);
  ASSERT_TRUE(out);
  FiImage original = SolidImage(c.width, c.height, kBackground);
  EXPECT_EQ(test::MaxChannelDifference(out.get(), original.get()), 0);
  EXPECT_TRUE(WarnedOf("watermark left out")) << testing::PrintToString(gJob.warnings);
}

// An x offset equal to the width leaves zero columns, a y offset of 205 on 200 rows goes past the
// image, and offsets of 16 on a 16 x 16 icon leave nothing.
INSTANTIATE_TEST_SUITE_P(Watermark, WatermarkWithoutRoom,
                         testing::Values(NoRoomCase{"x_at_width", 0, kWidth, 0, kWidth, kHeight},
                                         NoRoomCase{"y_past_height", 8, 10, kHeight + 5, kWidth,
                                                    kHeight},
                                         NoRoomCase{"icon_with_offsets_of_16", 8, 16, 16, 16, 16}),
                         [](const auto& p) { return std::string(p.param.name); });

// Bands of 8 on every side of a 16 x 16 image use all 16 columns and rows, so with boundary 1 and
// zero offsets there is no room inside.
TEST_F(WatermarkStageTest, AFrameFillingTheImageLeavesNoRoomInsideIt) {
  gSettings.frame.doFrame = 1;
  gSettings.frame.solidLeft = gSettings.frame.solidRight = 8;
  gSettings.frame.solidTop = gSettings.frame.solidBottom = 8;
  gSettings.watermark.textBoundary = 1;
  gSettings.watermark.textXOffset = gSettings.watermark.textYOffset = 0;
  ClearFileResults(gJob);
  FiImage out = Run(16, 16);
  ASSERT_TRUE(out);
  EXPECT_TRUE(WarnedOf("watermark left out"));
}

// A watermark that fits keeps its natural size and adds no warning at all.
TEST_F(WatermarkStageTest, AWatermarkThatFitsIsNeitherScaledNorReported) {
  UseOpaqueBox("Fits");
  const Box natural = MeasureBox();
  ClearFileResults(gJob);
  FiImage out = Run();
  ASSERT_TRUE(out);
  EXPECT_TRUE(gJob.warnings.empty()) << testing::PrintToString(gJob.warnings);
  const Box box = ChangedBox(out.get());
  EXPECT_EQ(box.width(), natural.width());
  EXPECT_EQ(box.height(), natural.height());
}

// A 90-degree turn swaps width and height, and placement still uses the default 10-pixel margin:
// right edge at 289, bottom at 189.
TEST_F(WatermarkStageTest, RotationPlacesThePictureByItsRotatedSize) {
  UseOpaqueBox("Turned");
  const Box upright = MeasureBox();
  ASSERT_GT(upright.width(), upright.height());

  gSettings.watermark.textRotation = 90;
  FiImage turned = Run();
  ASSERT_TRUE(turned);
  const Box box = ChangedBox(turned.get());
  EXPECT_EQ(box.width(), upright.height());
  EXPECT_EQ(box.height(), upright.width());
  EXPECT_EQ(box.right, static_cast<int>(kWidth) - 1 - 10);
  EXPECT_EQ(box.bottom, static_cast<int>(kHeight) - 1 - 10);

  // At 45 degrees the corners of the turned picture stay transparent.
  gSettings.watermark.textRotation = 45;
  FiImage tilted = Run();
  ASSERT_TRUE(tilted);
  const Box slanted = ChangedBox(tilted.get());
  EXPECT_GT(slanted.height(), upright.height());
  // A 45-degree turn makes the changed box taller than the upright text. Its top-left and
  // bottom-right corners must remain kBackground.
  EXPECT_EQ(PixelAt(tilted.get(), slanted.left, slanted.top), kBackground);
  EXPECT_EQ(PixelAt(tilted.get(), slanted.right, slanted.bottom), kBackground);
}

struct SmoothingCase {
  const char* name;
  int antialiasing;
  bool wantGreys;
};

class WatermarkSmoothing : public WatermarkStageTest,
                           public testing::WithParamInterface<SmoothingCase> {};

// With a black box and white text, any pixel that is neither white nor black comes from blending.
// Plain drawing (0) must produce none, antialiasing (1) some.
TEST_P(WatermarkSmoothing, AntialiasingDecidesWhetherEdgesBlend) {
  const auto& c = GetParam();
  UseOpaqueBox("Smooth edges 123");
  gSettings.watermark.backColor = "000000";
  gSettings.watermark.fontSize = 20;
  gSettings.watermark.textAntialiasing = static_cast<int8_t>(c.antialiasing);
  gSettings.watermark.textPosition = 0;
  FiImage out = Run();
  ASSERT_TRUE(out);
  const Box box = ChangedBox(out.get());
  int white = 0, greys = 0;
  for (int y = box.top; y <= box.bottom; ++y) {
    for (int x = box.left; x <= box.right; ++x) {
      const Colour p = PixelAt(out.get(), x, y);
      if (p == Colour{255, 255, 255})
        ++white;
      else if (!(p == Colour{0, 0, 0}))
        ++greys;
    }
  }
  EXPECT_GT(white, 100);
  EXPECT_EQ(greys > 0, c.wantGreys) << greys << " blended pixels";
}

INSTANTIATE_TEST_SUITE_P(Watermark, WatermarkSmoothing,
                         testing::Values(SmoothingCase{"plain", 0, false},
                                         SmoothingCase{"antialiased", 1, true}),
                         [](const auto& p) { return std::string(p.param.name); });

struct OpacityCase {
  const char* name;
  int antialiasing;
  int textRed;  // red of a full-strength text pixel over the light grey image
};

class WatermarkOpacity : public WatermarkStageTest,
                         public testing::WithParamInterface<OpacityCase> {};

// The box is a quarter black (opacity 64) over grey 200, so its red is 200 * 191 / 255, about 149.
// Text at opacity 128 is counted wherever red lies within 3 of the case's value.
TEST_P(WatermarkOpacity, TextAndBackgroundShowWithTheirOwnOpacity) {
  UseOpaqueBox("Opacity");
  gSettings.watermark.fontSize = 30;
  gSettings.watermark.textAntialiasing = static_cast<int8_t>(GetParam().antialiasing);
  gSettings.watermark.backColor = "000000";
  gSettings.watermark.backOpacity = 64;
  gSettings.watermark.textOpacity = 128;
  gSettings.watermark.textPosition = 0;
  FiImage out = Run(kWidth, kHeight, {200, 200, 200});
  ASSERT_TRUE(out);
  // Background: a quarter black over the light grey. Plain text replaces the background under
  // it (half white over the image); vector text is laid over the faint background.
  const Box box = ChangedBox(out.get(), {200, 200, 200});
  ASSERT_GE(box.left, 0);
  const Colour corner = PixelAt(out.get(), box.left, box.top);
  EXPECT_NEAR(corner.red, 200 * 191 / 255, 3);
  int halfWhite = 0;
  for (int y = box.top; y <= box.bottom; ++y) {
    for (int x = box.left; x <= box.right; ++x) {
      if (std::abs(PixelAt(out.get(), x, y).red - GetParam().textRed) <= 3) ++halfWhite;
    }
  }
  EXPECT_GT(halfWhite, 50);
}

// Plain text replaces the box and blends half white over the image: (255 * 128 + 200 * 127) / 255
// = 227. Half white over the box's 149 gives about 202, within the tolerance of 203.
INSTANTIATE_TEST_SUITE_P(Watermark, WatermarkOpacity,
                         testing::Values(OpacityCase{"plain", 0, (255 * 128 + 200 * 127) / 255},
                                         OpacityCase{"antialiased", 1, 203}),
                         [](const auto& p) { return std::string(p.param.name); });

struct EffectCase {
  const char* name;
  int effect;
  int antialiasing;
  double rowFrom, rowTo;  // where the full-width stroke must lie, as parts of the box height
};

class WatermarkEffect : public WatermarkStageTest,
                        public testing::WithParamInterface<EffectCase> {};

// `ink` bounds the pure white pixels. A stroke row needs an unbroken run of red above 200 that
// covers at least 90% of the ink's width. The gaps between the letters of "ooooooo" keep plain
// text rows from qualifying.
TEST_P(WatermarkEffect, DrawsUnderlineAndStrikeoutAcrossTheText) {
  const auto& c = GetParam();
  UseOpaqueBox("ooooooo");
  gSettings.watermark.backColor = "000000";
  gSettings.watermark.fontSize = 24;
  gSettings.watermark.fontEffect = static_cast<int8_t>(c.effect);
  gSettings.watermark.textAntialiasing = static_cast<int8_t>(c.antialiasing);
  gSettings.watermark.textPosition = 0;
  FiImage out = Run();
  ASSERT_TRUE(out);
  const Box box = ChangedBox(out.get());
  const Box ink = BoxOf(out.get(), [](Colour p) { return p == Colour{255, 255, 255}; });
  ASSERT_GE(ink.left, 0);
  // Rows whose text pixels run unbroken across nearly all of the ink.
  std::vector<int> strokes;
  for (int y = box.top; y <= box.bottom; ++y) {
    int run = 0, best = 0;
    for (int x = box.left; x <= box.right; ++x) {
      run = PixelAt(out.get(), x, y).red > 200 ? run + 1 : 0;
      best = std::max(best, run);
    }
    // best * 10 >= width * 9 is the 90% test in integers.
    if (best * 10 >= ink.width() * 9) strokes.push_back(y);
  }
  if (c.effect == 0) {
    EXPECT_TRUE(strokes.empty());
    return;
  }
  ASSERT_FALSE(strokes.empty());
  for (int y : strokes) {
    // Each stroke row is placed as a fraction of the box height. Underlines must lie in the lower
    // 0.7 to 1.0 and strikeouts between 0.35 and 0.7.
    const double part = static_cast<double>(y - box.top) / box.height();
    EXPECT_GE(part, c.rowFrom) << y;
    EXPECT_LE(part, c.rowTo) << y;
  }
}

INSTANTIATE_TEST_SUITE_P(Watermark, WatermarkEffect,
                         testing::Values(EffectCase{"none", 0, 0, 0, 1},
                                         EffectCase{"underline", 1, 0, 0.7, 1.0},
                                         EffectCase{"strikeout", 2, 0, 0.35, 0.7},
                                         EffectCase{"underline_vector", 1, 1, 0.7, 1.0},
                                         EffectCase{"strikeout_vector", 2, 1, 0.35, 0.7}),
                         [](const auto& p) { return std::string(p.param.name); });

// A 40 x 20 pure red picture saved in `format`.
std::string SaveRedPicture(const test::TempFolder& folder, FREE_IMAGE_FORMAT format,
                           const char* name) {
  // JPEG files are saved at JPEG_QUALITYSUPERB, which keeps the decoded red close enough for the
  // 4-step tolerance below.
  FiImage red = SolidImage(40, 20, {255, 0, 0});
  const std::string path = folder / name;
  EXPECT_TRUE(
      FreeImage_Save(format, red.get(), path.c_str(), format == FIF_JPEG ? JPEG_QUALITYSUPERB : 0));
  return path;
}

struct ImageCase {
  const char* name;
  FREE_IMAGE_FORMAT format;
  const char* file;
  int greyscale;
  int opacity;
  // Half-opacity red over blue gives red 255 * 128 / 255 = 128 and blue 255 * 127 / 255 = 127.
  // Grey 76 at half opacity gives 38 plus 127 of blue, 165.
  Colour want;  // over a blue image
};

class WatermarkImage : public WatermarkStageTest, public testing::WithParamInterface<ImageCase> {};

// The 40 x 20 picture must sit 10 pixels from the bottom-right corner, at left 300 - 10 - 40 = 250
// and top 200 - 10 - 20 = 170. Its centre pixel is sampled for colour.
TEST_P(WatermarkImage, DrawsThePictureWithOpacityAndGrey) {
  const auto& c = GetParam();
  test::TempFolder folder;
  WatermarkSettings& w = gSettings.watermark;
  w.doWatermark = 2;
  w.image = SaveRedPicture(folder, c.format, c.file);
  w.imageGreyscale = static_cast<int8_t>(c.greyscale);
  w.imageOpacity = c.opacity;
  FiImage out = Run(kWidth, kHeight, {0, 0, 255});
  ASSERT_TRUE(out);
  const Box box = ChangedBox(out.get(), {0, 0, 255});
  EXPECT_EQ(box.left, static_cast<int>(kWidth) - 10 - 40);
  EXPECT_EQ(box.top, static_cast<int>(kHeight) - 10 - 20);
  EXPECT_EQ(box.width(), 40);
  EXPECT_EQ(box.height(), 20);
  const Colour got = PixelAt(out.get(), box.left + 20, box.top + 10);
  EXPECT_NEAR(got.red, c.want.red, 4);
  EXPECT_NEAR(got.green, c.want.green, 4);
  EXPECT_NEAR(got.blue, c.want.blue, 4);
}

// Grey of pure red: (77 * 255) >> 8 = 76; at opacity 128 it lies half-way over the blue.
INSTANTIATE_TEST_SUITE_P(
    Watermark, WatermarkImage,
    testing::Values(ImageCase{"png_opaque", FIF_PNG, "mark.png", 0, 255, {255, 0, 0}},
                    ImageCase{"png_half", FIF_PNG, "mark.png", 0, 128, {128, 0, 127}},
                    ImageCase{"png_grey_half", FIF_PNG, "mark.png", 1, 128, {38, 38, 165}},
                    ImageCase{"bmp_grey_opaque", FIF_BMP, "mark.bmp", 1, 255, {76, 76, 76}},
                    ImageCase{"jpeg_grey_half", FIF_JPEG, "mark.jpg", 1, 128, {38, 38, 165}}),
    [](const auto& p) { return std::string(p.param.name); });

struct UnusableImageCase {
  const char* name;
  // With null, no file is written, so the watermark path names a file that does not exist.
  const char* bytes;  // file contents, or null for no file at all
};

class WatermarkUnusableImage : public WatermarkStageTest,
                               public testing::WithParamInterface<UnusableImageCase> {};

// ...and says so, since the batch checked the picture before it began.
TEST_P(WatermarkUnusableImage, LeavesTheFileConvertedWithoutIt) {
  // All three cases must leave the image pixel-for-pixel unchanged and produce a warning naming
  // the path and the formats tried.
  test::TempFolder folder;
  gSettings.watermark.doWatermark = 2;
  gSettings.watermark.image = folder / "mark.png";
  if (GetParam().bytes) test::WriteFile(gSettings.watermark.image, GetParam().bytes);
  FiImage out = Run();
  ASSERT_TRUE(out);
  FiImage original = SolidImage(kWidth, kHeight, kBackground);
  EXPECT_EQ(test::MaxChannelDifference(out.get(), original.get()), 0);
  EXPECT_TRUE(WarnedOf("watermark left out: the picture " + gSettings.watermark.image +
                       " cannot be read as png, bmp or jpeg"))
      << testing::PrintToString(gJob.warnings);
}

INSTANTIATE_TEST_SUITE_P(
    Watermark, WatermarkUnusableImage,
    testing::Values(UnusableImageCase{"not_an_image", "this is not a picture at all"},
                    UnusableImageCase{"truncated_png", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"},
                    UnusableImageCase{"missing", nullptr}),
    [](const auto& p) { return std::string(p.param.name); });

// With the watermark off, the stage returns the very pointer it was given, so the test frees it. A
// null image comes back as null even with the watermark on.
TEST_F(WatermarkStageTest, OffLeavesTheImageAloneAndNullPassesThrough) {
  gSettings.watermark.doWatermark = 0;
  FIBITMAP* image = SolidImage(20, 20, kBackground).release();
  EXPECT_EQ(WatermarkStage(image, 20, 20), image);
  FreeImage_Unload(image);
  gSettings.watermark.doWatermark = 1;
  EXPECT_EQ(WatermarkStage(nullptr, 20, 20), nullptr);
}

struct FontCase {
  const char* name;
  const char* family;
  int size;
  bool loads;
};

class WatermarkFontLoading : public WatermarkStageTest,
                             public testing::WithParamInterface<FontCase> {};

// The load result and WatermarkFontLoaded must agree, and a release must leave no font loaded.
TEST_P(WatermarkFontLoading, AcceptsFamiliesThatResolve) {
  const auto& c = GetParam();
  gSettings.watermark.font = c.family;
  gSettings.watermark.fontSize = c.size;
  EXPECT_EQ(LoadWatermarkFont(), c.loads);
  EXPECT_EQ(WatermarkFontLoaded(), c.loads);
  ReleaseWatermarkFont();
  EXPECT_FALSE(WatermarkFontLoaded());
}

// Family names match in any case. An unknown family, an empty family or a size of 0 fails to load.
INSTANTIATE_TEST_SUITE_P(Watermark, WatermarkFontLoading,
                         testing::Values(FontCase{"default_arial", "Arial", 14, true},
                                         FontCase{"arial_any_case", "arial", 14, true},
                                         FontCase{"installed_family", "DejaVu Sans", 14, true},
                                         FontCase{"unknown_family", "NoSuchFontAnywhere", 14,
                                                  false},
                                         FontCase{"empty_family", "", 14, false},
                                         FontCase{"zero_size", "Arial", 0, false}),
                         [](const auto& p) { return std::string(p.param.name); });

struct NoTextCase {
  const char* name;
  const char* font;
  const char* text;
};

class WatermarkWithoutText : public WatermarkStageTest,
                             public testing::WithParamInterface<NoTextCase> {};

// An unloadable font or empty text is not an error: the stage still returns an image, identical to
// the input.
TEST_P(WatermarkWithoutText, LeavesTheImageUnchanged) {
  gSettings.watermark.font = GetParam().font;
  gSettings.watermark.text = GetParam().text;
  FiImage out = Run();
  ASSERT_TRUE(out);
  FiImage original = SolidImage(kWidth, kHeight, kBackground);
  EXPECT_EQ(test::MaxChannelDifference(out.get(), original.get()), 0);
}

INSTANTIATE_TEST_SUITE_P(Watermark, WatermarkWithoutText,
                         testing::Values(NoTextCase{"unknown_font", "NoSuchFontAnywhere",
                                                    "Some text"},
                                         NoTextCase{"empty_text", "Arial", ""}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace rk
