#pragma once

#include <string>

namespace rk {

inline constexpr int kVersionNumber = 290;
inline constexpr const char* kProductName = "Brightwell TGA to IMAGE";
inline constexpr const char* kProgramWord = "rasterkit";

// "2.9.1" for 291; a trailing ".0" is dropped ("2.9" for 290).
std::string VersionText(int number);

// The name, one blank, and VersionText(number).
std::string TitleText(const std::string& name, int number);

}  // namespace rk
