#include "settings/colour.h"

namespace rk {
namespace {

// The value of a hexadecimal digit, or -1.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads the two characters at `at` as a hexadecimal number; reading stops at the first
// character that is not a hexadecimal digit ("1Z" reads as 1, "Z1" as 0).
uint8_t HexByte(std::string_view text, size_t at) {
  int value = 0;
  for (size_t i = at; i < at + 2; ++i) {
    const int digit = HexDigit(text[i]);
    if (digit < 0) break;
    value = value * 16 + digit;
  }
  return static_cast<uint8_t>(value);
}

}  // namespace

Rgb ColourFromText(std::string_view text) {
  if (text.size() != 6) return {};
  return {HexByte(text, 0), HexByte(text, 2), HexByte(text, 4)};
}

}  // namespace rk
