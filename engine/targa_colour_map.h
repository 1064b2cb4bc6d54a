#pragma once

#include <optional>
#include <string>

namespace rk {

// FreeImage's Targa loader reads colour maps of 24- and 32-bit entries that start at index 0
// only: it ignores the first-entry index and shows 15- or 16-bit entries as grey levels. For a
// colour-mapped file (which must have passed the Targa front check) with such a map, returns
// the same image as a Targa whose map has 24-bit entries starting at 0, so each index picks
// the colour the file meant. Returns nothing when the file needs no rewrite or cannot be read.
std::optional<std::string> NormalisedColourMapTarga(const std::string& path);

// The same for a whole file's bytes.
std::optional<std::string> NormalisedColourMapTargaBytes(const std::string& file);

}  // namespace rk
