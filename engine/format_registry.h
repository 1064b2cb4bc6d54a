#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rk {

// DevIL file types used as save identifiers of the formats written through DevIL.
inline constexpr int32_t kIlDds = 0x0437;
inline constexpr int32_t kIlPcx = 0x0428;
inline constexpr int32_t kIlPsd = 0x0439;

struct OutputFormat {
  const char* extension;
  int32_t saveId;  // FreeImage format number, or DevIL type for dds, pcx, psd
  const char* description;
  const char* depths;  // ascending, comma-separated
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
int32_t SaveIdentifier(std::string_view extension);
std::string OutputDescription(std::string_view extension);
std::string DepthList(std::string_view extension);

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
