#pragma once

#include <FreeImage.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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
// view is read from the file as FreeImage asks for it; nothing is copied whole. The header and
// colour-map fields come from `facts`: a file whose header no longer reads as checked is refused
// (kChangedSinceCheck). Returns null with a reason when the image cannot be decoded.
FIBITMAP* LoadCheckedTarga(int fd, const TargaFacts& facts, std::string& reason,
                           TargaRead read = TargaRead::kPixels);

// The same, opening `path`.
FIBITMAP* LoadCheckedTarga(const std::string& path, const TargaFacts& facts, std::string& reason,
                           TargaRead read = TargaRead::kPixels);

// The block the file loader read last: FreeImage asks for a row at a time, and reading ahead in
// large blocks keeps the number of system calls low.
struct ReadAhead {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(size_t{1} << 18);
  uint64_t start = 0;
  size_t length = 0;
};

// Reads `size` bytes at `offset` of the file at `fd` into `out`, from `block` where it holds
// them and refilling it otherwise (requests of a block or more are read straight into `out`).
// Returns how many bytes it got: fewer at the end of the file or on a read error.
size_t ReadThroughBlock(int fd, ReadAhead& block, uint64_t offset, uint8_t* out, size_t size);

// The same for a whole file held in memory.
FIBITMAP* LoadCheckedTargaFromMemory(const uint8_t* data, size_t size, const TargaFacts& facts,
                                     std::string& reason);

// Decodes a file that passed the front check on descriptor `fd` with the loader that suits it:
// 16-bit grey with alpha (which FreeImage cannot read) through LoadGreyAlphaTarga, everything
// else through LoadCheckedTarga. Both refuse a file whose header changed since the check.
FIBITMAP* LoadAcceptedTarga(int fd, const TargaFacts& facts, std::string& reason);

// The same, opening `path`.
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
