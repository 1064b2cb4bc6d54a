#pragma once

#include <string>
#include <string_view>

namespace rk {

// Case folding of ASCII letters only: file extensions, option words, setting keys and language
// keys are ASCII, and bytes of UTF-8 names must pass unchanged whatever the locale.

inline char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
inline char AsciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string ToLower(std::string_view text);
std::string ToUpper(std::string_view text);

}  // namespace rk
