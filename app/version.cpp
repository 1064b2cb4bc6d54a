#include "app/version.h"

namespace rk {

std::string VersionText(int number) {
  std::string s = std::to_string(number);
  if (s.size() >= 2) s.insert(1, ".");
  if (s.size() >= 4) s.insert(3, ".");
  if (!s.empty() && s.back() == '0' && s.size() > 3) s.resize(3);
  return s;
}

std::string TitleText(const std::string& name, int number) {
  return name + " " + VersionText(number);
}

}  // namespace rk
