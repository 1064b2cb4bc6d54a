#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "settings/app_settings.h"

namespace rk {

// DevIL file types used as save identifiers of the formats written through DevIL.
inline constexpr int32_t kIlDds = 0x0437;
inline constexpr int32_t kIlPcx = 0x0428;
inline constexpr int32_t kIlPsd = 0x0439;

// How --verify reads a written file back.
enum class ReadBack : uint8_t {
  kByItsWriter,    // DevIL for DevIL's formats, FreeImage for the others
  kWithFreeImage,  // FreeImage, where DevIL misreads its own files (the alpha of psd)
  kWithDevil,      // DevIL, where FreeImage misreads (dds: sizes that are not whole 4 x 4 blocks)
};

// What --verify asks of a written file once it has been read back at the saved size and depth.
enum class VerifyRule : uint8_t {
  kExact,  // every pixel equal: lossless formats
  // the file holds the same bytes as a second encoding of the saved image by the same writer:
  // formats whose encoder decides the loss (its quality set by the format or by the user), where
  // any floor on the difference would refuse good files or let damage below it pass
  kSecondEncoding,
  // a peak signal-to-noise ratio of at least kLeastPsnr: formats that only round the samples
  // (exr's half floats, hdr's shared exponent)
  kPsnrFloor,
};

// The verify rule of a format under the current Output options (tiff is lossless unless its
// compression is).
using VerifyRuleOf = VerifyRule (*)(const OutputSettings&);

// Who writes a format's finished image.
enum class FormatWriter : uint8_t {
  kFreeImage,  // FreeImage_Save with the format's save flags
  kDevil,      // DevIL, by the format's DevIL type
  kBmp,        // FreeImage, or our exact colour-table and RLE8 writers (see BmpWriterFor)
  kIco,        // our icon writer
  kJxr,        // jxrlib
  kPng,        // our encoder on libdeflate; interlaced png through FreeImage
  kJpeg,       // libjpeg from the bitmap's rows; colour maps and metadata through FreeImage
  kPbm,        // FreeImage's pbm writer, given a 1-bit image it accepts
  kPfm,        // FreeImage's pfm writer, given the float image it accepts
  kDds,        // our dds writer, blocks compressed by libsquish
  kJpeg2000,   // OpenJPEG, j2k or jp2 by the save id
  kPsd,        // our psd writer: raw planes of the composite image
  kPpm,        // our binary ppm writer, 8- or 16-bit samples
  kXpm,        // our xpm writer, its colour table kept in a hash table
};

// The bmp writer that suits an image: `depth` the image's bits per pixel after the depth
// conversion, `targetDepth` the depth asked for.
enum class BmpWriter : uint8_t { kFreeImage, kExactColourTable, kRle8 };
BmpWriter BmpWriterFor(int32_t targetDepth, int32_t depth, const OutputSettings& output);

// How an image becomes 8 bits per pixel for a format.
enum class EightBitRule : uint8_t {
  kQuantise,     // colour-mapped by the Wu quantiser
  kGreyConvert,  // FreeImage_ConvertTo8Bits (grey for true-colour images); the writer stores a
                 // colour-mapped image at 24 bits
  kGreyLevels,   // the writer stores 8 bits as grey only: colour-mapped images become grey
                 // (or 24 bits when the depth is free), others as kGreyConvert
  kGreyOnly,     // grey levels whatever the image: FreeImage_ConvertToGreyscale
};

// How a 16-bit image is laid out.
enum class SixteenBitLayout : uint8_t { k565, k555 };

// FreeImage save flags of a format from the Output options.
using SaveFlagRule = int32_t (*)(const OutputSettings&);

struct OutputFormat {
  const char* extension;
  int32_t saveId;  // FreeImage format number, or DevIL type for pcx, psd
  const char* description;
  bool keepsAlpha;  // false: transparency is flattened onto white before saving
  FormatWriter writer;
  unsigned sizeLimit;  // largest side in pixels, larger images are squeezed to it; 0 = none
  EightBitRule eightBit;
  SixteenBitLayout sixteenBit;
  SaveFlagRule saveFlags;
  VerifyRuleOf verify;
  ReadBack readBack = ReadBack::kByItsWriter;
};

struct InputFormat {
  const char* extension;
  const char* family;
  const char* description;
};

// The input families the program reads: {"tga"}.
const std::vector<std::string>& InputFormats();

// The 23 output extensions in their fixed order; "bmp" first.
const std::vector<std::string>& OutputFormats();

// The output row of `extension` (exact, lower case), or nullptr.
const OutputFormat* FindOutputFormat(std::string_view extension);

// True when `extension` equals an OutputFormats entry exactly (case-sensitive).
bool IsOutputFormat(std::string_view extension);

// Save identifier, description and depth list of an output extension; -1 / "" when unknown.
// The depth list is the range of the format's depth setting.
int32_t SaveIdentifier(std::string_view extension);
std::string OutputDescription(std::string_view extension);
std::string DepthList(std::string_view extension);

// The key of the format's depth setting in the Output group ("BMP BPP"); "" when unknown.
std::string DepthSettingKey(std::string_view extension);

// The depth list as numbers, in ascending order.
std::vector<int32_t> DepthValues(std::string_view extension);

// "BMP (Windows or OS/2 Bitmap)": the label of an output format in lists.
std::string OutputFormatLabel(std::string_view extension);

// Extensions whose family is one of InputFormats, in table order: {"tga", "targa"}.
const std::vector<std::string>& AcceptedInputExtensions();

// Rebuilds AcceptedInputExtensions (same content each time).
void BuildAcceptedInputExtensions();

// True when `extension` (already lower-cased by the caller) is accepted as input.
bool IsAcceptedInputExtension(std::string_view extension);

// Description of an input extension for file requesters; "" when unknown.
std::string InputDescription(std::string_view extension);

}  // namespace rk
