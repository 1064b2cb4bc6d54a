/*
 * Holds the run's one settings record and resets it to defaults. SetDefaultSettings
 * value-initialises the whole record, restores preferencesPath, then writes only the fields whose
 * default is not zero or empty, stamping the update and custom-timestamp dates with NowAsDate.
 */
#include "settings/app_settings.h"

#include <ctime>

#include "settings/settings_keys.h"

namespace rk {

AppSettings gSettings{};

Date NowAsDate() {
  // Local wall-clock time counted as if it were UTC, as the stored dates are.
  const std::time_t now = std::time(nullptr);
  // localtime_r yields the local wall-clock fields; timegm reads them back as if they were UTC, so
  // no zone offset ends up in the result.
  std::tm local{};
  localtime_r(&now, &local);
  return static_cast<Date>(timegm(&local));
}

namespace {

constexpr int32_t kDefaultWindowWidth = 510;
constexpr int32_t kDefaultWindowHeight = 330;
constexpr const char* kColourChoices =
    "000000,FFFFFF,FF0000,FF8000,FFFF00,008000,00FFFF,0000FF,8000FF";

// Offset that centres the window on one desktop axis, e.g. (1920 - 510) / 2 = 705; when the window
// is not smaller, as with an unknown 0 desktop, it falls back to 100.
int32_t CentredOrHundred(int32_t desktop, int32_t window) {
  return window < desktop ? (desktop - window) / 2 : 100;
}

}  // namespace

void SetDefaultSettings(AppSettings& s, bool console, DesktopSize desktop) {
  const Date now = NowAsDate();
  // Kept across the reset below, which would otherwise clear it with every other field.
  const std::string keptPath = s.preferencesPath;
  s = AppSettings{};
  s.preferencesPath = keptPath;
  s.layoutVersion = kSettingsLayoutVersion;

  s.general = {"en", 2, now, 1};
  s.window = {0, CentredOrHundred(desktop.width, kDefaultWindowWidth),
              CentredOrHundred(desktop.height, kDefaultWindowHeight), kDefaultWindowWidth,
              kDefaultWindowHeight};
  s.interface = {"handdrawn", 2};
  s.input = {kInputFamilies[0], 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};

  OutputSettings& o = s.output;
  o = OutputSettings{};
  o.format = kOutputFormatKeys[0].extension;  // bmp
  o.jpgQuality = 95;
  o.webpQuality = 100;

  TransformSettings& t = s.transform;
  t = TransformSettings{};
  t.imageRotationBackColor = "000000";
  t.keepAspectRatio = console ? 0 : 1;
  t.imageResizeAlgorithm = 3;

  AdjustmentSettings& a = s.adjustment;
  a = AdjustmentSettings{};
  a.imageGamma = 1.0f;

  FrameSettings& f = s.frame;
  f = FrameSettings{};
  f.solidLeftColor = f.solidRightColor = f.solidTopColor = f.solidBottomColor = "000000";
  f.solidOpacity = 255;

  WatermarkSettings& w = s.watermark;
  w = WatermarkSettings{};
  w.text = kDefaultWatermarkText;
  w.fonts = "Arial,Tahoma,Verdana";
  w.font = "Arial";
  w.fontSize = 14;
  w.fontColors = kColourChoices;
  w.fontColor = "FFFFFF";
  w.textOpacity = 255;
  w.backColors = kColourChoices;
  w.backColor = "000000";
  w.backOpacity = 1;
  w.textPosition = 8;
  w.textXOffset = 10;
  w.textYOffset = 10;
  w.textScale = 10;
  w.imageOpacity = 255;
  w.imagePosition = 8;
  w.imageXOffset = 10;
  w.imageYOffset = 10;
  w.imageScale = 10;

  // In declaration order: the mask, current timestamp, custom date now, history on, 5 folders,
  // subfolders kept, existing outputs replaced, 0 jobs (one per core).
  s.advanced = {"%filename%.%ext%", 0, now, 1, 5, 1, 0, 0};
  s.file = {"", ""};
  s.privacy = {0};
}

}  // namespace rk
