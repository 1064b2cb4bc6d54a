#pragma once

#include <string_view>

namespace rk {

// Our own SVG source (64 x 64 view box) of the built-in image `name`; empty for unknown names.
std::string_view IconArtwork(std::string_view name);

}  // namespace rk
