#pragma once

#include <string_view>

namespace rk {

// Orders names as people read them: runs of digits compare by their value ("a2" before "a10"),
// letters without regard to ASCII case; other bytes (UTF-8 included) compare as they are.
// Names that read the same ("a01" and "a1", "A" and "a") are told apart by their bytes, so the
// order is total. Negative, zero or positive, as strcmp.
int NaturalCompare(std::string_view a, std::string_view b);

}  // namespace rk
