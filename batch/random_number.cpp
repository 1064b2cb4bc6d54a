/*
 * Draws random numbers from one generator shared by all threads, which a static mutex guards.
 */
#include "batch/random_number.h"

#include <mutex>
#include <random>

namespace rk {

int32_t DrawRandomNumber() {
  static std::mutex mutex;
  static std::mt19937 generator{std::random_device{}()};
  std::lock_guard<std::mutex> lock(mutex);
  return std::uniform_int_distribution<int32_t>(1, 99999)(generator);
}

}  // namespace rk
