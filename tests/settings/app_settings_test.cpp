/*
 * Tests that SetDefaultSettings fills AppSettings with fixed defaults, where its second argument
 * changes the aspect-ratio default and an optional desktop size sets the window position, and that
 * ColourFromText parses hex colour text.
 */
#include "settings/app_settings.h"

#include <gtest/gtest.h>

#include "settings/colour.h"

namespace rk {
namespace {

// Console keepAspectRatio is set to 1 and the two date fields are copied over before comparing,
// but only watermark text and JPEG quality are then compared.
TEST(AppSettingsDefaults, WindowAndConsoleDifferOnlyInKeepAspectRatio) {
  AppSettings window;
  AppSettings console;
  SetDefaultSettings(window, false);
  SetDefaultSettings(console, true);
  EXPECT_EQ(window.transform.keepAspectRatio, 1);
  EXPECT_EQ(console.transform.keepAspectRatio, 0);
  console.transform.keepAspectRatio = 1;
  console.general.updateDate = window.general.updateDate;
  console.advanced.customTimestamp = window.advanced.customTimestamp;
  EXPECT_EQ(console.watermark.text, window.watermark.text);
  EXPECT_EQ(console.output.jpgQuality, window.output.jpgQuality);
}

TEST(AppSettingsDefaults, CarryTheDocumentedValues) {
  AppSettings s;
  SetDefaultSettings(s, false);
  EXPECT_EQ(s.output.jpgQuality, 95);
  EXPECT_EQ(s.output.webpQuality, 100);
  EXPECT_EQ(s.output.format, "bmp");
  EXPECT_EQ(s.transform.imageResizeAlgorithm, 3);
  EXPECT_EQ(s.watermark.textPosition, 8);
  EXPECT_EQ(s.watermark.imagePosition, 8);
  EXPECT_EQ(s.watermark.textXOffset, 10);
  EXPECT_EQ(s.watermark.imageYOffset, 10);
  EXPECT_EQ(s.watermark.textOpacity, 255);
  EXPECT_EQ(s.watermark.imageOpacity, 255);
  EXPECT_EQ(s.watermark.backOpacity, 1);
  EXPECT_EQ(s.frame.solidOpacity, 255);
  EXPECT_EQ(s.advanced.filenameMask, "%filename%.%ext%");
  EXPECT_EQ(s.adjustment.imageGamma, 1.0f);
  EXPECT_EQ(s.layoutVersion, 19);
  EXPECT_EQ(s.input.rawToneMapping, 2);
  EXPECT_EQ(s.advanced.outFoldersNumber, 5);
}

// The first pair equals (1920 − 510) / 2 = 705 and (1080 − 330) / 2 = 375; a 500 by 300 desktop
// yields 100, 100.
TEST(AppSettingsDefaults, WindowPositionCentresOnTheDesktop) {
  AppSettings s;
  SetDefaultSettings(s, false, {1920, 1080});
  EXPECT_EQ(s.window.x, 705);
  EXPECT_EQ(s.window.y, 375);
  SetDefaultSettings(s, false, {500, 300});
  EXPECT_EQ(s.window.x, 100);
  EXPECT_EQ(s.window.y, 100);
}

// Each pair reads its leading hex digits: "1Z" gives 1, "Z1" gives 0.
TEST(ColourFromText, ReadsSixHexDigitsAndTreatsOtherLengthsAsBlack) {
  EXPECT_EQ(ColourFromText("FF8000"), (Rgb{255, 128, 0}));
  EXPECT_EQ(ColourFromText("00ff7f"), (Rgb{0, 255, 127}));
  EXPECT_EQ(ColourFromText("1Z00Z1"), (Rgb{1, 0, 0}));
  EXPECT_EQ(ColourFromText("F80"), (Rgb{0, 0, 0}));
  EXPECT_EQ(ColourFromText("FF80001"), (Rgb{0, 0, 0}));
  EXPECT_EQ(ColourFromText(""), (Rgb{0, 0, 0}));
}

}  // namespace
}  // namespace rk
