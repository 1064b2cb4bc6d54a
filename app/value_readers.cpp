/*
 * Turns option text into numbers and strings: integers in decimal, "$" hexadecimal or "%" binary,
 * refused when outside the caller's bounds, decimals read without the locale, and strings stripped
 * of blanks or quotes. ReadInteger is ReadIntegerWithin at the 32-bit bounds.
 */
#include "app/value_readers.h"

#include <charconv>
#include <limits>

namespace rk {
namespace {

// Any character that is not a hexadecimal digit gives 99, which is above every base, so the digit
// loop stops on it.
int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

}  // namespace

std::optional<int64_t> ReadIntegerWithin(std::string_view text, int64_t low, int64_t high) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  uint32_t base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  } else if (i < text.size() && text[i] == '%') {
    base = 2;
    ++i;
  }
  // Past the bounds the value is refused instead of wrapping into some other number.
  const uint64_t limit =
      negative ? static_cast<uint64_t>(-(low + 1)) + 1 : static_cast<uint64_t>(high);
  uint64_t value = 0;
  for (; i < text.size(); ++i) {
    const int digit = DigitValue(text[i]);
    // A digit that is valid only in a larger base ends the number: "12ab" in decimal reads 12.
    if (digit >= static_cast<int>(base)) break;
    // Checked before multiplying, so value*base+digit never passes limit. For "2147483648" at the
    // last digit, value is 214748364 and (2147483647-8)/10 is 214748363, so it is refused; with a
    // minus sign the limit is 2147483648 and the same digits pass.
    if (value > (limit - static_cast<uint64_t>(digit)) / base) return std::nullopt;
    value = value * base + static_cast<uint64_t>(digit);
  }
  if (negative && value > 0 && low >= 0) return std::nullopt;
  return negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
}

std::optional<int32_t> ReadInteger(std::string_view text) {
  const auto value = ReadIntegerWithin(text, std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max());
  if (!value) return std::nullopt;
  return static_cast<int32_t>(*value);
}

float ReadDecimal(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  text.remove_prefix(i);
  bool negative = false;
  // The sign is taken here because from_chars does not accept a leading plus.
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // from_chars never looks at the locale and accepts "infinity" and "nan" in any letter case.
  float value = 0.0f;
  const auto result =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  // No number at the start, or one beyond float's range, gives 0.
  if (result.ec == std::errc::invalid_argument) return 0.0f;
  if (result.ec == std::errc::result_out_of_range) return 0.0f;
  return negative ? -value : value;
}

std::string TrimBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return std::string(text);
}

std::string RemoveOuterQuotes(std::string_view text) {
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  return std::string(text);
}

}  // namespace rk
