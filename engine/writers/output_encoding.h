#pragma once

#include <FreeImage.h>

#include <cstdint>
#include <string_view>

namespace rk {

// FreeImage save flags of an output format from the current gSettings Output options.
int32_t ComputeSaveFlags(std::string_view extension);

// The format's Output/... BPP setting (0 = automatic); 0 for an unknown extension.
int32_t FormatBppSetting(std::string_view extension);

// The first entry of the format's depth list that is >= sourceDepth, else the last entry.
int32_t AutomaticDepth(std::string_view extension, int32_t sourceDepth);

// The depth an automatic depth setting gives the finished image: AutomaticDepth, but 24 in place
// of 8 for a colour-mapped image (`colourMapped`) in a format that stores 8 bits as grey only,
// so that its colour is kept, and 32 for an icon of a colour map with partly transparent
// entries (`partlyTransparent`), which an icon's one-bit mask cannot keep.
int32_t AutomaticDepthFor(std::string_view extension, int32_t sourceDepth, bool colourMapped,
                          bool partlyTransparent);

// True for an image of up to 8 bits whose transparency table has entries between 0 and 255.
bool HasPartialTransparency(FIBITMAP* image);

// True for a bitmap of up to 8 bits whose colour map is not a grey ramp.
bool IsColourMapped(FIBITMAP* image);

// The bits per pixel the format's file holds for `image`: its own depth, but 24 for a
// colour-mapped image in a format whose writer stores colour maps as true colour (jpg).
int32_t StoredDepth(FIBITMAP* image, std::string_view extension);

// Converts the finished image to gJob's target depth (choosing it first when the depth is
// automatic). Returns null for a target depth outside the conversion table.
FIBITMAP* ConvertDepthStage(FIBITMAP* image);

}  // namespace rk
