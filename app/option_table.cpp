/*
 * Maps the advanced options of the command line and of profiles onto fields of the AppSettings
 * record. Each row of kOptions gives an option's upper-case name and how its value is read. It
 * also gives an accessor to the field the option sets, the number a flag stores, an optional
 * switch field with the number written to it, and where the option is recognised.
 * FindAdvancedOption picks a row for a name and place, and ApplyOption parses a value into a
 * settings record. OptionSetting ties a row to its SettingKey by comparing field addresses inside
 * one scratch record, and CommandLineOptionFor and OptionVocabulary build on that lookup.
 */
#include "app/option_table.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <optional>
#include <variant>

#include "app/value_readers.h"
#include "base/text_case.h"
#include "settings/settings_keys.h"
#include "settings/vocabularies.h"

namespace rk {
namespace {

// A captureless accessor of one field of the settings record.
#define RK_SLOT(field) [](AppSettings& s) -> SettingSlot { return &s.field; }

// Fills the switch column of rows that set no second field, and the value column of --PROFILE,
// which has no field of its own; ApplyOption and OptionSetting test these columns against null
// before calling them.
constexpr SlotOf kNoSlot = nullptr;

using enum ValueKind;
using enum OptionPlace;

// clang-format off
constexpr AdvancedOption kOptions[] = {
    // name                       kind       value setting                              flag  fixed switch                                  =  recognised
    {"--DDS-LOAD-AS",             kWord,     RK_SLOT(input.ddsLoadAs),                   0, kNoSlot,                                       0, kEverywhere},
    {"--GIF-FRAME-LOADING",       kWord,     RK_SLOT(input.gifFrameLoading),             0, kNoSlot,                                       0, kEverywhere},
    {"--ICO-FRAME-LOADING",       kWord,     RK_SLOT(input.icoFrameLoading),             0, kNoSlot,                                       0, kEverywhere},
    {"--PSD-COLOR-MODE",          kWord,     RK_SLOT(input.psdColorMode),                0, kNoSlot,                                       0, kEverywhere},
    {"--RAW-LOAD-AS",             kWord,     RK_SLOT(input.rawLoadAs),                   0, kNoSlot,                                       0, kEverywhere},
    {"--RAW-HEADER-SIZE",         kInteger,  RK_SLOT(input.rawHeaderSize),               0, kNoSlot,                                       0, kEverywhere},
    {"--RAW-WIDTH",               kInteger,  RK_SLOT(input.rawImageWidth),               0, kNoSlot,                                       0, kEverywhere},
    {"--RAW-HEIGHT",              kInteger,  RK_SLOT(input.rawImageHeight),              0, kNoSlot,                                       0, kEverywhere},
    {"--RAW-TONE-MAPPING",        kWord,     RK_SLOT(input.rawToneMapping),              0, kNoSlot,                                       0, kEverywhere},
    {"--TIFF-FRAME-LOADING",      kWord,     RK_SLOT(input.tiffFrameLoading),            0, kNoSlot,                                       0, kEverywhere},
    {"--BMP-BPP",                 kInteger,  RK_SLOT(output.bmpBpp),                     0, kNoSlot,                                       0, kEverywhere},
    {"--BMP-COMPRESSION",         kWord,     RK_SLOT(output.bmpCompression),             0, kNoSlot,                                       0, kEverywhere},
    {"--BMP-COLOR-TABLE",         kWord,     RK_SLOT(output.bmpColorTable),              0, kNoSlot,                                       0, kEverywhere},
    {"--DDS-BPP",                 kInteger,  RK_SLOT(output.ddsBpp),                     0, kNoSlot,                                       0, kEverywhere},
    {"--EXR-BPP",                 kInteger,  RK_SLOT(output.exrBpp),                     0, kNoSlot,                                       0, kEverywhere},
    {"--EXR-COMPRESSION",         kWord,     RK_SLOT(output.exrCompression),             0, kNoSlot,                                       0, kEverywhere},
    {"--GIF-BPP",                 kInteger,  RK_SLOT(output.gifBpp),                     0, kNoSlot,                                       0, kEverywhere},
    {"--HDR-BPP",                 kInteger,  RK_SLOT(output.hdrBpp),                     0, kNoSlot,                                       0, kEverywhere},
    {"--ICO-BPP",                 kInteger,  RK_SLOT(output.icoBpp),                     0, kNoSlot,                                       0, kEverywhere},
    {"--J2K-BPP",                 kInteger,  RK_SLOT(output.j2kBpp),                     0, kNoSlot,                                       0, kEverywhere},
    {"--JNG-BPP",                 kInteger,  RK_SLOT(output.jngBpp),                     0, kNoSlot,                                       0, kEverywhere},
    {"--JP2-BPP",                 kInteger,  RK_SLOT(output.jp2Bpp),                     0, kNoSlot,                                       0, kEverywhere},
    {"--JPG-BPP",                 kInteger,  RK_SLOT(output.jpgBpp),                     0, kNoSlot,                                       0, kEverywhere},
    {"--JPG-QUALITY",             kInteger,  RK_SLOT(output.jpgQuality),                 0, kNoSlot,                                       0, kEverywhere},
    {"--JPG-CHROMA",              kWord,     RK_SLOT(output.jpgChroma),                  0, kNoSlot,                                       0, kEverywhere},
    {"--JPG-SAVE-AS",             kWord,     RK_SLOT(output.jpgSaveAs),                  0, kNoSlot,                                       0, kEverywhere},
    {"--JXR-BPP",                 kInteger,  RK_SLOT(output.jxrBpp),                     0, kNoSlot,                                       0, kEverywhere},
    {"--PBM-BPP",                 kInteger,  RK_SLOT(output.pbmBpp),                     0, kNoSlot,                                       0, kEverywhere},
    {"--PCX-BPP",                 kInteger,  RK_SLOT(output.pcxBpp),                     0, kNoSlot,                                       0, kEverywhere},
    {"--PFM-BPP",                 kInteger,  RK_SLOT(output.pfmBpp),                     0, kNoSlot,                                       0, kEverywhere},
    {"--PGM-BPP",                 kInteger,  RK_SLOT(output.pgmBpp),                     0, kNoSlot,                                       0, kEverywhere},
    {"--PNG-BPP",                 kInteger,  RK_SLOT(output.pngBpp),                     0, kNoSlot,                                       0, kEverywhere},
    {"--PNG-COMPRESSION",         kWord,     RK_SLOT(output.pngCompression),             0, kNoSlot,                                       0, kEverywhere},
    {"--PNG-INTERLACED",          kFlag,     RK_SLOT(output.pngInterlaced),              1, kNoSlot,                                       0, kEverywhere},
    {"--PPM-BPP",                 kInteger,  RK_SLOT(output.ppmBpp),                     0, kNoSlot,                                       0, kEverywhere},
    {"--PSD-BPP",                 kInteger,  RK_SLOT(output.psdBpp),                     0, kNoSlot,                                       0, kEverywhere},
    {"--TGA-BPP",                 kInteger,  RK_SLOT(output.tgaBpp),                     0, kNoSlot,                                       0, kEverywhere},
    {"--TGA-COMPRESSION",         kWord,     RK_SLOT(output.tgaCompression),             0, kNoSlot,                                       0, kEverywhere},
    {"--TIFF-BPP",                kInteger,  RK_SLOT(output.tiffBpp),                    0, kNoSlot,                                       0, kEverywhere},
    {"--TIFF-COMPRESSION",        kWord,     RK_SLOT(output.tiffCompression),            0, kNoSlot,                                       0, kEverywhere},
    {"--TIFF-COLOR-MODE",         kWord,     RK_SLOT(output.tiffColorMode),              0, kNoSlot,                                       0, kEverywhere},
    {"--WBMP-BPP",                kInteger,  RK_SLOT(output.wbmpBpp),                    0, kNoSlot,                                       0, kEverywhere},
    {"--WEBP-BPP",                kInteger,  RK_SLOT(output.webpBpp),                    0, kNoSlot,                                       0, kEverywhere},
    {"--WEBP-QUALITY",            kInteger,  RK_SLOT(output.webpQuality),                0, kNoSlot,                                       0, kEverywhere},
    {"--XPM-BPP",                 kInteger,  RK_SLOT(output.xpmBpp),                     0, kNoSlot,                                       0, kEverywhere},
    {"--ROTATION-TYPE",           kWord,     RK_SLOT(transform.imageRotationType),       0, kNoSlot,                                       0, kEverywhere},
    {"--ROTATION",                kInteger,  RK_SLOT(transform.imageRotation),           0, RK_SLOT(transform.doImageRotation),            1, kEverywhere},
    {"--ROTATION-BACK-COLOR",     kText,     RK_SLOT(transform.imageRotationBackColor),  0, kNoSlot,                                       0, kEverywhere},
    {"--WIDTH",                   kInteger,  RK_SLOT(transform.imageWidth),              0, RK_SLOT(transform.doImageResize),              1, kEverywhere},
    {"--WIDTH-UNIT",              kWord,     RK_SLOT(transform.imageWidthUnit),          0, kNoSlot,                                       0, kEverywhere},
    {"--HEIGHT",                  kInteger,  RK_SLOT(transform.imageHeight),             0, RK_SLOT(transform.doImageResize),              1, kEverywhere},
    {"--HEIGHT-UNIT",             kWord,     RK_SLOT(transform.imageHeightUnit),         0, kNoSlot,                                       0, kEverywhere},
    {"--KEEP-ASPECT-RATIO",       kFlag,     RK_SLOT(transform.keepAspectRatio),         1, kNoSlot,                                       0, kEverywhere},
    {"--RESIZE-TYPE",             kWord,     RK_SLOT(transform.imageResizeType),         0, kNoSlot,                                       0, kEverywhere},
    {"--RESIZE-ALGORITHM",        kWord,     RK_SLOT(transform.imageResizeAlgorithm),    0, kNoSlot,                                       0, kEverywhere},
    {"--FLIP-HORIZONTAL",         kFlag,     RK_SLOT(transform.doImageFlipHorizontal),   1, kNoSlot,                                       0, kEverywhere},
    {"--FLIP-VERTICAL",           kFlag,     RK_SLOT(transform.doImageFlipVertical),     1, kNoSlot,                                       0, kEverywhere},
    {"--BRIGHTNESS",              kInteger,  RK_SLOT(adjustment.imageBrightness),        0, RK_SLOT(adjustment.doImageColorCorrection),    1, kEverywhere},
    {"--CONTRAST",                kInteger,  RK_SLOT(adjustment.imageContrast),          0, RK_SLOT(adjustment.doImageColorCorrection),    1, kEverywhere},
    {"--GAMMA",                   kDecimal,  RK_SLOT(adjustment.imageGamma),             0, RK_SLOT(adjustment.doImageColorCorrection),    1, kEverywhere},
    {"--INVERT",                  kFlag,     RK_SLOT(adjustment.imageInvert),            1, RK_SLOT(adjustment.doImageColorCorrection),    1, kEverywhere},
    {"--GREYSCALE",               kFlag,     RK_SLOT(adjustment.doImageGreyscale),       1, kNoSlot,                                       0, kEverywhere},
    {"--THRESHOLD",               kInteger,  RK_SLOT(adjustment.imageThreshold),         0, RK_SLOT(adjustment.doImageThreshold),          1, kEverywhere},
    {"--DITHER",                  kWord,     RK_SLOT(adjustment.imageDitherAlgorithm),   0, RK_SLOT(adjustment.doImageDither),             1, kEverywhere},
    {"--FR-SOLID-LEFT",           kInteger,  RK_SLOT(frame.solidLeft),                   0, RK_SLOT(frame.doFrame),                        1, kEverywhere},
    {"--FR-SOLID-RIGHT",          kInteger,  RK_SLOT(frame.solidRight),                  0, RK_SLOT(frame.doFrame),                        1, kEverywhere},
    {"--FR-SOLID-TOP",            kInteger,  RK_SLOT(frame.solidTop),                    0, RK_SLOT(frame.doFrame),                        1, kEverywhere},
    {"--FR-SOLID-BOTTOM",         kInteger,  RK_SLOT(frame.solidBottom),                 0, RK_SLOT(frame.doFrame),                        1, kEverywhere},
    {"--FR-SOLID-LEFT-COLOR",     kText,     RK_SLOT(frame.solidLeftColor),              0, kNoSlot,                                       0, kEverywhere},
    {"--FR-SOLID-RIGHT-COLOR",    kText,     RK_SLOT(frame.solidRightColor),             0, kNoSlot,                                       0, kEverywhere},
    {"--FR-SOLID-TOP-COLOR",      kText,     RK_SLOT(frame.solidTopColor),               0, kNoSlot,                                       0, kEverywhere},
    {"--FR-SOLID-BOTTOM-COLOR",   kText,     RK_SLOT(frame.solidBottomColor),            0, kNoSlot,                                       0, kEverywhere},
    {"--FR-SOLID-OPACITY",        kInteger,  RK_SLOT(frame.solidOpacity),                0, kNoSlot,                                       0, kCommandLineOnly},
    // A profile names the frame opacity with this key instead.
    {"--WM-SOLID-OPACITY",        kInteger,  RK_SLOT(frame.solidOpacity),                0, kNoSlot,                                       0, kProfileOnly},
    {"--WM-TEXT",                 kText,     RK_SLOT(watermark.text),                    0, RK_SLOT(watermark.doWatermark),                1, kEverywhere},
    {"--WM-FONT",                 kText,     RK_SLOT(watermark.font),                    0, kNoSlot,                                       0, kEverywhere},
    {"--WM-FONT-SIZE",            kInteger,  RK_SLOT(watermark.fontSize),                0, kNoSlot,                                       0, kEverywhere},
    {"--WM-FONT-LEADING",         kInteger,  RK_SLOT(watermark.fontLeading),             0, kNoSlot,                                       0, kEverywhere},
    {"--WM-FONT-COLOR",           kText,     RK_SLOT(watermark.fontColor),               0, kNoSlot,                                       0, kEverywhere},
    {"--WM-FONT-STYLE",           kWord,     RK_SLOT(watermark.fontStyle),               0, kNoSlot,                                       0, kEverywhere},
    {"--WM-FONT-EFFECT",          kWord,     RK_SLOT(watermark.fontEffect),              0, kNoSlot,                                       0, kEverywhere},
    {"--WM-TEXT-ANTIALIASING",    kFlag,     RK_SLOT(watermark.textAntialiasing),        1, kNoSlot,                                       0, kEverywhere},
    {"--WM-TEXT-ALIGNMENT",       kWord,     RK_SLOT(watermark.textAlignment),           0, kNoSlot,                                       0, kEverywhere},
    {"--WM-TEXT-PADDING",         kInteger,  RK_SLOT(watermark.textPadding),             0, kNoSlot,                                       0, kEverywhere},
    {"--WM-TEXT-OPACITY",         kInteger,  RK_SLOT(watermark.textOpacity),             0, kNoSlot,                                       0, kEverywhere},
    {"--WM-BACK-COLOR",           kText,     RK_SLOT(watermark.backColor),               0, kNoSlot,                                       0, kEverywhere},
    {"--WM-BACK-OPACITY",         kInteger,  RK_SLOT(watermark.backOpacity),             0, kNoSlot,                                       0, kEverywhere},
    {"--WM-TEXT-BOUNDARY",        kWord,     RK_SLOT(watermark.textBoundary),            0, kNoSlot,                                       0, kEverywhere},
    {"--WM-TEXT-POSITION",        kWord,     RK_SLOT(watermark.textPosition),            0, kNoSlot,                                       0, kEverywhere},
    {"--WM-TEXT-X-OFFSET",        kInteger,  RK_SLOT(watermark.textXOffset),             0, kNoSlot,                                       0, kEverywhere},
    {"--WM-TEXT-Y-OFFSET",        kInteger,  RK_SLOT(watermark.textYOffset),             0, kNoSlot,                                       0, kEverywhere},
    {"--WM-TEXT-ROTATION",        kInteger,  RK_SLOT(watermark.textRotation),            0, kNoSlot,                                       0, kEverywhere},
    {"--WM-TEXT-SIZE",            kWord,     RK_SLOT(watermark.textSize),                0, kNoSlot,                                       0, kEverywhere},
    {"--WM-IMAGE",                kText,     RK_SLOT(watermark.image),                   0, RK_SLOT(watermark.doWatermark),                2, kEverywhere},
    {"--WM-IMAGE-GREYSCALE",      kFlag,     RK_SLOT(watermark.imageGreyscale),          1, kNoSlot,                                       0, kEverywhere},
    {"--WM-IMAGE-OPACITY",        kInteger,  RK_SLOT(watermark.imageOpacity),            0, kNoSlot,                                       0, kEverywhere},
    {"--WM-IMAGE-BOUNDARY",       kWord,     RK_SLOT(watermark.imageBoundary),           0, kNoSlot,                                       0, kEverywhere},
    {"--WM-IMAGE-POSITION",       kWord,     RK_SLOT(watermark.imagePosition),           0, kNoSlot,                                       0, kEverywhere},
    {"--WM-IMAGE-X-OFFSET",       kInteger,  RK_SLOT(watermark.imageXOffset),            0, kNoSlot,                                       0, kEverywhere},
    {"--WM-IMAGE-Y-OFFSET",       kInteger,  RK_SLOT(watermark.imageYOffset),            0, kNoSlot,                                       0, kEverywhere},
    {"--WM-IMAGE-ROTATION",       kInteger,  RK_SLOT(watermark.imageRotation),           0, kNoSlot,                                       0, kEverywhere},
    {"--WM-IMAGE-SIZE",           kWord,     RK_SLOT(watermark.imageSize),               0, kNoSlot,                                       0, kEverywhere},
    {"--FILENAME-MASK",           kText,     RK_SLOT(advanced.filenameMask),             0, kNoSlot,                                       0, kEverywhere},
    {"--FILE-TIMESTAMP",          kWord,     RK_SLOT(advanced.fileTimestamp),            0, kNoSlot,                                       0, kEverywhere},
    {"--FILE-TIMESTAMP-CUSTOM",   kInteger,  RK_SLOT(advanced.customTimestamp),          0, kNoSlot,                                       0, kEverywhere},
    {"--NO-SUBFOLDERS",           kFlag,     RK_SLOT(advanced.keepSubfolders),           0, kNoSlot,                                       0, kEverywhere},
    {"--OUTPUT-POLICY",           kWord,     RK_SLOT(advanced.outputPolicy),             0, kNoSlot,                                       0, kEverywhere},
    {"--SKIP-EXISTING",           kFlag,     RK_SLOT(advanced.outputPolicy),             1, kNoSlot,                                       0, kEverywhere},
    {"--SKIP-UP-TO-DATE",         kFlag,     RK_SLOT(advanced.outputPolicy),             2, kNoSlot,                                       0, kEverywhere},
    // A profile cannot name another profile.
    {"--PROFILE",                 kProfile,  kNoSlot,                                    0, kNoSlot,                                       0, kCommandLineOnly},
};
// clang-format on

#undef RK_SLOT

// Writes only through a text pointer; a slot of another kind is left as it is.
void StoreText(const SettingSlot& slot, const std::string& text) {
  if (slot.text) *slot.text = text;
}

// Writes only when the slot has a decimal pointer; integer values reach decimal fields through
// StoreNumber instead.
void StoreDecimal(const SettingSlot& slot, float number) {
  if (slot.decimal) *slot.decimal = number;
}

// Vocabularies of our own whose unknown words are refused by the setting's range check instead
// of reading as the first word: a misspelt output policy must not replace every output.
constexpr int kStrictVocabularies[] = {kVocabOutputPolicy};
// Stored through StoreNumber, so a wide field holds -1 and a narrow one holds -1 as int8_t;
// ApplyOption still returns true for it.
constexpr int32_t kUnknownWord = -1;

// Vocabularies outside kStrictVocabularies always pass, leaving ValueCode to settle their words.
// For a strict one, the value is trimmed of spaces and tabs at both ends and lower-cased, then
// matched exactly against the vocabulary's words, so a value such as " Skip" with a trailing tab
// is compared as "skip".
bool KnowsWord(int vocabulary, const std::string& value) {
  if (std::find(std::begin(kStrictVocabularies), std::end(kStrictVocabularies), vocabulary) ==
      std::end(kStrictVocabularies)) {
    return true;
  }
  const size_t first = value.find_first_not_of(" \t");
  const size_t last = value.find_last_not_of(" \t");
  // An all-blank value gives npos for both ends and is compared as an empty word. Otherwise last -
  // first + 1 is the trimmed length; for example, ends at 2 and 6 give 5 characters.
  const std::string word =
      first == std::string::npos ? "" : ToLower(value.substr(first, last - first + 1));
  for (const VocabularyEntry& entry : VocabularyWords(vocabulary)) {
    if (entry.word == word) return true;
  }
  return false;
}

}  // namespace

// The whole table in its declared order, the same order that CommandLineOptionFor and
// FindAdvancedOption walk.
std::span<const AdvancedOption> AdvancedOptions() { return kOptions; }

// Null for --PROFILE, the only row without a value accessor. Otherwise the row's accessor is run
// on a scratch record, and the SettingKey whose own accessor yields the same field address in that
// record is returned, or null when no key reaches that field. Every call walks the keys from the
// start.
const SettingKey* OptionSetting(const AdvancedOption& option) {
  if (option.value == nullptr) return nullptr;
  // Both accessors point into the same scratch record; equal addresses mean the same field.
  static AppSettings scratch;
  const SettingSlot slot = option.value(scratch);
  // The first non-null pointer in this order is taken as the field's address, the same order in
  // which StoreNumber and SlotNumber test the numeric pointers.
  const void* target = slot.wide      ? static_cast<const void*>(slot.wide)
                       : slot.narrow  ? static_cast<const void*>(slot.narrow)
                       : slot.decimal ? static_cast<const void*>(slot.decimal)
                       : slot.date    ? static_cast<const void*>(slot.date)
                                      : static_cast<const void*>(slot.text);
  for (const SettingKey& key : SettingKeys()) {
    // key.field is a variant of accessors for fields of different types; visit runs whichever one
    // it holds and converts the result to const void* for the comparison.
    const void* field =
        std::visit([](auto accessor) -> const void* { return accessor(scratch); }, key.field);
    // Pointer equality is the only test, so the first key in SettingKeys order that reaches the
    // field is the one returned.
    if (field == target) return &key;
  }
  return nullptr;
}

// Returns the first row, in table order, that a command line may use and whose value field is the
// key's. Rows sharing a field resolve to the earliest: the field advanced.outputPolicy gives
// --OUTPUT-POLICY rather than --SKIP-EXISTING. The field frame.solidOpacity gives
// --FR-SOLID-OPACITY, since --WM-SOLID-OPACITY is profile-only. Each step calls OptionSetting, so
// one lookup scans the keys once per row tried.
const AdvancedOption* CommandLineOptionFor(const SettingKey& key) {
  for (const AdvancedOption& option : kOptions) {
    if (option.place != kProfileOnly && OptionSetting(option) == &key) return &option;
  }
  return nullptr;
}

// kVocabNone when the row has no SettingKey, which includes --PROFILE.
int OptionVocabulary(const AdvancedOption& option) {
  const SettingKey* key = OptionSetting(option);
  return key != nullptr ? key->words : kVocabNone;
}

// Compares case-sensitively with the upper-case table names, so callers must pass the name already
// upper-cased. A row marked kEverywhere matches any place, while a restricted row matches only its
// own. So --WM-SOLID-OPACITY looked up as kCommandLineOnly yields null, and the search goes on
// past a restricted row in case a later row of the same name fits.
const AdvancedOption* FindAdvancedOption(std::string_view upperName, OptionPlace where) {
  for (const AdvancedOption& option : kOptions) {
    if (upperName != option.name) continue;
    if (option.place == kEverywhere || option.place == where) return &option;
  }
  return nullptr;
}

// Writes the number through every numeric pointer the slot has and ignores text. A narrow field
// keeps only the low byte, since the C++20 conversion to int8_t wraps: 300 is stored as 44 and 200
// as -56.
void StoreNumber(const SettingSlot& slot, int32_t number) {
  if (slot.wide) *slot.wide = number;
  if (slot.narrow) *slot.narrow = static_cast<int8_t>(number);
  if (slot.decimal) *slot.decimal = static_cast<float>(number);
  if (slot.date) *slot.date = number;
}

// Reads back only wide and narrow fields, preferring wide; decimal, date and text slots read as 0.
int32_t SlotNumber(const SettingSlot& slot) {
  if (slot.wide) return *slot.wide;
  if (slot.narrow) return *slot.narrow;
  return 0;
}

// Runs the row's accessor on the caller's record; --PROFILE gets an empty slot, so every store
// below does nothing for it. Returns false only when ReadInteger or ReadIntegerWithin yields
// nothing, and then neither the field nor the switch is touched. Every other kind is accepted
// here; any range check of the stored value lies outside this function.
bool ApplyOption(const AdvancedOption& option, const std::string& value, AppSettings& settings) {
  const SettingSlot slot = option.value ? option.value(settings) : SettingSlot{};
  switch (option.kind) {
    case kInteger: {
      // Date fields are read as 64-bit times from the smallest int32_t value up to kLatestDate
      // instead of going through ReadInteger, whose result is only 32 bits.
      if (slot.date) {
        // Times reach to the end of year 9999, like the dates a file system keeps.
        const std::optional<int64_t> time =
            ReadIntegerWithin(value, std::numeric_limits<int32_t>::min(), kLatestDate);
        // Stores the full time read, bypassing the 32-bit parameter of StoreNumber.
        if (!time) return false;
        *slot.date = *time;
        break;
      }
      // A number reaching a narrow field is cut to a byte by StoreNumber, not refused here.
      const std::optional<int32_t> number = ReadInteger(value);
      if (!number) return false;
      StoreNumber(slot, *number);
      break;
    }
    case kDecimal:
      // ReadDecimal gives a float with no failure case, so a decimal value such as --GAMMA is
      // stored whatever it reads as.
      StoreDecimal(slot, ReadDecimal(value));
      break;
    case kWord:
      // A word unknown to a strict vocabulary is stored as kUnknownWord; every other value goes to
      // ValueCode for its code. The vocabulary lookup runs once for the check and again for the
      // code.
      StoreNumber(slot, KnowsWord(OptionVocabulary(option), value)
                            ? ValueCode(OptionVocabulary(option), value)
                            : kUnknownWord);
      break;
    case kText:
      StoreText(slot, value);
      break;
    case kFlag:
      // A flag ignores its value text and stores its fixed number. --NO-SUBFOLDERS stores 0 into
      // keepSubfolders. --SKIP-EXISTING and --SKIP-UP-TO-DATE store 1 and 2 into the field
      // --OUTPUT-POLICY sets, so whichever of the three is applied last wins.
      StoreNumber(slot, option.flagValue);
      break;
    case kProfile:
      // --PROFILE stores nothing here and always succeeds.
      break;
  }
  // Runs only after the value was accepted: --WIDTH=640 sets imageWidth to 640 and doImageResize
  // to 1. --WM-TEXT and --WM-IMAGE set doWatermark to 1 and 2, so the later applied of the two
  // decides it.
  if (option.switchSetting) StoreNumber(option.switchSetting(settings), option.switchValue);
  return true;
}

// Drops the leading two characters and turns the name into lower case, keeping hyphens:
// --JPG-QUALITY gives "Invalid jpg-quality value".
std::string InvalidValueText(const AdvancedOption& option) {
  std::string name = std::string(option.name).substr(2);
  // Only 'A' to 'Z' change; digits stay, as --J2K-BPP gives "Invalid j2k-bpp value".
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return "Invalid " + name + " value";
}

}  // namespace rk
