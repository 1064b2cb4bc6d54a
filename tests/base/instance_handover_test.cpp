/*
 * Tests the message a later start sends to a running window face. Paths encoded by InstanceMessage
 * must decode to the same list, including empty paths and paths with line breaks, and no shorter
 * prefix may decode. A malformed count decodes to no paths, and with nobody listening at the
 * socket the hand-over reports failure.
 */
#include "base/instance_handover.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace rk {
namespace {

struct MessageCase {
  const char* name;
  std::vector<std::string> paths;
};

class InstanceMessages : public testing::TestWithParam<MessageCase> {};

TEST_P(InstanceMessages, ComeBackWholeAndOnlyWhenComplete) {
  const std::string message = InstanceMessage(GetParam().paths);
  EXPECT_EQ(ReadInstanceMessage(message), GetParam().paths);
  // Any shorter prefix is not a message yet.
  for (size_t cut = 0; cut < message.size(); ++cut) {
    // Every cut from zero up to one byte short of the whole must give an empty result, so a
    // partial read is never taken for a message.
    EXPECT_FALSE(ReadInstanceMessage(message.substr(0, cut))) << cut;
  }
}

INSTANTIATE_TEST_SUITE_P(
    InstanceHandover, InstanceMessages,
    testing::Values(MessageCase{"none", {}}, MessageCase{"two", {"/a/b.tga", "/c d/e.TGA"}},
                    MessageCase{"empty_and_line_breaks", {"", "/new\nline.tga"}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(InstanceHandover, AMalformedCountReadsAsNoPaths) {
  // The first count is not a number; the second is larger than the data that follows. Both must
  // give an empty list rather than a failure.
  EXPECT_EQ(ReadInstanceMessage(std::string("x\0/a.tga\0", 9)), std::vector<std::string>{});
  EXPECT_EQ(ReadInstanceMessage(std::string("99999999999\0", 12)), std::vector<std::string>{});
}

TEST(InstanceHandover, WithNoWindowListeningTheLaterStartGivesUp) {
  test::TempFolder temp;
  EXPECT_FALSE(HandToRunningInstance(temp / "nobody.socket", {"/x.tga"}));
}

}  // namespace
}  // namespace rk
