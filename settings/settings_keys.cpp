/*
 * Holds the single table of every stored preference, one row per setting: its group, key, value
 * kind, owning input family or output format, whether its text is trimmed, its allowed range, its
 * word list, an accessor to its field in AppSettings and, for owned options, a window label and
 * items. Compile-time checks tie each row's kind to its field's type and pair the depth rows with
 * kOutputFormatKeys. Lookups find rows by name, with or without letter case, or by output
 * extension, and the typed accessors reach a row's field through its stored function pointer.
 * LoadPreferences passes each value found in the file through SetSettingFromText, and saving turns
 * each field back into text with SettingValueText. LeadingInteger, LeadingFloat and FloatText give
 * both directions their numeric parsing and printing.
 */
#include "settings/settings_keys.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "base/text_case.h"

namespace rk {
namespace {

using K = SettingKind;

// The field accessor of a table row: a captureless lambda turned into a plain function pointer.
#define RK_FIELD(member) +[](AppSettings& s) { return &s.member; }

// clang-format off
constexpr SettingKey kSettingKeys[] = {
    // group        key                           kind         owner   trimmed  range                       words                   field                       window label, items
    {"General",    "Language",                   K::kText,    "",     false, kAnyValue,                  kVocabNone,             RK_FIELD(general.language)},
    {"General",    "Update Range",               K::kInt32,   "",     false, kAnyValue,                  kVocabNone,             RK_FIELD(general.updateRange)},
    {"General",    "Update Date",                K::kDate,    "",     false, kAnyValue,                  kVocabNone,             RK_FIELD(general.updateDate)},
    {"General",    "Save Window Position",       K::kInt8,    "",     false, kAnyValue,                  kVocabNone,             RK_FIELD(general.saveWindowPosition)},

    {"Window",     "IsMaximized",                K::kInt8,    "",     false, kAnyValue,                  kVocabNone,             RK_FIELD(window.isMaximized)},
    {"Window",     "X",                          K::kInt32,   "",     false, kAnyValue,                  kVocabNone,             RK_FIELD(window.x)},
    {"Window",     "Y",                          K::kInt32,   "",     false, kAnyValue,                  kVocabNone,             RK_FIELD(window.y)},
    {"Window",     "Width",                      K::kInt32,   "",     false, kAnyValue,                  kVocabNone,             RK_FIELD(window.width)},
    {"Window",     "Height",                     K::kInt32,   "",     false, kAnyValue,                  kVocabNone,             RK_FIELD(window.height)},
    {"Window",     "List Columns",               K::kText,    "",     false, kAnyValue,                  kVocabNone,             RK_FIELD(window.listColumns)},
    {"Window",     "Preview",                    K::kInt8,    "",     false, kAnyValue,                  kVocabNone,             RK_FIELD(window.preview)},
    {"Window",     "Preview Layout",             K::kInt32,   "",     false, kAnyValue,                  kVocabNone,             RK_FIELD(window.previewLayout)},
    {"Window",     "Preview Width",              K::kInt32,   "",     false, kAnyValue,                  kVocabNone,             RK_FIELD(window.previewWidth)},

    {"Interface",  "UI Theme",                   K::kText,    "",     false, kAnyValue,                  kVocabNone,             RK_FIELD(interface.uiTheme)},
    {"Interface",  "UI Size",                    K::kInt32,   "",     false, kAnyValue,                  kVocabNone,             RK_FIELD(interface.uiSize)},

    {"Input",      "Format",                     K::kText,    "",     false, kAnyValue,                  kVocabNone,             RK_FIELD(input.format)},
    {"Input",      "DDS Load As",                K::kInt32,   "dds",  false, kAnyValue,                  kVocabDdsLoadMode,      RK_FIELD(input.ddsLoadAs), "Load As", "Auto|BGRA|RGBA"},
    {"Input",      "GIF Frame Loading",          K::kInt32,   "gif",  false, kAnyValue,                  kVocabFrameLoading,     RK_FIELD(input.gifFrameLoading), "Frame Loading", "All Frames|First Frame|Middle Frame|Last Frame|Random Frame"},
    {"Input",      "ICO Frame Loading",          K::kInt32,   "ico",  false, kAnyValue,                  kVocabFrameLoading,     RK_FIELD(input.icoFrameLoading), "Frame Loading", "All Frames|First Frame|Middle Frame|Last Frame|Random Frame"},
    {"Input",      "TIFF Frame Loading",         K::kInt32,   "tiff", false, kAnyValue,                  kVocabFrameLoading,     RK_FIELD(input.tiffFrameLoading), "Frame Loading", "All Frames|First Frame|Middle Frame|Last Frame|Random Frame"},
    {"Input",      "PSD Color Mode",             K::kInt32,   "psd",  false, kAnyValue,                  kVocabColourMode,       RK_FIELD(input.psdColorMode), "Color Mode", "RGB|CMYK|LAB"},
    {"Input",      "RAW Load As",                K::kInt32,   "raw",  false, kAnyValue,                  kVocabRawLoadMode,      RK_FIELD(input.rawLoadAs), "Load As", "Auto|RGB8|RGB16|RGB24|RGB48HS|RGB48"},
    {"Input",      "RAW Header Size",            K::kInt32,   "raw",  false, kAnyValue,                  kVocabNone,             RK_FIELD(input.rawHeaderSize), "Header Size", "Bytes"},
    {"Input",      "RAW Image Width",            K::kInt32,   "raw",  false, kAnyValue,                  kVocabNone,             RK_FIELD(input.rawImageWidth), "Image Width", "Pixels"},
    {"Input",      "RAW Image Height",           K::kInt32,   "raw",  false, kAnyValue,                  kVocabNone,             RK_FIELD(input.rawImageHeight), "Image Height", "Pixels"},
    {"Input",      "RAW Tone Mapping",           K::kInt32,   "raw",  false, kAnyValue,                  kVocabToneMapping,      RK_FIELD(input.rawToneMapping), "Tone Mapping", "None|Linear|Adaptive Logarithmic|DR Reduction|Gradient Domain"},

    {"Output",     "Format",                     K::kText,    "",     false, kAnyValue,                  kVocabNone,             RK_FIELD(output.format)},
    {"Output",     "BMP BPP",                    K::kInt32,   "bmp",  false, Depths("1,4,8,16,24,32"),   kVocabNone,             RK_FIELD(output.bmpBpp), "Bits Per Pixel"},
    {"Output",     "BMP Compression",            K::kInt32,   "bmp",  false, kAnyValue,                  kVocabCompression,      RK_FIELD(output.bmpCompression), "Compression", "None|RLE"},
    {"Output",     "BMP Color Table",            K::kInt32,   "bmp",  false, kAnyValue,                  kVocabColourTable,      RK_FIELD(output.bmpColorTable), "Color Table", "Auto|Exact"},
    {"Output",     "DDS BPP",                    K::kInt32,   "dds",  false, Depths("32"),               kVocabNone,             RK_FIELD(output.ddsBpp), "Bits Per Pixel"},
    {"Output",     "EXR BPP",                    K::kInt32,   "exr",  false, Depths("96"),               kVocabNone,             RK_FIELD(output.exrBpp), "Bits Per Pixel"},
    {"Output",     "EXR Compression",            K::kInt32,   "exr",  false, kAnyValue,                  kVocabCompression,      RK_FIELD(output.exrCompression), "Compression", "None|ZIP|PIZ|PXR24|B44"},
    {"Output",     "GIF BPP",                    K::kInt32,   "gif",  false, Depths("8"),                kVocabNone,             RK_FIELD(output.gifBpp), "Bits Per Pixel"},
    {"Output",     "HDR BPP",                    K::kInt32,   "hdr",  false, Depths("96"),               kVocabNone,             RK_FIELD(output.hdrBpp), "Bits Per Pixel"},
    {"Output",     "ICO BPP",                    K::kInt32,   "ico",  false, Depths("1,4,8,16,24,32"),   kVocabNone,             RK_FIELD(output.icoBpp), "Bits Per Pixel"},
    {"Output",     "J2K BPP",                    K::kInt32,   "j2k",  false, Depths("8,24,32,48"),       kVocabNone,             RK_FIELD(output.j2kBpp), "Bits Per Pixel"},
    {"Output",     "JNG BPP",                    K::kInt32,   "jng",  false, Depths("24,32"),            kVocabNone,             RK_FIELD(output.jngBpp), "Bits Per Pixel"},
    {"Output",     "JP2 BPP",                    K::kInt32,   "jp2",  false, Depths("8,24,32,48"),       kVocabNone,             RK_FIELD(output.jp2Bpp), "Bits Per Pixel"},
    {"Output",     "JPG BPP",                    K::kInt32,   "jpg",  false, Depths("8,24"),             kVocabNone,             RK_FIELD(output.jpgBpp), "Bits Per Pixel"},
    {"Output",     "JPG Quality",                K::kInt32,   "jpg",  false, Between(1, 100),            kVocabNone,             RK_FIELD(output.jpgQuality), "Image Quality"},
    {"Output",     "JPG Chroma",                 K::kInt32,   "jpg",  false, kAnyValue,                  kVocabChroma,           RK_FIELD(output.jpgChroma), "Chroma Subsampling", "None|Low|Medium|High"},
    {"Output",     "JPG Save As",                K::kInt32,   "jpg",  false, kAnyValue,                  kVocabJpegSaveMode,     RK_FIELD(output.jpgSaveAs), "Save As", "Baseline Standard|Baseline Simple|Baseline Optimized|Progressive"},
    {"Output",     "JXR BPP",                    K::kInt32,   "jxr",  false, Depths("1,8,16,24,32,48,96"),kVocabNone,             RK_FIELD(output.jxrBpp), "Bits Per Pixel"},
    {"Output",     "PBM BPP",                    K::kInt32,   "pbm",  false, Depths("1"),                kVocabNone,             RK_FIELD(output.pbmBpp), "Bits Per Pixel"},
    {"Output",     "PCX BPP",                    K::kInt32,   "pcx",  false, Depths("24"),               kVocabNone,             RK_FIELD(output.pcxBpp), "Bits Per Pixel"},
    {"Output",     "PFM BPP",                    K::kInt32,   "pfm",  false, Depths("96"),               kVocabNone,             RK_FIELD(output.pfmBpp), "Bits Per Pixel"},
    {"Output",     "PGM BPP",                    K::kInt32,   "pgm",  false, Depths("8"),                kVocabNone,             RK_FIELD(output.pgmBpp), "Bits Per Pixel"},
    {"Output",     "PNG BPP",                    K::kInt32,   "png",  false, Depths("1,4,8,24,32,48"),   kVocabNone,             RK_FIELD(output.pngBpp), "Bits Per Pixel"},
    {"Output",     "PNG Compression",            K::kInt32,   "png",  false, kAnyValue,                  kVocabCompression,      RK_FIELD(output.pngCompression), "Compression", "None|ZLIB1|ZLIB6|ZLIB9"},
    {"Output",     "PNG Interlaced",             K::kInt8,    "png",  false, kAnyValue,                  kVocabNone,             RK_FIELD(output.pngInterlaced), "Interlaced"},
    {"Output",     "PPM BPP",                    K::kInt32,   "ppm",  false, Depths("24,48"),            kVocabNone,             RK_FIELD(output.ppmBpp), "Bits Per Pixel"},
    {"Output",     "PSD BPP",                    K::kInt32,   "psd",  false, Depths("32"),               kVocabNone,             RK_FIELD(output.psdBpp), "Bits Per Pixel"},
    {"Output",     "TGA BPP",                    K::kInt32,   "tga",  false, Depths("8,16,24,32"),       kVocabNone,             RK_FIELD(output.tgaBpp), "Bits Per Pixel"},
    {"Output",     "TGA Compression",            K::kInt32,   "tga",  false, kAnyValue,                  kVocabCompression,      RK_FIELD(output.tgaCompression), "Compression", "None|RLE"},
    {"Output",     "TIFF BPP",                   K::kInt32,   "tiff", false, Depths("1,4,8,24,32,48,96"),kVocabNone,             RK_FIELD(output.tiffBpp), "Bits Per Pixel"},
    {"Output",     "TIFF Compression",           K::kInt32,   "tiff", false, kAnyValue,                  kVocabCompression,      RK_FIELD(output.tiffCompression), "Compression", "None|CCITTFAX3|CCITTFAX4|PACKBITS|DEFLATE|ADOBEDEFLATE|LZW|JPEG|LOGLUV"},
    {"Output",     "TIFF Color Mode",            K::kInt32,   "tiff", false, kAnyValue,                  kVocabColourMode,       RK_FIELD(output.tiffColorMode), "Color Mode", "RGB|CMYK"},
    {"Output",     "WBMP BPP",                   K::kInt32,   "wbmp", false, Depths("1"),                kVocabNone,             RK_FIELD(output.wbmpBpp), "Bits Per Pixel"},
    {"Output",     "WEBP BPP",                   K::kInt32,   "webp", false, Depths("24,32"),            kVocabNone,             RK_FIELD(output.webpBpp), "Bits Per Pixel"},
    {"Output",     "WEBP Quality",               K::kInt32,   "webp", false, Between(1, 100),            kVocabNone,             RK_FIELD(output.webpQuality), "Image Quality"},
    {"Output",     "XPM BPP",                    K::kInt32,   "xpm",  false, Depths("24"),               kVocabNone,             RK_FIELD(output.xpmBpp), "Bits Per Pixel"},

    {"Transform",  "Do Image Rotation",          K::kInt8,    "",     false, kAnyValue,                  kVocabNone,             RK_FIELD(transform.doImageRotation)},
    {"Transform",  "Image Rotation Type",        K::kInt8,    "",     false, kAnyValue,                  kVocabRotationType,     RK_FIELD(transform.imageRotationType)},
    {"Transform",  "Image Rotation",             K::kInt32,   "",     false, kAnyValue,                  kVocabNone,             RK_FIELD(transform.imageRotation)},
    {"Transform",  "Image Rotation Back Color",  K::kText,    "",     true,  kAnyValue,                  kVocabNone,             RK_FIELD(transform.imageRotationBackColor)},
    {"Transform",  "Do Image Resize",            K::kInt8,    "",     false, kAnyValue,                  kVocabNone,             RK_FIELD(transform.doImageResize)},
    {"Transform",  "Image Width",                K::kInt32,   "",     false, AtLeast(1),                 kVocabNone,             RK_FIELD(transform.imageWidth)},
    {"Transform",  "Image Width Unit",           K::kInt8,    "",     false, kAnyValue,                  kVocabSizeUnit,         RK_FIELD(transform.imageWidthUnit)},
    {"Transform",  "Image Height",               K::kInt32,   "",     false, AtLeast(1),                 kVocabNone,             RK_FIELD(transform.imageHeight)},
    {"Transform",  "Image Height Unit",          K::kInt8,    "",     false, kAnyValue,                  kVocabSizeUnit,         RK_FIELD(transform.imageHeightUnit)},
    {"Transform",  "Keep Aspect Ratio",          K::kInt8,    "",     false, kAnyValue,                  kVocabNone,             RK_FIELD(transform.keepAspectRatio)},
    {"Transform",  "Image Resize Type",          K::kInt8,    "",     false, kAnyValue,                  kVocabResizeType,       RK_FIELD(transform.imageResizeType)},
    {"Transform",  "Image Resize Algorithm",     K::kInt8,    "",     false, kAnyValue,                  kVocabResizeAlgorithm,  RK_FIELD(transform.imageResizeAlgorithm)},
    {"Transform",  "Do Image Flip Horizontal",   K::kInt8,    "",     false, kAnyValue,                  kVocabNone,             RK_FIELD(transform.doImageFlipHorizontal)},
    {"Transform",  "Do Image Flip Vertical",     K::kInt8,    "",     false, kAnyValue,                  kVocabNone,             RK_FIELD(transform.doImageFlipVertical)},

    {"Adjustment", "Do Image Color Correction",  K::kInt8,    "",     false, kAnyValue,                  kVocabNone,             RK_FIELD(adjustment.doImageColorCorrection)},
    {"Adjustment", "Image Brightness",           K::kInt32,   "",     false, Between(-100, 100),         kVocabNone,             RK_FIELD(adjustment.imageBrightness)},
    {"Adjustment", "Image Contrast",             K::kInt32,   "",     false, Between(-100, 100),         kVocabNone,             RK_FIELD(adjustment.imageContrast)},
    {"Adjustment", "Image Gamma",                K::kFloat32, "",     false, Between(0.01, 9.99),        kVocabNone,             RK_FIELD(adjustment.imageGamma)},
    {"Adjustment", "Image Invert",               K::kInt8,    "",     false, kAnyValue,                  kVocabNone,             RK_FIELD(adjustment.imageInvert)},
    {"Adjustment", "Do Image Greyscale",         K::kInt8,    "",     false, kAnyValue,                  kVocabNone,             RK_FIELD(adjustment.doImageGreyscale)},
    {"Adjustment", "Do Image Threshold",         K::kInt8,    "",     false, kAnyValue,                  kVocabNone,             RK_FIELD(adjustment.doImageThreshold)},
    {"Adjustment", "Image Threshold",            K::kInt32,   "",     false, Between(0, 255),            kVocabNone,             RK_FIELD(adjustment.imageThreshold)},
    {"Adjustment", "Do Image Dither",            K::kInt8,    "",     false, kAnyValue,                  kVocabNone,             RK_FIELD(adjustment.doImageDither)},
    {"Adjustment", "Image Dither Algorithm",     K::kInt8,    "",     false, kAnyValue,                  kVocabDither,           RK_FIELD(adjustment.imageDitherAlgorithm)},

    {"Frame",      "Do Frame",                   K::kInt8,    "",     false, kAnyValue,                  kVocabFrameType,        RK_FIELD(frame.doFrame)},
    {"Frame",      "Solid Left",                 K::kInt32,   "",     false, kAnyValue,                  kVocabNone,             RK_FIELD(frame.solidLeft)},
    {"Frame",      "Solid Right",                K::kInt32,   "",     false, kAnyValue,                  kVocabNone,             RK_FIELD(frame.solidRight)},
    {"Frame",      "Solid Top",                  K::kInt32,   "",     false, kAnyValue,                  kVocabNone,             RK_FIELD(frame.solidTop)},
    {"Frame",      "Solid Bottom",               K::kInt32,   "",     false, kAnyValue,                  kVocabNone,             RK_FIELD(frame.solidBottom)},
    {"Frame",      "Solid Left Color",           K::kText,    "",     true,  kAnyValue,                  kVocabNone,             RK_FIELD(frame.solidLeftColor)},
    {"Frame",      "Solid Right Color",          K::kText,    "",     true,  kAnyValue,                  kVocabNone,             RK_FIELD(frame.solidRightColor)},
    {"Frame",      "Solid Top Color",            K::kText,    "",     true,  kAnyValue,                  kVocabNone,             RK_FIELD(frame.solidTopColor)},
    {"Frame",      "Solid Bottom Color",         K::kText,    "",     true,  kAnyValue,                  kVocabNone,             RK_FIELD(frame.solidBottomColor)},
    {"Frame",      "Solid Opacity",              K::kInt32,   "",     false, Between(0, 255),            kVocabNone,             RK_FIELD(frame.solidOpacity)},

    {"Watermark",  "Do Watermark",               K::kInt8,    "",     false, kAnyValue,                  kVocabWatermarkType,    RK_FIELD(watermark.doWatermark)},
    {"Watermark",  "Text",                       K::kText,    "",     true,  kAnyValue,                  kVocabNone,             RK_FIELD(watermark.text)},
    {"Watermark",  "Fonts",                      K::kText,    "",     true,  kAnyValue,                  kVocabNone,             RK_FIELD(watermark.fonts)},
    {"Watermark",  "Font",                       K::kText,    "",     true,  kAnyValue,                  kVocabNone,             RK_FIELD(watermark.font)},
    {"Watermark",  "Font Size",                  K::kInt32,   "",     false, Between(1, 65535),          kVocabNone,             RK_FIELD(watermark.fontSize)},
    {"Watermark",  "Font Leading",               K::kInt32,   "",     false, kAnyValue,                  kVocabNone,             RK_FIELD(watermark.fontLeading)},
    {"Watermark",  "Font Colors",                K::kText,    "",     true,  kAnyValue,                  kVocabNone,             RK_FIELD(watermark.fontColors)},
    {"Watermark",  "Font Color",                 K::kText,    "",     true,  kAnyValue,                  kVocabNone,             RK_FIELD(watermark.fontColor)},
    {"Watermark",  "Font Style",                 K::kInt8,    "",     false, kAnyValue,                  kVocabFontStyle,        RK_FIELD(watermark.fontStyle)},
    {"Watermark",  "Font Effect",                K::kInt8,    "",     false, kAnyValue,                  kVocabFontEffect,       RK_FIELD(watermark.fontEffect)},
    {"Watermark",  "Text Antialiasing",          K::kInt8,    "",     false, kAnyValue,                  kVocabNone,             RK_FIELD(watermark.textAntialiasing)},
    {"Watermark",  "Text Alignment",             K::kInt8,    "",     false, kAnyValue,                  kVocabTextAlignment,    RK_FIELD(watermark.textAlignment)},
    {"Watermark",  "Text Padding",               K::kInt32,   "",     false, kAnyValue,                  kVocabNone,             RK_FIELD(watermark.textPadding)},
    {"Watermark",  "Text Opacity",               K::kInt32,   "",     false, Between(0, 255),            kVocabNone,             RK_FIELD(watermark.textOpacity)},
    {"Watermark",  "Back Colors",                K::kText,    "",     true,  kAnyValue,                  kVocabNone,             RK_FIELD(watermark.backColors)},
    {"Watermark",  "Back Color",                 K::kText,    "",     true,  kAnyValue,                  kVocabNone,             RK_FIELD(watermark.backColor)},
    {"Watermark",  "Back Opacity",               K::kInt32,   "",     false, Between(0, 255),            kVocabNone,             RK_FIELD(watermark.backOpacity)},
    {"Watermark",  "Text Boundary",              K::kInt8,    "",     false, kAnyValue,                  kVocabBoundary,         RK_FIELD(watermark.textBoundary)},
    {"Watermark",  "Text Position",              K::kInt8,    "",     false, kAnyValue,                  kVocabPosition,         RK_FIELD(watermark.textPosition)},
    {"Watermark",  "Text X Offset",              K::kInt32,   "",     false, kAnyValue,                  kVocabNone,             RK_FIELD(watermark.textXOffset)},
    {"Watermark",  "Text Y Offset",              K::kInt32,   "",     false, kAnyValue,                  kVocabNone,             RK_FIELD(watermark.textYOffset)},
    {"Watermark",  "Text Rotation",              K::kInt32,   "",     false, kAnyValue,                  kVocabNone,             RK_FIELD(watermark.textRotation)},
    {"Watermark",  "Text Size",                  K::kInt8,    "",     false, kAnyValue,                  kVocabSizeMode,         RK_FIELD(watermark.textSize)},
    {"Watermark",  "Text Scale",                 K::kInt32,   "",     false, kAnyValue,                  kVocabNone,             RK_FIELD(watermark.textScale)},
    {"Watermark",  "Image",                      K::kText,    "",     true,  kAnyValue,                  kVocabNone,             RK_FIELD(watermark.image)},
    {"Watermark",  "Image Greyscale",            K::kInt8,    "",     false, kAnyValue,                  kVocabNone,             RK_FIELD(watermark.imageGreyscale)},
    {"Watermark",  "Image Opacity",              K::kInt32,   "",     false, Between(0, 255),            kVocabNone,             RK_FIELD(watermark.imageOpacity)},
    {"Watermark",  "Image Boundary",             K::kInt8,    "",     false, kAnyValue,                  kVocabBoundary,         RK_FIELD(watermark.imageBoundary)},
    {"Watermark",  "Image Position",             K::kInt8,    "",     false, kAnyValue,                  kVocabPosition,         RK_FIELD(watermark.imagePosition)},
    {"Watermark",  "Image X Offset",             K::kInt32,   "",     false, kAnyValue,                  kVocabNone,             RK_FIELD(watermark.imageXOffset)},
    {"Watermark",  "Image Y Offset",             K::kInt32,   "",     false, kAnyValue,                  kVocabNone,             RK_FIELD(watermark.imageYOffset)},
    {"Watermark",  "Image Rotation",             K::kInt32,   "",     false, kAnyValue,                  kVocabNone,             RK_FIELD(watermark.imageRotation)},
    {"Watermark",  "Image Size",                 K::kInt8,    "",     false, kAnyValue,                  kVocabSizeMode,         RK_FIELD(watermark.imageSize)},
    {"Watermark",  "Image Scale",                K::kInt32,   "",     false, kAnyValue,                  kVocabNone,             RK_FIELD(watermark.imageScale)},

    {"Advanced",   "Filename Mask",              K::kText,    "",     true,  kAnyValue,                  kVocabNone,             RK_FIELD(advanced.filenameMask)},
    {"Advanced",   "File Timestamp",             K::kInt8,    "",     false, kAnyValue,                  kVocabFileTimestamp,    RK_FIELD(advanced.fileTimestamp)},
    {"Advanced",   "Custom Timestamp",           K::kDate,    "",     false, kAnyValue,                  kVocabNone,             RK_FIELD(advanced.customTimestamp)},
    {"Advanced",   "Out Folders History",        K::kInt8,    "",     false, kAnyValue,                  kVocabNone,             RK_FIELD(advanced.outFoldersHistory)},
    {"Advanced",   "Out Folders Number",         K::kInt8,    "",     false, kAnyValue,                  kVocabNone,             RK_FIELD(advanced.outFoldersNumber)},
    {"Advanced",   "Keep Subfolders",            K::kInt8,    "",     false, kAnyValue,                  kVocabNone,             RK_FIELD(advanced.keepSubfolders)},
    {"Advanced",   "Output Policy",              K::kInt8,    "",     false, Between(0, 2),              kVocabOutputPolicy,     RK_FIELD(advanced.outputPolicy)},
    {"Advanced",   "Conversion Jobs",            K::kInt32,   "",     false, kAnyValue,                  kVocabNone,             RK_FIELD(advanced.conversionJobs)},

    {"File",       "Recent Out Folders",         K::kText,    "",     false, kAnyValue,                  kVocabNone,             RK_FIELD(file.recentOutFolders)},
    {"File",       "Recent Files",               K::kText,    "",     false, kAnyValue,                  kVocabNone,             RK_FIELD(file.recentFiles)},

    {"Privacy",    "Clean Recent Files",         K::kInt8,    "",     false, kAnyValue,                  kVocabNone,             RK_FIELD(privacy.cleanRecentFiles)},
};
// clang-format on

#undef RK_FIELD

// The kind of every row agrees with the type of its field.
constexpr bool KindsMatchFields() {
  // Runs at compile time over every row; a single mismatch makes the static_assert below stop the
  // build.
  for (const SettingKey& row : kSettingKeys) {
    // The variant index each kind requires: text 0, int32 1, int8 2, date 4, and the remaining
    // float kind 3. "Update Date", a date row, must therefore hold its accessor in alternative 4.
    // Reordering the variant's alternatives means changing this mapping with it.
    const std::size_t want = row.kind == K::kText    ? 0
                             : row.kind == K::kInt32 ? 1
                             : row.kind == K::kInt8  ? 2
                             : row.kind == K::kDate  ? 4
                                                     : 3;
    // index() names the alternative the RK_FIELD lambda was converted into, so a lambda returning
    // a pointer to another type than the kind expects lands in another alternative and fails here.
    if (row.field.index() != want) return false;
  }
  return true;
}
// Because this holds, the typed accessors below can choose the variant alternative from the row's
// kind alone.
static_assert(KindsMatchFields(), "a setting's kind differs from the type of its field");

// The depth settings of the Output group are the rows of kOutputFormatKeys, in its order, each
// owned by its format and holding a depth list; no other row holds one.
constexpr bool DepthRowsFollowFormatList() {
  // next counts the depth rows seen so far; the n-th row that carries a value list must pair with
  // the n-th entry of kOutputFormatKeys.
  std::size_t next = 0;
  for (const SettingKey& row : kSettingKeys) {
    // Only rows whose range has a value list, the ones built with Depths, take part; every other
    // row is skipped.
    if (row.range.values == nullptr) continue;
    // A value-list row found after the format list is used up is a depth row with no format entry.
    if (next == std::size(kOutputFormatKeys)) return false;
    const OutputFormatKeys& format = kOutputFormatKeys[next++];
    // The row must sit in Output, use that format's depth key, be owned by that format's extension
    // and hold a 32-bit integer, which is what DepthSettingOf and RangeValues rely on.
    if (!SameText(row.group, "Output") || !SameText(row.key, format.depthKey) ||
        !SameText(row.owner, format.extension) || row.kind != K::kInt32) {
      return false;
    }
  }
  // Also fails when a format entry is left without a depth row, so the depth rows and the format
  // list have equal counts.
  return next == std::size(kOutputFormatKeys);
}
// Inserting a depth row out of the list's order, or adding a format without a depth row, stops the
// build here.
static_assert(DepthRowsFollowFormatList(), "the depth settings differ from the output formats");

// Every output option belongs to one of the output formats (or to none, like Output/Format).
constexpr bool OutputOwnersAreFormats() {
  for (const SettingKey& row : kSettingKeys) {
    // Rows outside Output, and Output rows with an empty owner such as Output/Format, are not
    // checked.
    if (!SameText(row.group, "Output") || SameText(row.owner, "")) continue;
    bool known = false;
    for (const OutputFormatKeys& format : kOutputFormatKeys) {
      // A linear search over the format list; known turns true on the first matching extension and
      // stays true.
      known = known || SameText(row.owner, format.extension);
    }
    // An owner naming no extension in kOutputFormatKeys stops the build.
    if (!known) return false;
  }
  return true;
}
static_assert(OutputOwnersAreFormats(), "an output option names an unknown format");

// Every option of an input family or output format names its row in the preferences window.
constexpr bool OwnedOptionsHaveLabels() {
  for (const SettingKey& row : kSettingKeys) {
    // Any row with a non-empty owner, input or output alike, must carry a label; rows with an
    // empty owner may leave it null.
    if (!SameText(row.owner, "") && row.label == nullptr) return false;
  }
  return true;
}
static_assert(OwnedOptionsHaveLabels(), "an input or output option has no window label");

template <typename T>
T& FieldOf(AppSettings& settings, const SettingKey& key) {
  // Calls the row's accessor on settings and dereferences the member pointer it returns. std::get
  // throws std::bad_variant_access when the field holds an accessor of another type, so callers
  // must choose T from the row's kind; KindsMatchFields makes that choice reliable.
  return *std::get<T* (*)(AppSettings&)>(key.field)(settings);
}

// Strips only the space character; tabs and other whitespace stay. "  ab " gives "ab", and a text
// made of spaces alone gives an empty view.
std::string_view TrimSpaces(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(' ');
  // A non-space character exists here, so last is at least first and the length last - first + 1
  // is at least 1.
  return text.substr(first, last - first + 1);
}

template <typename T>
T HeldToRange(int64_t value) {
  // Clamps the parsed 64-bit value into the range of T before narrowing, so the cast never wraps:
  // for int8_t, 300 becomes 127 and -300 becomes -128.
  return static_cast<T>(
      std::clamp<int64_t>(value, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

}  // namespace

// Rows come back in table order. PreferencesText writes a new group header whenever a row's group
// differs from the previous row's, so the rows of each group must stay together in the table or
// that group would be written twice.
std::span<const SettingKey> SettingKeys() { return kSettingKeys; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  // The four-iterator std::equal returns false when the lengths differ, so "Width" never matches
  // "Widths"; characters are compared after AsciiLower.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

// Lookup for names that come from outside the program, such as a file; returns the first matching
// row, or nullptr when none matches. Both parts are compared because keys repeat across groups, as
// Input/Format and Output/Format or the two "Image Rotation" rows show.
const SettingKey* FindSettingKey(std::string_view group, std::string_view key) {
  for (const SettingKey& row : kSettingKeys) {
    if (EqualsIgnoringCase(row.group, group) && EqualsIgnoringCase(row.key, key)) return &row;
  }
  return nullptr;
}

// Exact-case lookup for names written in the program's own code; it never hands back a missing row
// and aborts the process instead when no row has that name.
const SettingKey& SettingNamed(std::string_view group, std::string_view key) {
  for (const SettingKey& row : kSettingKeys) {
    if (row.group == group && row.key == key) return row;
  }
  std::abort();  // a misspelt name in the program itself
}

// Maps an output extension to its depth row by matching kOutputFormatKeys exactly, letter case
// included; an extension not in the list gives nullptr.
const SettingKey* DepthSettingOf(std::string_view extension) {
  for (const OutputFormatKeys& format : kOutputFormatKeys) {
    // SettingNamed aborts rather than returning, should a format's depth key have no row in the
    // table.
    if (extension == format.extension) return &SettingNamed("Output", format.depthKey);
  }
  return nullptr;
}

// Splits the row's comma-separated value list into integers: Depths("1,4,8") gives {1, 4, 8}. A
// row without a list gives an empty vector.
std::vector<int32_t> RangeValues(const SettingKey& key) {
  std::vector<int32_t> values;
  if (key.range.values == nullptr) return values;
  std::string_view list = key.range.values;
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    // When no comma remains, substr with npos takes the rest of the list, which is the last item.
    const std::string_view item = list.substr(0, comma);
    // Each item is read with LeadingInteger, so an item with no leading digits reads as 0; the
    // 64-bit result is narrowed to int32_t.
    values.push_back(static_cast<int32_t>(LeadingInteger(item)));
    if (comma == std::string_view::npos) break;
    // A trailing comma leaves the list empty here, ending the loop: "8," gives just {8}.
    list.remove_prefix(comma + 1);
  }
  return values;
}

// Checks the row's current field value against its range without changing it. Rows whose range is
// not checked, and text rows, always pass.
bool WithinRange(const AppSettings& settings, const SettingKey& key) {
  const SettingRange& range = key.range;
  if (!range.checked) return true;
  // The accessors take a mutable record; only reads happen through it here.
  AppSettings& record = const_cast<AppSettings&>(settings);
  if (key.kind == K::kFloat32) {
    // Float rows compare against low and high converted to float, so Image Gamma passes from 0.01
    // through 9.99 inclusive, as those bounds round to float.
    const float value = FloatSetting(record, key);
    return value >= static_cast<float>(range.low) && value <= static_cast<float>(range.high);
  }
  // The three integer kinds are widened into one int64_t so one comparison serves them all.
  int64_t value = 0;
  switch (key.kind) {
    case K::kInt32:
      value = Int32Setting(record, key);
      break;
    case K::kDate:
      value = DateSetting(record, key);
      break;
    case K::kInt8:
      value = Int8Setting(record, key);
      break;
    default:
      // Reached by text rows; float rows have already returned above.
      return true;  // text has no numeric range
  }
  if (range.values != nullptr) {
    const std::vector<int32_t> allowed = RangeValues(key);
    // For a value-list row, 0 always passes alongside the listed depths: with BMP BPP's list, 0
    // and 24 pass while 12 fails.
    return value == 0 || std::find(allowed.begin(), allowed.end(), value) != allowed.end();
  }
  // Otherwise the value must lie in low..high inclusive, compared as double; JPG Quality passes
  // from 1 through 100 and fails at 0 or 101.
  return static_cast<double>(value) >= range.low && static_cast<double>(value) <= range.high;
}

// Each accessor returns a reference into settings, valid as long as that record lives; the row
// must be of the matching kind, or FieldOf throws.
std::string& TextSetting(AppSettings& settings, const SettingKey& key) {
  return FieldOf<std::string>(settings, key);
}
int32_t& Int32Setting(AppSettings& settings, const SettingKey& key) {
  return FieldOf<int32_t>(settings, key);
}
int64_t& DateSetting(AppSettings& settings, const SettingKey& key) {
  return FieldOf<int64_t>(settings, key);
}
int8_t& Int8Setting(AppSettings& settings, const SettingKey& key) {
  return FieldOf<int8_t>(settings, key);
}
float& FloatSetting(AppSettings& settings, const SettingKey& key) {
  return FieldOf<float>(settings, key);
}

// Reads an optional sign followed by decimal digits and stops at the first other character: "12px"
// gives 12, "-7" gives -7, and "", "+" or "px" give 0. Leading whitespace is not skipped, so " 5"
// gives 0.
int64_t LeadingInteger(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  // Accumulate as a negative number so that the int64 minimum is reachable; saturate.
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const int digit = text[i] - '0';
    // Each step computes value * 10 - digit; the guard catches the step that would fall below kMin
    // and pins the value there, and it stays pinned for every further digit. "123" runs -1, -12,
    // -123.
    value = value < (kMin + digit) / 10 ? kMin : value * 10 - digit;
  }
  if (negative) return value;
  // A positive number that reached kMin is beyond the int64 maximum and saturates to it:
  // "9223372036854775808" gives 9223372036854775807, while "-9223372036854775808" gives the
  // minimum exactly.
  return value == kMin ? std::numeric_limits<int64_t>::max() : -value;
}

// Reads the longest leading number the general format allows, handling a single sign itself:
// "1.5x" gives 1.5, "-inf" gives negative infinity, and text with no number gives 0.
float LeadingFloat(std::string_view text) {
  // from_chars takes no leading '+'; it reads "inf", "infinity" and "nan" in any letter case.
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // A second sign, as in "+-1" or "--1", reads as 0 instead of reaching from_chars.
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) return 0.0f;
  float value = 0.0f;
  // On success from_chars stops at the first character that cannot continue the number, so
  // trailing text is ignored.
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    // Too large in magnitude: infinity; too small: zero.
    double wide = 0.0;
    // Reparsing as double tells too large from too small: "1e39" overflows float but fits a
    // double, so the result is infinity, and "1e-50" gives 0.
    std::from_chars(text.data(), text.data() + text.size(), wide);
    value = std::abs(wide) >= 1.0 ? std::numeric_limits<float>::infinity() : 0.0f;
  } else if (result.ec != std::errc{}) {
    // Any other failure, such as text with no digits, gives 0.
    value = 0.0f;
  }
  // The sign is applied last, so "-1e39" gives negative infinity and "-2.5" gives -2.5.
  return negative ? -value : value;
}

// Prints fixed notation with six decimals, so 1.5 becomes "1.500000". NaN and infinities get words
// LeadingFloat reads back: it strips the '+' of "+Infinity" and from_chars takes "Infinity" and
// "NaN" in any letter case.
std::string FloatText(float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Infinity" : "-Infinity";
  // The largest finite float has 39 integer digits; with a sign, a point and six decimals it needs
  // 47 characters, which fits.
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
  // result.ptr marks the end of the printed text; to_chars writes no terminator, so the length
  // comes from the pointers.
  return std::string(buffer, result.ptr);
}

// Renders a field as the text the preferences file holds; for integer and date rows
// SetSettingFromText reads that text back to the same value.
std::string SettingValueText(const AppSettings& settings, const SettingKey& key) {
  // The accessors take a mutable record; reading through them changes nothing.
  AppSettings& record = const_cast<AppSettings&>(settings);
  switch (key.kind) {
    case K::kText:
      return TextSetting(record, key);
    case K::kInt32:
      return std::to_string(Int32Setting(record, key));
    case K::kDate:
      return std::to_string(DateSetting(record, key));
    case K::kInt8:
      // The explicit widening to int makes the value print as a number.
      return std::to_string(static_cast<int>(Int8Setting(record, key)));
    case K::kFloat32:
      return FloatText(FloatSetting(record, key));
  }
  // Reached only by a kind outside the enumerators listed above; it gives empty text.
  return {};
}

// Stores the text read for a row into its field and never fails: unreadable numbers become 0 and
// numbers beyond an integer field's type are clamped. The range is not enforced here; WithinRange
// checks it separately.
void SetSettingFromText(AppSettings& settings, const SettingKey& key, std::string_view value) {
  switch (key.kind) {
    case K::kText:
      // Trimmed rows lose their outer spaces, so " Arial " is stored as "Arial"; other text rows
      // keep the value exactly as read.
      TextSetting(settings, key) = std::string(key.trimmed ? TrimSpaces(value) : value);
      break;
    case K::kInt32:
      // Clamped into 32 bits: "5000000000" is stored as 2147483647.
      Int32Setting(settings, key) = HeldToRange<int32_t>(LeadingInteger(value));
      break;
    case K::kDate:
      // Dates keep the full 64-bit result, since the field is as wide as what LeadingInteger
      // returns.
      DateSetting(settings, key) = LeadingInteger(value);
      break;
    case K::kInt8:
      Int8Setting(settings, key) = HeldToRange<int8_t>(LeadingInteger(value));
      break;
    case K::kFloat32:
      // Float rows accept the words LeadingFloat reads, so "NaN" or "+Infinity" written by
      // FloatText are restored as such.
      FloatSetting(settings, key) = LeadingFloat(value);
      break;
  }
}

}  // namespace rk
