#include <FreeImage.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "base/checked_file.h"
#include "engine/fi_image.h"
#include "engine/writers/block_output.h"
#include "engine/writers/image_writers.h"

namespace rk {
namespace {

// The characters that name colours, as digits of a base-92 number: none is a quote or a
// backslash, so every name stands in a C string as it is. The usual xpm alphabet, in its order.
constexpr char kDigits[] =
    " .XoO+@#$%&*=-;:>,<1234567890qwertyuipasdfghjklzxcvbnmMNBVCZASDFGHJKLPIUYTREWQ!~^/()_`'][{}|";
constexpr uint32_t kBase = sizeof(kDigits) - 1;
static_assert(kBase == 92);

// Characters per pixel: the number of base-92 digits of the colour count, so that every index
// below the count has a name of that length.
unsigned CharactersPerPixel(size_t colours) {
  unsigned digits = 1;
  for (size_t limit = kBase; colours >= limit; limit *= kBase) ++digits;
  return digits;
}

// Writes the name of colour `index`: `width` base-92 digits, most significant first.
void PutName(uint32_t index, unsigned width, uint8_t* out) {
  for (unsigned i = width; i-- > 0;) {
    out[i] = static_cast<uint8_t>(kDigits[index % kBase]);
    index /= kBase;
  }
}

uint32_t ColourAt(const BYTE* pixel) {
  return static_cast<uint32_t>(pixel[FI_RGBA_RED]) << 16 |
         static_cast<uint32_t>(pixel[FI_RGBA_GREEN]) << 8 | pixel[FI_RGBA_BLUE];
}

// The distinct colours (0xRRGGBB) in the order they first appear, and each one's index. For an
// image of 2^23 pixels or more, `slots` has one entry per 24-bit colour; for a smaller one it is
// an open-addressing table, probed linearly, with at least twice as many slots as the image has
// pixels. A slot holds index + 1, 0 when empty.
struct ColourTable {
  std::vector<uint32_t> slots;
  std::vector<uint32_t> colours;
  unsigned shift = 0;  // 24 - log2(slots): the hash keeps the product's top bits
  bool direct = false;
};

constexpr unsigned kColourBits = 24;

void SizeTable(ColourTable& table, size_t pixels) {
  const size_t mostColours = std::min(pixels, size_t{1} << kColourBits);
  unsigned bits = 1;
  while (bits < kColourBits && (size_t{1} << bits) < 2 * mostColours) ++bits;
  table.direct = bits == kColourBits;
  table.shift = kColourBits - bits;
  table.slots.assign(size_t{1} << bits, 0);
  table.colours.reserve(mostColours);
}

// The index of `colour`, added at the end when it is new.
uint32_t IndexOf(ColourTable& table, uint32_t colour) {
  if (table.direct) {
    uint32_t& entry = table.slots[colour];
    if (entry == 0) {
      table.colours.push_back(colour);
      entry = static_cast<uint32_t>(table.colours.size());
    }
    return entry - 1;
  }
  const size_t mask = table.slots.size() - 1;
  // Multiplying by an odd number mixes the colour's bits upwards (Fibonacci hashing).
  size_t slot = ((colour * 0x9E3779B1u) & ((1u << kColourBits) - 1)) >> table.shift;
  for (;; slot = (slot + 1) & mask) {
    const uint32_t entry = table.slots[slot];
    if (entry == 0) {
      table.colours.push_back(colour);
      const auto count = static_cast<uint32_t>(table.colours.size());
      table.slots[slot] = count;
      return count - 1;
    }
    if (table.colours[entry - 1] == colour) return entry - 1;
  }
}

void PutHexByte(uint32_t value, uint8_t* out) {
  constexpr char kHex[] = "0123456789abcdef";
  out[0] = static_cast<uint8_t>(kHex[(value >> 4) & 15]);
  out[1] = static_cast<uint8_t>(kHex[value & 15]);
}

}  // namespace

bool WriteXpm(FIBITMAP* image, const std::string& path, std::string& error) {
  error.clear();
  if (!image || !FreeImage_HasPixels(image)) {
    error = "no image to write";
    return false;
  }
  FiImage converted;
  FIBITMAP* source = image;
  if (FreeImage_GetImageType(image) != FIT_BITMAP || FreeImage_GetBPP(image) != 24) {
    converted.reset(FreeImage_ConvertTo24Bits(image));
    if (!converted) {
      error = "cannot convert the image to 24 bits for xpm";
      return false;
    }
    source = converted.get();
  }
  const unsigned width = FreeImage_GetWidth(source);
  const unsigned height = FreeImage_GetHeight(source);

  // Colours are numbered as they first appear, rows from the top, each row from the left; each
  // pixel's index is kept in that order for the pixel lines.
  ColourTable table;
  std::vector<uint32_t> indices;
  try {
    const size_t pixels = size_t{width} * height;
    SizeTable(table, pixels);
    indices.resize(pixels);
    uint32_t* index = indices.data();
    for (unsigned y = height; y-- > 0;) {
      const BYTE* pixel = FreeImage_GetScanLine(source, static_cast<int>(y));
      for (unsigned x = 0; x < width; ++x, pixel += 3) *index++ = IndexOf(table, ColourAt(pixel));
    }
    std::vector<uint32_t>().swap(table.slots);
  } catch (const std::bad_alloc&) {
    error = "out of memory for the xpm colour table";
    return false;
  }
  const size_t colours = table.colours.size();
  const unsigned perPixel = CharactersPerPixel(colours);

  CheckedFile file;
  if (!file.Open(path, error)) return false;
  BlockOutput out(file);
  out.Put(
      "/* XPM */\nstatic char *freeimage[] = {\n/* width height num_colors chars_per_pixel */\n\"");
  out.Put(std::to_string(width) + " " + std::to_string(height) + " " + std::to_string(colours) +
          " " + std::to_string(perPixel) + "\",\n/* colors */\n");
  // "<name> c #rrggbb", one line each.
  for (size_t i = 0; i < colours; ++i) {
    uint8_t* line = out.Extend(perPixel + 14);
    line[0] = '"';
    PutName(static_cast<uint32_t>(i), perPixel, line + 1);
    uint8_t* tail = line + 1 + perPixel;
    const char kColourKey[] = " c #";
    std::copy(kColourKey, kColourKey + 4, tail);
    const uint32_t colour = table.colours[i];
    PutHexByte(colour >> 16, tail + 4);
    PutHexByte(colour >> 8, tail + 6);
    PutHexByte(colour, tail + 8);
    tail[10] = '"';
    tail[11] = ',';
    tail[12] = '\n';
  }
  out.Put("/* pixels */\n");
  const uint32_t* index = indices.data();
  for (unsigned y = 0; y < height; ++y) {
    uint8_t* row = out.Extend(size_t{width} * perPixel + 1);
    *row++ = '"';
    for (unsigned x = 0; x < width; ++x, row += perPixel) PutName(*index++, perPixel, row);
    out.Put(y + 1 == height ? std::string_view("\"\n};\n") : std::string_view("\",\n"));
  }
  out.Flush();
  return file.Finish(error);
}

}  // namespace rk
