/*
 * Names a file's type from at most its first 20 bytes by testing them against a table of
 * signatures, each row holding one or two runs of bytes at fixed offsets. IdentifyFileType reads
 * those bytes and passes them to IdentifyLeadingBytes. That function tests every row and returns
 * the label of the last row that matches, or kUnrecognizedFileType when none does. The table is
 * written as hex text and checked at compile time, so a malformed pattern, or one reaching past
 * the bytes read, stops the build, and matching can decode each pair without further checks.
 */
#include "engine/targa/file_identification.h"

#include <cstdio>
#include <iterator>
#include <memory>
#include <string_view>

namespace rk {
namespace {

// A run of bytes expected at `offset`, written as hexadecimal pairs separated by spaces.
struct SignaturePattern {
  // Counted from the first byte of the file.
  size_t offset;
  std::string_view hex;  // empty for an unused second pattern
};

// A row matches when all its patterns match.
struct Signature {
  // Returned as written when this row is the last to match.
  const char* label;
  SignaturePattern first;
  // Left empty in single-pattern rows; an empty pattern matches any bytes.
  SignaturePattern second;
};

// Only this many leading bytes are read.
constexpr size_t kBytesRead = 20;

// Rows are tested in order and the last matching row wins, so a more specific signature
// (CR2) follows the general one it shares a prefix with (TIFF (LE)).
// clang-format off
constexpr Signature kSignatures[] = {
    // label                  patterns
    {"ICO",                  {0, "00 00 01 00"}, {}},
    {"MPEG",                 {0, "00 00 01 B3"}, {}},
    {"MPG/VOB",              {0, "00 00 01 BA"}, {}},
    {"MKV/MKA/WEBM",         {0, "1A 45 DF A3"}, {}},
    {"LUAC",                 {0, "1B 4C 75 61"}, {}},
    {"GZ",                   {0, "1F 8B"}, {}},
    {"PS",                   {0, "25 21 50 53"}, {}},
    {"PDF",                  {0, "25 50 44 46 2D"}, {}},
    {"ACE",                  {7, "2A 2A 41 43 45 2A 2A"}, {}},
    {"XPM",                  {0, "2F 2A 20 58 50 4D 20 2A 2F"}, {}},
    {"ASF/WMA/WMV",          {0, "30 26 B2 75 8E 66 CF 11 A6 D9 00 AA 00 62 CE 6C"}, {}},
    {"SRT",                  {0, "31 0A 30 30"}, {}},
    {"7Z",                   {0, "37 7A BC AF 27 1C"}, {}},
    {"PSD",                  {0, "38 42 50 53"}, {}},
    {"FH8",                  {0, "41 47 44 33"}, {}},
    {"DJVU",                 {0, "41 54 26 54 46 4F 52 4D"}, {12, "44 4A 56"}},
    {"BLEND",                {0, "42 4C 45 4E 44 45 52"}, {}},
    {"BMP",                  {0, "42 4D"}, {}},
    {"BPG",                  {0, "42 50 47 FB"}, {}},
    {"BZ2",                  {0, "42 5A 68"}, {}},
    {"SWF",                  {0, "43 57 53"}, {}},
    {"DRC",                  {0, "44 52 41 43 4F"}, {}},
    {"FLIF",                 {0, "46 4C 49 46"}, {}},
    {"SWF",                  {0, "46 57 53"}, {}},
    {"FLV",                  {0, "46 4C 56"}, {}},
    {"GIF87A",               {0, "47 49 46 38 37 61"}, {}},
    {"GIF89A",               {0, "47 49 46 38 39 61"}, {}},
    {"TIFF (LE)",            {0, "49 49 2A 00"}, {}},
    {"CR2",                  {0, "49 49 2A 00 10 00 00 00 43 52"}, {}},
    {"CHM",                  {0, "49 54 53 46 03 00 00 00 60 00 00 00"}, {}},
    {"MP3/ID3V2",            {0, "49 44 33"}, {}},
    {"CAB (IS)",             {0, "49 53 63 28"}, {}},
    {"LZ",                   {0, "4C 5A 49 50"}, {}},
    {"MLV",                  {0, "4D 4C 56 49"}, {}},
    {"TIFF (BE)",            {0, "4D 4D 00 2A"}, {}},
    {"CAB",                  {0, "4D 53 43 46"}, {}},
    {"MID/MIDI",             {0, "4D 54 68 64"}, {}},
    {"EXE/DLL (MZ/PE/NE)",   {0, "4D 5A"}, {}},
    {"NUI",                  {0, "4E 55 52 55 49 4D 47"}, {}},
    {"NUP",                  {0, "4E 55 52 55 50 41 4C"}, {}},
    {"OGG/OGA/OGV",          {0, "4F 67 67 53"}, {}},
    {"PBM",                  {0, "50 31 0A"}, {}},
    {"PGM",                  {0, "50 32 0A"}, {}},
    {"PPM",                  {0, "50 33 0A"}, {}},
    {"ZIP",                  {0, "50 4B 03 04"}, {}},
    {"ZIP (E)",              {0, "50 4B 05 06"}, {}},
    {"ZIP (S)",              {0, "50 4B 07 08"}, {}},
    {"ANI",                  {0, "52 49 46 46"}, {8, "41 43 4F 4E"}},
    {"AVI",                  {0, "52 49 46 46"}, {8, "41 56 49 20"}},
    {"WAV",                  {0, "52 49 46 46"}, {8, "57 41 56 45"}},
    {"WEBP",                 {0, "52 49 46 46"}, {8, "57 45 42 50"}},
    {"RAR (1.5+)",           {0, "52 61 72 21 1A 07 00"}, {}},
    {"RAR (5.0+)",           {0, "52 61 72 21 1A 07 01 00"}, {}},
    {"DPX (BE)",             {0, "53 44 50 58"}, {}},
    {"SQLITE/DB",            {0, "53 51 4C 69 74 65 20 66 6F 72 6D 61 74 20 33 00"}, {}},
    {"DPX (LE)",             {0, "58 50 44 53"}, {}},
    {"EXE (ZM)",             {0, "5A 4D"}, {}},
    {"ARJ",                  {0, "60 EA"}, {}},
    {"FLAC",                 {0, "66 4C 61 43"}, {}},
    {"3GP",                  {4, "66 74 79 70 33 67"}, {}},
    {"XCF",                  {0, "67 69 6D 70 20 78 63 66"}, {}},
    {"TOX",                  {0, "74 6F 78 33"}, {}},
    {"EXR",                  {0, "76 2F 31 01"}, {}},
    {"XAR",                  {0, "78 61 72 21"}, {}},
    {"RTF",                  {0, "7B 5C 72 74 66 31"}, {}},
    {"CIN",                  {0, "80 2A 5F D7"}, {}},
    {"PNG",                  {0, "89 50 4E 47 0D 0A 1A 0A"}, {}},
    {"CLASS",                {0, "CA FE BA BE"}, {}},
    {"LEP",                  {0, "CF 84 01"}, {}},
    {"DOC/XLS/PPT",          {0, "D0 CF 11 E0 A1 B1 1A E1"}, {}},
    {"WMF",                  {0, "D7 CD C6 9A"}, {}},
    {"XZ",                   {0, "FD 37 7A 58 5A 00"}, {}},
    {"JPG",                  {0, "FF D8 FF DB"}, {}},
    {"JPEG/JFIF",            {0, "FF D8 FF E0 00 10 4A 46 49 46 00 01"}, {}},
    {"JPEG",                 {0, "FF D8 FF EE"}, {}},
    {"JPEG/EXIF",            {0, "FF D8 FF E1"}, {6, "45 78 69 66 00 00"}},
    {"MP3",                  {0, "FF F2"}, {}},
    {"MP3",                  {0, "FF F3"}, {}},
    {"MP3",                  {0, "FF FB"}, {}},
};
// clang-format on

constexpr int HexDigit(char c) {
  // Only upper-case hex digits count; a lower-case letter gives -1, which WellFormed rejects.
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Number of bytes of a pattern: pairs of upper-case hex digits, one space between pairs.
constexpr size_t PatternLength(std::string_view hex) { return (hex.size() + 1) / 3; }

constexpr bool WellFormed(const SignaturePattern& pattern) {
  const std::string_view hex = pattern.hex;
  if (hex.empty()) return true;
  // A pattern of n bytes has 3n - 1 characters, for example 5 for two bytes, so its length modulo
  // 3 is 2.
  if (hex.size() % 3 != 2) return false;
  for (size_t i = 0; i < hex.size(); ++i) {
    // In each group of three characters, the first two must be digits and the third a space.
    const bool separator = i % 3 == 2;
    if (separator ? hex[i] != ' ' : HexDigit(hex[i]) < 0) return false;
  }
  // For example, offset 12 with three bytes ends at 15, within the 20 bytes read.
  return pattern.offset + PatternLength(hex) <= kBytesRead;
}

constexpr bool TableWellFormed() {
  for (const Signature& row : kSignatures) {
    // Every row needs a first pattern, so no row matches every file.
    if (row.first.hex.empty() || !WellFormed(row.first) || !WellFormed(row.second)) return false;
  }
  return true;
}

// Adding or removing a row also means changing this count.
static_assert(std::size(kSignatures) == 79);
static_assert(TableWellFormed(), "every pattern is hex pairs within the bytes read");

bool Matches(const SignaturePattern& pattern, const unsigned char* bytes, size_t count) {
  if (pattern.hex.empty()) return true;
  const size_t length = PatternLength(pattern.hex);
  // A pattern that needs more bytes than were read fails, so short input is never read past count.
  if (pattern.offset + length > count) return false;
  for (size_t i = 0; i < length; ++i) {
    // Byte i of the pattern sits at characters 3i and 3i + 1.
    const int expected = HexDigit(pattern.hex[i * 3]) * 16 + HexDigit(pattern.hex[i * 3 + 1]);
    if (bytes[pattern.offset + i] != expected) return false;
  }
  return true;
}

}  // namespace

std::string IdentifyLeadingBytes(const unsigned char* bytes, size_t count) {
  // Bytes past the first 20 are ignored, matching what IdentifyFileType reads.
  if (count > kBytesRead) count = kBytesRead;
  const char* label = kUnrecognizedFileType;
  for (const Signature& row : kSignatures) {
    // There is no early exit: a later matching row replaces an earlier label, and rows that share
    // a first pattern are told apart only by their second.
    if (Matches(row.first, bytes, count) && Matches(row.second, bytes, count)) label = row.label;
  }
  return label;
}

std::string IdentifyFileType(const std::string& path) {
  // fclose runs on every return once the file has opened.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                       &std::fclose);
  // A file that cannot be opened gets the unrecognised label.
  if (!file) return kUnrecognizedFileType;
  // Zeroed, though only the bytes actually read are tested.
  unsigned char bytes[kBytesRead] = {};
  // A folder opens on some systems but reads nothing, which leaves it unrecognised.
  const size_t count = std::fread(bytes, 1, sizeof bytes, file.get());
  // A short or empty read passes its true count, so any pattern reaching beyond it fails to match.
  return IdentifyLeadingBytes(bytes, count);
}

}  // namespace rk
