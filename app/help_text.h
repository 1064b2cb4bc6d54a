#pragma once

#include <string>
#include <vector>

namespace rk {

// The 38 lines of the help text for an executable called `programName`. An empty line is a
// single blank.
std::vector<std::string> HelpLines(const std::string& programName);

}  // namespace rk
