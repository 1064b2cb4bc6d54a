/*
 * Maps the words that name the values of choice settings to their numeric codes and back, using
 * one table whose rows are tagged by vocabulary. ValueCode strips spaces from a typed word,
 * upper-cases it and returns the first matching code. ValueWord and VocabularyWords look up the
 * other way and hand back lower-case words. Compression words depend on the output format, so for
 * kVocabCompression both reverse lookups also require that the row's format list names the
 * extension. Each lookup scans the whole table in order, so the first matching row wins and lists
 * come out in table order.
 */
#include "settings/vocabularies.h"

#include "base/text_case.h"

namespace rk {
namespace {

// One word of one vocabulary and the code a setting stores for it.
struct VocabularyWord {
  // Matched exactly against the vocabulary argument of the lookups below; rows of different
  // vocabularies may share words such as "NONE" or "AUTO".
  int vocabulary;
  const char* word;  // upper case, as typed on the command line
  // Unique within a vocabulary except for compression, where it is unique only per format: 1 is
  // RLE for bmp and tga, ZIP for exr, ZLIB1 for png and CCITTFAX3 for tiff.
  int32_t code;
  // Read only for kVocabCompression rows; the other vocabularies leave it empty and the lookups
  // never consult it for them.
  const char* formats;  // compression words: the output formats whose list holds the word
};

// clang-format off
constexpr VocabularyWord kWords[] = {
    {kVocabDdsLoadMode,     "AUTO",            0, ""},
    {kVocabDdsLoadMode,     "BGRA",            1, ""},
    {kVocabDdsLoadMode,     "RGBA",            2, ""},
    {kVocabRawLoadMode,     "AUTO",            0, ""},
    {kVocabRawLoadMode,     "8",               1, ""},
    {kVocabRawLoadMode,     "16",              2, ""},
    {kVocabRawLoadMode,     "24",              3, ""},
    {kVocabRawLoadMode,     "48HS",            4, ""},
    {kVocabRawLoadMode,     "48",              5, ""},
    {kVocabFrameLoading,    "ALL",             0, ""},
    {kVocabFrameLoading,    "FIRST",           1, ""},
    {kVocabFrameLoading,    "MIDDLE",          2, ""},
    {kVocabFrameLoading,    "LAST",            3, ""},
    {kVocabFrameLoading,    "RANDOM",          4, ""},
    {kVocabToneMapping,     "NONE",            0, ""},
    {kVocabToneMapping,     "LINEAR",          1, ""},
    {kVocabToneMapping,     "AL",              2, ""},
    {kVocabToneMapping,     "DRR",             3, ""},
    {kVocabToneMapping,     "GD",              4, ""},
    {kVocabCompression,     "NONE",            0, "bmp tga exr png tiff"},
    {kVocabCompression,     "RLE",             1, "bmp tga"},
    {kVocabCompression,     "ZIP",             1, "exr"},
    {kVocabCompression,     "PIZ",             2, "exr"},
    {kVocabCompression,     "PXR24",           3, "exr"},
    {kVocabCompression,     "B44",             4, "exr"},
    {kVocabCompression,     "ZLIB1",           1, "png"},
    {kVocabCompression,     "ZLIB6",           2, "png"},
    {kVocabCompression,     "ZLIB9",           3, "png"},
    {kVocabCompression,     "CCITTFAX3",       1, "tiff"},
    {kVocabCompression,     "CCITTFAX4",       2, "tiff"},
    {kVocabCompression,     "PACKBITS",        3, "tiff"},
    {kVocabCompression,     "DEFLATE",         4, "tiff"},
    {kVocabCompression,     "ADOBEDEFLATE",    5, "tiff"},
    {kVocabCompression,     "LZW",             6, "tiff"},
    {kVocabCompression,     "JPEG",            7, "tiff"},
    {kVocabCompression,     "LOGLUV",          8, "tiff"},
    {kVocabColourTable,     "AUTO",            0, ""},
    {kVocabColourTable,     "EXACT",           1, ""},
    {kVocabColourMode,      "RGB",             0, ""},
    {kVocabColourMode,      "CMYK",            1, ""},
    {kVocabColourMode,      "LAB",             2, ""},
    {kVocabChroma,          "NONE",            0, ""},
    {kVocabChroma,          "LOW",             1, ""},
    {kVocabChroma,          "MEDIUM",          2, ""},
    {kVocabChroma,          "HIGH",            3, ""},
    {kVocabJpegSaveMode,    "STANDARD",        0, ""},
    {kVocabJpegSaveMode,    "SIMPLE",          1, ""},
    {kVocabJpegSaveMode,    "OPTIMIZED",       2, ""},
    {kVocabJpegSaveMode,    "PROGRESSIVE",     3, ""},
    {kVocabRotationType,    "SIMPLE",          0, ""},
    {kVocabRotationType,    "ADVANCED",        1, ""},
    {kVocabSizeUnit,        "PIXELS",          0, ""},
    {kVocabSizeUnit,        "PERCENT",         1, ""},
    {kVocabResizeType,      "ALLIMAGES",       0, ""},
    {kVocabResizeType,      "LARGEIMAGES",     1, ""},
    {kVocabResizeAlgorithm, "BOX",             0, ""},
    {kVocabResizeAlgorithm, "BILINEAR",        1, ""},
    {kVocabResizeAlgorithm, "BSPLINE",         2, ""},
    {kVocabResizeAlgorithm, "BICUBIC",         3, ""},
    {kVocabResizeAlgorithm, "CATMULLROM",      4, ""},
    {kVocabResizeAlgorithm, "LANCZOS",         5, ""},
    {kVocabDither,          "FS",              0, ""},
    {kVocabDither,          "BAYER4",          1, ""},
    {kVocabDither,          "BAYER8",          2, ""},
    {kVocabDither,          "BAYER16",         3, ""},
    {kVocabDither,          "CLUSTER6",        4, ""},
    {kVocabDither,          "CLUSTER8",        5, ""},
    {kVocabDither,          "CLUSTER16",       6, ""},
    {kVocabFrameType,       "NONE",            0, ""},
    {kVocabFrameType,       "SOLID",           1, ""},
    {kVocabWatermarkType,   "NONE",            0, ""},
    {kVocabWatermarkType,   "TEXT",            1, ""},
    {kVocabWatermarkType,   "IMAGE",           2, ""},
    {kVocabFontStyle,       "REGULAR",         0, ""},
    {kVocabFontStyle,       "BOLD",            1, ""},
    {kVocabFontStyle,       "ITALIC",          2, ""},
    {kVocabFontStyle,       "BOLDITALIC",      3, ""},
    {kVocabFontEffect,      "NONE",            0, ""},
    {kVocabFontEffect,      "UNDERLINE",       1, ""},
    {kVocabFontEffect,      "STRIKETHROUGHT",  2, ""},
    {kVocabTextAlignment,   "LEFT",            0, ""},
    {kVocabTextAlignment,   "CENTER",          1, ""},
    {kVocabTextAlignment,   "RIGHT",           2, ""},
    {kVocabBoundary,        "IMAGE",           0, ""},
    {kVocabBoundary,        "FRAME",           1, ""},
    {kVocabPosition,        "TOPLEFT",         0, ""},
    {kVocabPosition,        "TOPCENTER",       1, ""},
    {kVocabPosition,        "TOPRIGHT",        2, ""},
    {kVocabPosition,        "MIDDLELEFT",      3, ""},
    {kVocabPosition,        "MIDDLECENTER",    4, ""},
    {kVocabPosition,        "MIDDLERIGHT",     5, ""},
    {kVocabPosition,        "BOTTOMLEFT",      6, ""},
    {kVocabPosition,        "BOTTOMCENTER",    7, ""},
    {kVocabPosition,        "BOTTOMRIGHT",     8, ""},
    {kVocabSizeMode,        "FIXED",           0, ""},
    {kVocabFileTimestamp,   "CURRENT",         0, ""},
    {kVocabFileTimestamp,   "ORIGINAL",        1, ""},
    {kVocabFileTimestamp,   "CUSTOM",          2, ""},
    {kVocabOutputPolicy,    "REPLACE",         0, ""},
    {kVocabOutputPolicy,    "SKIP-EXISTING",   1, ""},
    {kVocabOutputPolicy,    "SKIP-UP-TO-DATE", 2, ""},
};
// clang-format on

// True when `extension` is one of the blank-separated names of `formats`.
bool ListsFormat(std::string_view formats, std::string_view extension) {
  // Splits on single spaces and compares each piece exactly, with letter case kept. For "bmp tga"
  // and "tga": the first piece "bmp" fails, the prefix up to the blank is dropped, and "tga" then
  // matches as the last piece. An empty list matches nothing.
  while (!formats.empty()) {
    const size_t blank = formats.find(' ');
    if (formats.substr(0, blank) == extension) return true;
    // The last name has no blank after it. Without this break, blank + 1 would wrap to 0, nothing
    // would be removed, and the loop would never end.
    if (blank == std::string_view::npos) break;
    formats.remove_prefix(blank + 1);
  }
  return false;
}

// `word` without blanks at both ends, in upper case (ASCII letters only).
std::string UpperWithoutBlanks(std::string_view word) {
  while (!word.empty() && word.front() == ' ') word.remove_prefix(1);
  while (!word.empty() && word.back() == ' ') word.remove_suffix(1);
  // Only space characters are stripped, so a tab or other whitespace around the word stays and
  // prevents a match.
  return ToUpper(word);
}

}  // namespace

// Letter case and surrounding spaces are ignored. Compression rows are not filtered by format, so
// "zip" gives 1 whatever the output format. A word found nowhere gives 0, the same code as the
// first word of most vocabularies ("AUTO", "NONE"). A caller therefore cannot tell an unknown word
// from that default.
int32_t ValueCode(int vocabulary, std::string_view word) {
  const std::string upper = UpperWithoutBlanks(word);
  for (const VocabularyWord& row : kWords) {
    if (row.vocabulary == vocabulary && upper == row.word) return row.code;
  }
  return 0;
}

// Returns the first row with this vocabulary and code, lower-cased. For compression 1 and "exr",
// the RLE row is skipped because its list is "bmp tga", and "zip" is returned. The result is ""
// when nothing matches, including any compression request for an extension that no list names.
std::string ValueWord(int vocabulary, int32_t number, std::string_view extension) {
  for (const VocabularyWord& row : kWords) {
    if (row.vocabulary != vocabulary || row.code != number) continue;
    if (vocabulary == kVocabCompression && !ListsFormat(row.formats, extension)) continue;
    return ToLower(row.word);
  }
  return "";
}

// Lists a vocabulary's words in table order, lower-cased with their codes. For compression and
// "png" the result is none/0, zlib1/1, zlib6/2 and zlib9/3. An unknown vocabulary gives an empty
// vector, and the extension is ignored for every vocabulary but compression.
std::vector<VocabularyEntry> VocabularyWords(int vocabulary, std::string_view extension) {
  std::vector<VocabularyEntry> entries;
  for (const VocabularyWord& row : kWords) {
    if (row.vocabulary != vocabulary) continue;
    if (vocabulary == kVocabCompression && !ListsFormat(row.formats, extension)) continue;
    entries.push_back({ToLower(row.word), row.code});
  }
  return entries;
}

}  // namespace rk
