#pragma once

#include <cstdint>

namespace rk {

// The bytes of memory this process may use on its machine: the physical memory, or less when
// the control group it runs in (a batch job, a container) is limited to less. 0 when unknown.
uint64_t UsableMemory();

}  // namespace rk
