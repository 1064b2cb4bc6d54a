#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace rk::test {

// SHA-256 of `size` bytes as 64 lower-case hexadecimal digits.
std::string Sha256Hex(const uint8_t* data, size_t size);

}  // namespace rk::test
