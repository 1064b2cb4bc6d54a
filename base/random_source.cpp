/*
 * One generator, seeded from std::random_device on first use and guarded by a single mutex, serves
 * both draws.
 */
#include "base/random_source.h"

#include <mutex>
#include <random>

namespace rk {
namespace {

std::mutex gRandomMutex;

// Only used with gRandomMutex held.
std::mt19937& Generator() {
  static std::mt19937 generator{std::random_device{}()};
  return generator;
}

}  // namespace

int32_t DrawRandomNumber() {
  std::lock_guard<std::mutex> lock(gRandomMutex);
  return std::uniform_int_distribution<int32_t>(1, 99999)(Generator());
}

std::string DrawRandomLetters(int count) {
  std::lock_guard<std::mutex> lock(gRandomMutex);
  std::uniform_int_distribution<int> letter(0, 25);
  std::string letters;
  // A count of zero or less yields an empty string; each letter is one draw from 0 to 25.
  for (int i = 0; i < count; ++i) letters += static_cast<char>('a' + letter(Generator()));
  return letters;
}

}  // namespace rk
