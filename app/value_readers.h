#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rk {

// The leading number of `text`: blanks and tabs are skipped, an optional sign follows, then
// "$" and hexadecimal digits, "%" and binary digits, or decimal digits; reading stops at the
// first other character. No digits give 0. A number outside -2147483648..2147483647 (in any
// base) gives nothing: it is refused, never wrapped into another number.
std::optional<int32_t> ReadInteger(std::string_view text);

// As ReadInteger, for the bounds `low`..`high` (low <= 0 <= high): a number outside them gives
// nothing.
std::optional<int64_t> ReadIntegerWithin(std::string_view text, int64_t low, int64_t high);

// `text` as a decimal number with "." as the separator whatever the locale; "Infinity" and
// "NaN" (any letter case, optional sign) give those values; the leading number is taken
// ("2,2" reads as 2), and text that does not start with a number gives 0.
float ReadDecimal(std::string_view text);

// `text` without blanks (spaces) at both ends.
std::string TrimBlanks(std::string_view text);

// `text` without the double quotes at its start and at its end (all of them).
std::string RemoveOuterQuotes(std::string_view text);

}  // namespace rk
