#include "ui/pixel_edges.h"

#include <gtest/gtest.h>

#include <string>

namespace rk {
namespace {

struct EdgeCase {
  const char* name;
  int start;
  int length;
  double ratio;
  int want;
};

class WholePixelEdges : public testing::TestWithParam<EdgeCase> {};

// The last pixel of the returned length lands on a whole device pixel, as close to the asked
// length as can be.
TEST_P(WholePixelEdges, KeepTheFarBorderOnADevicePixel) {
  const EdgeCase& c = GetParam();
  EXPECT_EQ(WholePixelLength(c.start, c.length, c.ratio), c.want);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, WholePixelEdges,
    testing::Values(
        // The preferences' page list: its right border at 129 would be 193.5 device pixels.
        EdgeCase{"page_list_at_1_5", 10, 120, 1.5, 119},
        EdgeCase{"already_whole_at_1_5", 10, 119, 1.5, 119},
        EdgeCase{"any_length_at_1", 10, 120, 1.0, 120},
        EdgeCase{"any_length_at_2", 10, 121, 2.0, 121},
        EdgeCase{"one_in_four_at_1_25", 8, 100, 1.25, 97},
        // A start between device pixels cannot be helped by the length: left as asked.
        EdgeCase{"start_between_pixels", 11, 120, 1.5, 120}, EdgeCase{"tiny", 10, 1, 1.5, 1}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace rk
