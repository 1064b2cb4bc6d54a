#pragma once

#include <cstdint>

namespace rk {

// A random number from 1 to 99999 (both included) for the "%rnd%" placeholder, drawn from one
// generator seeded once per run. Safe to call from any thread.
int32_t DrawRandomNumber();

}  // namespace rk
