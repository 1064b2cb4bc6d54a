#pragma once

#include <FreeImage.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/targa/targa_check.h"

namespace rk {

// Decodes a Targa file that passed the front check with FreeImage, showing FreeImage a clean
// version of it instead of the file as it is:
//  - the header without ID field; for colour-mapped images a colour map of 24- or 32-bit
//    entries starting at index 0 (15/16-bit entries widened, entries below the first index
//    added as black); for other images no colour map at all;
//  - the pixel data exactly as the front check measured it;
//  - no TGA 2.0 footer, extension area or postage stamp;
//  - for RLE data, zero bytes after the packets, so that FreeImage's read cache (one row's
//    share of the data) always holds at least a whole pixel.
// FreeImage's Targa loader mishandles every one of those parts of a file (it ignores the first
// colour-map index, greys out 15/16-bit maps, does not skip colour maps before 24/32-bit
// pixels, trusts the postage stamp's size, and over-reads its cache on small RLE data). The
// view is read from the file as FreeImage asks for it; nothing is copied whole. Returns null
// with a reason when the image cannot be decoded.
FIBITMAP* LoadCheckedTarga(const std::string& path, const TargaFacts& facts, std::string& reason);

// The same for a whole file held in memory (used by the fuzz target).
FIBITMAP* LoadCheckedTargaFromMemory(const uint8_t* data, size_t size, const TargaFacts& facts,
                                     std::string& reason);

}  // namespace rk
