#include "base/random_source.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace rk {
namespace {

// The placeholder numbers and the temporary-name letters come from the one generator, drawn
// from several threads at once as the worker and a window face would.
TEST(RandomSource, NumbersAndLettersStayInTheirRangesFromManyThreads) {
  std::vector<std::set<int32_t>> numbers(4);
  std::vector<std::string> letters(4);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        numbers[t].insert(DrawRandomNumber());
        letters[t] += DrawRandomLetters(5);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (size_t t = 0; t < 4; ++t) {
    EXPECT_GE(*numbers[t].begin(), 1);
    EXPECT_LE(*numbers[t].rbegin(), 99999);
    EXPECT_GT(numbers[t].size(), 1000u) << "numbers repeat far more often than chance";
    ASSERT_EQ(letters[t].size(), 10000u);
    EXPECT_EQ(letters[t].find_first_not_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos);
    EXPECT_EQ(std::set<char>(letters[t].begin(), letters[t].end()).size(), 26u);
  }
}

}  // namespace
}  // namespace rk
