#pragma once

#include <FreeImage.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/targa/targa_check.h"

namespace rk {

// The bits per pixel of the bitmaps LoadGreyAlphaTarga makes.
inline constexpr unsigned kGreyAlphaTargaBpp = 32;

// Loads a 16-bit grey Targa (type 3 or 11: one grey byte and one alpha byte per pixel), which
// the FreeImage Targa loader does not read, as a 32-bit RGBA bitmap. The file must have passed
// the Targa front check. Returns null with a reason when it cannot be read.
FIBITMAP* LoadGreyAlphaTarga(const std::string& path, std::string& reason);

// The same from the file open at `fd` (its position is not used), refusing it when its header no
// longer reads as the check found it.
FIBITMAP* LoadGreyAlphaTarga(int fd, const TargaFacts& facts, std::string& reason);

// The same from a file's bytes in memory.
FIBITMAP* LoadGreyAlphaTargaFromMemory(const uint8_t* data, size_t size, std::string& reason);

}  // namespace rk
