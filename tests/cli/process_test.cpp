// Process-wide values of start-up: version text, per-user folder, instance lock.
#include "app/process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "app/instance_guard.h"
#include "app/version.h"
#include "tests/cli/run_binary.h"
#include "tests/support/test_support.h"

namespace rk {
namespace {

using test::ScopedEnvironment;

// Each case pins how VersionText maps a number to text: 291 gives "2.9.1" and 290 drops its final
// zero to give "2.9", but 10 still gives "1.0" and 7 stays "7".
TEST(VersionText, ShortensATrailingZero) {
  EXPECT_EQ(VersionText(290), "2.9");
  EXPECT_EQ(VersionText(291), "2.9.1");
  EXPECT_EQ(VersionText(300), "3.0");
  EXPECT_EQ(VersionText(7), "7");
  EXPECT_EQ(VersionText(10), "1.0");
  EXPECT_EQ(VersionText(2901), "2.9.01");
  // The title puts the version text after the product name, so this line holds only while
  // kVersionNumber yields "2.9".
  EXPECT_EQ(TitleText(kProductName, kVersionNumber), "Brightwell TGA to IMAGE 2.9");
}

// The config home points at a folder that does not exist yet. The directory check therefore proves
// that every level is created, not just named. The returned path ends with a slash.
TEST(UserDataFolder, IsCreatedLevelByLevelUnderTheConfigHome) {
  test::TempFolder home;
  const std::string config = home / "config";
  const ScopedEnvironment xdg("XDG_CONFIG_HOME", config.c_str());
  EXPECT_EQ(UserDataFolder("Brightwell", "rasterkit"), config + "/Brightwell/rasterkit/");
  EXPECT_TRUE(std::filesystem::is_directory(config + "/Brightwell/rasterkit"));
}

// The XDG base directory rules allow only absolute paths, so the relative value is passed over and
// HOME/.config is used instead.
TEST(UserDataFolder, IgnoresARelativeConfigHome) {
  test::TempFolder home;
  const ScopedEnvironment xdg("XDG_CONFIG_HOME", "relative/config");
  const ScopedEnvironment homeVariable("HOME", home.path().c_str());
  EXPECT_EQ(UserDataFolder("Brightwell", "rasterkit"), home / ".config/Brightwell/rasterkit/");
}

TEST(InstanceLock, LivesInTheRuntimeFolderAndIsHeldOnce) {
  test::TempFolder runtime;
  const ScopedEnvironment xdg("XDG_RUNTIME_DIR", runtime.path().c_str());
  EXPECT_EQ(InstanceLockPath("Title 2.9"), runtime / "Title 2.9.lock");
  EXPECT_TRUE(AcquireInstanceLock("Title 2.9"));
  EXPECT_TRUE(std::filesystem::exists(runtime / "Title 2.9.lock"));
  // A second acquire by the process that already holds the lock still succeeds.
  EXPECT_TRUE(AcquireInstanceLock("Title 2.9"));  // this process already holds it
}

// Only the file name is checked, because the temporary folder itself varies. Without a runtime
// folder, the user id goes into the name.
TEST(InstanceLock, FallsBackToTheTempFolderWithTheUserId) {
  const ScopedEnvironment xdg("XDG_RUNTIME_DIR", nullptr);
  const std::string path = InstanceLockPath("Title 2.9");
  EXPECT_NE(path.find("Title 2.9-" + std::to_string(::getuid()) + ".lock"), std::string::npos);
}

}  // namespace
}  // namespace rk
