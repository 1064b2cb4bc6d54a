// The Output settings sit one layer below the format registry, so this check of the two
// together lives with the engine's tests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/format_registry.h"
#include "settings/settings_keys.h"

namespace rk {
namespace {

TEST(PreferencesFile, OutputOptionsFollowTheOutputFormatOrder) {
  std::vector<std::string> owners;
  for (const SettingKey& key : SettingKeys()) {
    if (std::string(key.group) == "Output" && *key.owner != '\0' &&
        (owners.empty() || owners.back() != key.owner)) {
      owners.push_back(key.owner);
    }
  }
  EXPECT_EQ(owners, OutputFormats());
}

}  // namespace
}  // namespace rk
