#include "app/version.h"

#include <cstddef>

namespace rk {

std::string VersionText(int number) {
  // A dot after the first and after the second digit, appended as it goes: GCC 12 at -O3 takes
  // the copy inside std::string::insert for an overlapping memcpy and warns (-Wrestrict).
  const std::string digits = std::to_string(number);
  std::string s;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i == 1 || i == 2) s += '.';
    s += digits[i];
  }
  if (s.back() == '0' && s.size() > 3) s.resize(3);
  return s;
}

std::string TitleText(const std::string& name, int number) {
  return name + " " + VersionText(number);
}

}  // namespace rk
