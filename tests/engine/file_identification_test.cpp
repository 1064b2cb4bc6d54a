/*
 * Checks IdentifyFileType, which names a file's type from its leading bytes, not from its
 * extension. Each SignatureCase is written under its fileName into a fresh temporary folder and
 * then identified. The cases cover files too short for a pattern, a pattern that sits at an
 * offset, types that need two patterns to match, a more specific type winning over a general one,
 * and paths that cannot be read as files.
 */
#include "engine/targa/file_identification.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_support.h"

namespace rk {
namespace {

struct SignatureCase {
  const char* name;
  const char* fileName;
  std::string bytes;
  const char* want;
};

// Keeps embedded zero bytes of a literal.
template <size_t N>
std::string Bytes(const char (&text)[N]) {
  // N counts the zero that ends the literal, so N - 1 keeps every byte, embedded zeros included.
  // For example, Bytes("II*\0") has 4 bytes, while std::string("II*\0") would stop at the zero and
  // hold 3.
  return std::string(text, N - 1);
}

class FileIdentification : public testing::TestWithParam<SignatureCase> {};

TEST_P(FileIdentification, NamesTheTypeFromTheLeadingBytes) {
  const SignatureCase& c = GetParam();
  test::TempFolder folder;
  // The extension in fileName does not decide the result: png_named_tga is written as a.tga and is
  // still expected to be named PNG.
  const std::string path = folder / c.fileName;
  test::WriteFile(path, c.bytes);
  EXPECT_EQ(IdentifyFileType(path), c.want);
}

const std::string kPngStart = Bytes("\x89PNG\r\n\x1a\n\0\0\0\rIHDR");
const std::string kTargaStart = Bytes("\0\0\x02\0\0\0\0\0\0\0\0\0\x04\0\x02\0\x18\x20");

// cut-off cases such as second_pattern_cut_off and jpeg_exif_without_exif expect
// kUnrecognizedFileType when the first pattern matches but the second is missing or the file ends
// before it, so a first match alone never names a type.
INSTANTIATE_TEST_SUITE_P(
    Signatures, FileIdentification,
    testing::Values(
        SignatureCase{"bmp_two_bytes", "a.bmp", "BM", "BMP"},
        SignatureCase{"one_byte_is_too_short", "a.bmp", "B", kUnrecognizedFileType},
        SignatureCase{"empty_file", "a.tga", "", kUnrecognizedFileType},
        SignatureCase{"true_colour_targa", "a.tga", kTargaStart, kUnrecognizedFileType},
        SignatureCase{"png_named_tga", "a.tga", kPngStart, "PNG"},
        SignatureCase{"cr2_wins_over_tiff", "a.cr2", Bytes("II*\0\x10\0\0\0CR\x02\0"), "CR2"},
        SignatureCase{"plain_little_endian_tiff", "a.tif", Bytes("II*\0\x08\0\0\0\0\0"),
                      "TIFF (LE)"},
        SignatureCase{"raw_ppm_is_not_text_ppm", "a.ppm", "P6\n2 2\n255\n", kUnrecognizedFileType},
        SignatureCase{"text_ppm", "a.ppm", "P3\n2 2\n255\n", "PPM"},
        SignatureCase{"pattern_at_offset", "a.ace", "0123456**ACE**", "ACE"},
        SignatureCase{"second_pattern_required", "a.wav", Bytes("RIFF\x24\0\0\0WAVEfmt "), "WAV"},
        SignatureCase{"second_pattern_cut_off", "a.wav", Bytes("RIFF\x24\0\0\0WA"),
                      kUnrecognizedFileType},
        SignatureCase{"jpeg_exif_needs_both", "a.jpg", Bytes("\xFF\xD8\xFF\xE1\0\0Exif\0\0"),
                      "JPEG/EXIF"},
        SignatureCase{"jpeg_exif_without_exif", "a.jpg", Bytes("\xFF\xD8\xFF\xE1\0\0Abcd\0\0"),
                      kUnrecognizedFileType},
        SignatureCase{"longest_pattern_exactly", "a.db", Bytes("SQLite format 3\0"), "SQLITE/DB"},
        SignatureCase{"last_row_of_the_table", "a.mp3", Bytes("\xFF\xFB\x90\x00"), "MP3"}),
    [](const auto& p) { return std::string(p.param.name); });

// Neither a path that does not exist nor a folder produces an error; both are expected to come
// back as kUnrecognizedFileType.
TEST(FileIdentification, UnopenableAndFolderPathsAreUnrecognised) {
  test::TempFolder folder;
  EXPECT_EQ(IdentifyFileType(folder / "missing.tga"), kUnrecognizedFileType);
  EXPECT_EQ(IdentifyFileType(folder.folder()), kUnrecognizedFileType);
}

}  // namespace
}  // namespace rk
