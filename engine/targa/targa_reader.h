#pragma once

#include <FreeImage.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/fi_image.h"
#include "engine/targa/targa_check.h"

namespace rk {

// How much of an accepted Targa file LoadCheckedTarga reads: the pixels, or only the header and
// colour map. A header-only read gives FreeImage's bitmap of the file (size, depth, colour map,
// transparency table) without pixels, and decodes nothing.
enum class TargaRead : uint8_t { kPixels, kHeaderOnly };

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
FIBITMAP* LoadCheckedTarga(const std::string& path, const TargaFacts& facts, std::string& reason,
                           TargaRead read = TargaRead::kPixels);

// The same for a whole file held in memory (used by the fuzz target).
FIBITMAP* LoadCheckedTargaFromMemory(const uint8_t* data, size_t size, const TargaFacts& facts,
                                     std::string& reason);

// Decodes a file that passed the front check with the loader that suits it: 16-bit grey with
// alpha (which FreeImage cannot read) through LoadGreyAlphaTarga, everything else through
// LoadCheckedTarga.
FIBITMAP* LoadAcceptedTarga(const std::string& path, const TargaFacts& facts, std::string& reason);

// The bitmap LoadAcceptedTarga would make of a file, worked out from its header and colour map
// without decoding the pixels.
struct TargaShape {
  unsigned width = 0;
  unsigned height = 0;
  unsigned bpp = 0;
  // FreeImage's bitmap of the file without pixels, with its colour map and transparency table;
  // null for the files our own grey-and-alpha loader reads.
  FiImage header;
};

// Fills `shape` for a file that passed the front check; false, with a reason, when the header
// cannot be read (the file would then fail to load too).
bool DescribeAcceptedTarga(const std::string& path, const TargaFacts& facts, TargaShape& shape,
                           std::string& reason);

}  // namespace rk
