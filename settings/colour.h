#pragma once

#include <cstdint>
#include <string_view>

namespace rk {

struct Rgb {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Reads a colour setting: six hexadecimal digits red, green, blue. Any other length reads as
// black; each pair is read up to its first character that is not a hexadecimal digit.
Rgb ColourFromText(std::string_view text);

}  // namespace rk
