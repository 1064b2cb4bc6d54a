#pragma once

#include <cstdint>
#include <string>

namespace rk {

// Seconds since 1970-01-01 00:00:00 in local time (no zone conversion).
using Date = int64_t;
// The latest time a Date may hold: 9999-12-31 23:59:59.
inline constexpr Date kLatestDate = 253402300799;

// The layout version of the preferences file written by this program.
inline constexpr int32_t kSettingsLayoutVersion = 19;

struct GeneralSettings {
  std::string language;       // language code of the interface
  int32_t updateRange;        // 0 day, 1 week, 2 month, 3 quarter, 4 half year, 5 never
  Date updateDate;            // last update check
  int8_t saveWindowPosition;  // write the Window group on save
};

struct WindowSettings {
  int8_t isMaximized;
  int32_t x;
  int32_t y;
  int32_t width;   // inner width in pixels
  int32_t height;  // inner height in pixels
  // The widths the user gave the file table's columns after the name's, comma-separated, 0 for
  // a column that fits its contents; empty: all fit.
  std::string listColumns{};
  int8_t preview = 0;         // 1: the preview pane is shown
  int32_t previewLayout = 0;  // 0 side by side, 1 original only, 2 result only
  int32_t previewWidth = 0;   // the pane's width in pixels; 0: the program's choice
};

struct InterfaceSettings {
  std::string uiTheme;
  int32_t uiSize;  // 0 = 16, 1 = 24, 2 = 32, 3 = 48, 4 = 64 pixels
};

// Load options of input families other than tga: kept, read and settable, never consulted.
struct InputSettings {
  std::string format;
  int32_t ddsLoadAs;
  int32_t gifFrameLoading;
  int32_t icoFrameLoading;
  int32_t tiffFrameLoading;
  int32_t psdColorMode;
  int32_t rawLoadAs;
  int32_t rawHeaderSize;
  int32_t rawImageWidth;
  int32_t rawImageHeight;
  int32_t rawToneMapping;
};

// Per-format output options. Every *Bpp is a bit count of the format's depth list, 0 = automatic.
struct OutputSettings {
  std::string format;
  int32_t bmpBpp;
  int32_t bmpCompression;  // 0 none, 1 RLE
  int32_t bmpColorTable;   // 0 automatic, 1 exact
  int32_t ddsBpp;
  int32_t exrBpp;
  int32_t exrCompression;  // 0 none, 1 ZIP, 2 PIZ, 3 PXR24, 4 B44
  int32_t gifBpp;
  int32_t hdrBpp;
  int32_t icoBpp;
  int32_t j2kBpp;
  int32_t jngBpp;
  int32_t jp2Bpp;
  int32_t jpgBpp;
  int32_t jpgQuality;  // 1..100
  int32_t jpgChroma;   // 0 none, 1 low, 2 medium, 3 high subsampling
  int32_t jpgSaveAs;   // 0 standard, 1 simple, 2 optimised, 3 progressive
  int32_t jxrBpp;
  int32_t pbmBpp;
  int32_t pcxBpp;
  int32_t pfmBpp;
  int32_t pgmBpp;
  int32_t pngBpp;
  int32_t pngCompression;  // 0 none, 1 zlib 1, 2 zlib 6, 3 zlib 9
  int8_t pngInterlaced;
  int32_t ppmBpp;
  int32_t psdBpp;
  int32_t tgaBpp;
  int32_t tgaCompression;  // 0 none, 1 RLE
  int32_t tiffBpp;
  int32_t tiffCompression;  // 0 none .. 8 LogLuv
  int32_t tiffColorMode;    // 0 RGB, 1 CMYK
  int32_t wbmpBpp;
  int32_t webpBpp;
  int32_t webpQuality;  // 1..100, 100 = lossless
  int32_t xpmBpp;
};

struct TransformSettings {
  int8_t doImageRotation;
  int8_t imageRotationType;  // 0 simple, 1 advanced
  int32_t imageRotation;     // degrees, 0..360
  std::string imageRotationBackColor;
  int8_t doImageResize;
  int32_t imageWidth;
  int8_t imageWidthUnit;  // 0 pixels, 1 percent
  int32_t imageHeight;
  int8_t imageHeightUnit;  // 0 pixels, 1 percent
  int8_t keepAspectRatio;
  int8_t imageResizeType;       // 0 all images, 1 large images only
  int8_t imageResizeAlgorithm;  // 0 box .. 5 Lanczos
  int8_t doImageFlipHorizontal;
  int8_t doImageFlipVertical;
};

struct AdjustmentSettings {
  int8_t doImageColorCorrection;
  int32_t imageBrightness;  // -100..100
  int32_t imageContrast;    // -100..100
  float imageGamma;         // 0.01..9.99, 1 = unchanged
  int8_t imageInvert;
  int8_t doImageGreyscale;
  int8_t doImageThreshold;
  int32_t imageThreshold;  // 0..255
  int8_t doImageDither;
  int8_t imageDitherAlgorithm;
};

struct FrameSettings {
  int8_t doFrame;     // 0 none, 1 solid colour
  int32_t solidLeft;  // band widths in pixels
  int32_t solidRight;
  int32_t solidTop;
  int32_t solidBottom;
  std::string solidLeftColor;
  std::string solidRightColor;
  std::string solidTopColor;
  std::string solidBottomColor;
  int32_t solidOpacity;  // 1..255
};

struct WatermarkSettings {
  int8_t doWatermark;  // 0 none, 1 text, 2 image
  std::string text;
  std::string fonts;
  std::string font;
  int32_t fontSize;     // points
  int32_t fontLeading;  // extra pixels between lines
  std::string fontColors;
  std::string fontColor;
  int8_t fontStyle;   // 0 regular, 1 bold, 2 italic, 3 bold italic
  int8_t fontEffect;  // 0 none, 1 underline, 2 strikethrough
  int8_t textAntialiasing;
  int8_t textAlignment;  // 0 left, 1 centre, 2 right
  int32_t textPadding;
  int32_t textOpacity;  // 1..255
  std::string backColors;
  std::string backColor;
  int32_t backOpacity;  // 1..255
  int8_t textBoundary;  // 0 image, 1 inside the frame
  int8_t textPosition;  // 0 top-left .. 8 bottom-right
  int32_t textXOffset;
  int32_t textYOffset;
  int32_t textRotation;  // degrees
  int8_t textSize;
  int32_t textScale;
  std::string image;
  int8_t imageGreyscale;
  int32_t imageOpacity;  // 1..255
  int8_t imageBoundary;
  int8_t imagePosition;
  int32_t imageXOffset;
  int32_t imageYOffset;
  int32_t imageRotation;
  int8_t imageSize;
  int32_t imageScale;
};

// The values of Advanced/Output Policy.
inline constexpr int8_t kReplaceOutputs = 0;
inline constexpr int8_t kKeepExistingOutputs = 1;
inline constexpr int8_t kReplaceStaleOutputs = 2;

struct AdvancedSettings {
  std::string filenameMask;
  int8_t fileTimestamp;  // 0 current, 1 original, 2 custom
  Date customTimestamp;
  int8_t outFoldersHistory;
  int8_t outFoldersNumber;  // 1..50
  int8_t keepSubfolders;
  // What a batch does with an output that already exists: 0 replace it, 1 keep it (the file is
  // skipped), 2 replace it only when it is not up to date (same input, same settings, whole).
  int8_t outputPolicy;
  // Helper processes converting at once in the window face's batches, 0 = one per processor
  // core. Results are put in place in queue order whatever the number.
  int32_t conversionJobs;
};

struct FileSettings {
  std::string recentOutFolders;  // tab-separated, most recent first
  std::string recentFiles;
};

struct PrivacySettings {
  int8_t cleanRecentFiles;
};

// The one settings record of the run. Fields are named after their preferences group and key.
struct AppSettings {
  GeneralSettings general;
  WindowSettings window;
  InterfaceSettings interface;
  InputSettings input;
  OutputSettings output;
  TransformSettings transform;
  AdjustmentSettings adjustment;
  FrameSettings frame;
  WatermarkSettings watermark;
  AdvancedSettings advanced;
  FileSettings file;
  PrivacySettings privacy;

  std::string preferencesPath;  // not a user setting
  int32_t layoutVersion;        // not a user setting
};

extern AppSettings gSettings;

// Desktop size used for the default window position; 0 x 0 when unknown.
struct DesktopSize {
  int32_t width = 0;
  int32_t height = 0;
};

// Sets every field except preferencesPath to its default. The console defaults differ from the
// window defaults only in Transform/Keep Aspect Ratio (off).
void SetDefaultSettings(AppSettings& settings, bool console, DesktopSize desktop = {});

// The current local time as a Date.
Date NowAsDate();

// Default text of Watermark/Text.
inline constexpr const char* kDefaultWatermarkText =
    "\xC2\xA9 Brightwell Software. All rights reserved.";

}  // namespace rk
