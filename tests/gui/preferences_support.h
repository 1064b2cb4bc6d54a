#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <QPointer>
#include <QString>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "prefs_ui/preferences_window.h"
#include "tests/support/test_files.h"
#include "ui/main_window.h"
#include "ui/requesters.h"
#include "ui/window_icons.h"

namespace rk::test {

// Every setting as "Group/Key" -> the text the preferences file would hold.
using SettingTexts = std::map<std::string, std::string>;
SettingTexts AllSettingTexts();
// The "Group/Key" names whose texts differ between two snapshots.
std::set<std::string> ChangedSettings(const SettingTexts& before, const SettingTexts& after);

// Gives the setting behind `row` a valid value that differs from the window defaults (and
// from its neighbours, through `n`), as far as its control can show one.
void SeedRow(const PreferenceRow& row, int n);
// Seeds every row of every page and group.
void SeedEveryRow();

// Changes the control of `row` as a user would, to another valid value; false for a control
// that offers no other value (a list of one item).
bool Nudge(const RowControls& row);

// A shown main window over window defaults, a config.ini in a temporary folder, requesters that
// answer what the test puts in, and three installed themes: "alpha" without a title, "beta"
// and "gamma" (none of them replaces an image).
class PreferencesTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Opens the preferences window at `page` and returns it.
  PreferencesWindow& Open(int page = kPageGeneral);
  const RowControls& Row(const std::string& group, const std::string& key);
  std::string ConfigPath() const { return temp_ / "config.ini"; }

  TempFolder temp_;
  std::unique_ptr<MainWindow> window_;
  QPointer<PreferencesWindow> prefs_;
  WindowIcons savedIcons_;
  // What the colour, font and file requesters answer, and what they were given.
  QColor colourAnswer_;
  QColor colourAsked_;
  FontChoice fontAnswer_;
  FontChoice fontAsked_;
  QString fileAnswer_;
  QString fileFilter_;
  int requests_ = 0;
};

}  // namespace rk::test
