#pragma once

#include <cstdint>
#include <string>

namespace rk {

// The program's one source of random numbers: a generator seeded once per run and locked, so
// any thread may draw from it.

// A number from 1 to 99999 (both included), for the "%rnd%" placeholder.
int32_t DrawRandomNumber();

// `count` random lower-case letters a..z, for the names of temporary files.
std::string DrawRandomLetters(int count);

}  // namespace rk
