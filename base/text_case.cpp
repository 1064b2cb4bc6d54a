/*
 * ToLower and ToUpper copy the text and map each byte through AsciiLower or AsciiUpper.
 */
#include "base/text_case.h"

namespace rk {

std::string ToLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

std::string ToUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiUpper(c);
  return out;
}

}  // namespace rk
