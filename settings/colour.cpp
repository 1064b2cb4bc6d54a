#include "settings/colour.h"

namespace rk {
namespace {

uint8_t HexDigit(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
  return 0;
}

uint8_t HexByte(std::string_view text, size_t at) {
  return static_cast<uint8_t>(HexDigit(text[at]) * 16 + HexDigit(text[at + 1]));
}

}  // namespace

Rgb ColourFromText(std::string_view text) {
  if (text.size() != 6) return {};
  return {HexByte(text, 0), HexByte(text, 2), HexByte(text, 4)};
}

}  // namespace rk
