/*
 * Shared helpers and fixture for the preferences window tests. AllSettingTexts snapshots every
 * setting key of gSettings as text, and ChangedSettings compares two snapshots. SeedRow gives each
 * row's setting a non-default value, reading and writing numbers through Number and SetNumber by
 * kind, while Nudge changes a shown control as a user would. SetUp resets gSettings, installs
 * three zipped themes in the temporary folder, swaps the requesters for recording lambdas, and
 * shows a main window whose preferences opener fills prefs_. TearDown undoes those steps; Open
 * replaces any window already open.
 */
#include "tests/gui/preferences_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <filesystem>

#include "i18n/string_table.h"
#include "settings/app_settings.h"
#include "settings/settings_keys.h"
#include "ui/theme_archive.h"

namespace rk::test {

SettingTexts AllSettingTexts() {
  SettingTexts texts;
  for (const SettingKey& key : SettingKeys()) {
    texts[std::string(key.group) + "/" + key.key] = SettingValueText(gSettings, key);
  }
  return texts;
}

// Only names in before are walked: a name only in after is ignored, and after.at throws if before
// holds a name after lacks. Both snapshots normally come from AllSettingTexts, so they hold the
// same keys.
std::set<std::string> ChangedSettings(const SettingTexts& before, const SettingTexts& after) {
  std::set<std::string> changed;
  for (const auto& [name, text] : before) {
    if (after.at(name) != text) changed.insert(name);
  }
  return changed;
}

namespace {

// Reads a numeric setting widened to int64; any other kind reads as 0.
int64_t Number(const SettingKey& key) {
  switch (key.kind) {
    case SettingKind::kInt8:
      return Int8Setting(gSettings, key);
    case SettingKind::kInt32:
      return Int32Setting(gSettings, key);
    case SettingKind::kDate:
      return DateSetting(gSettings, key);
    default:
      return 0;
  }
}

// Any kind other than int8 and date is written as int32; the casts truncate values out of range.
void SetNumber(const SettingKey& key, int64_t value) {
  if (key.kind == SettingKind::kInt8) {
    Int8Setting(gSettings, key) = static_cast<int8_t>(value);
  } else if (key.kind == SettingKind::kDate) {
    DateSetting(gSettings, key) = value;
  } else {
    Int32Setting(gSettings, key) = static_cast<int32_t>(value);
  }
}

}  // namespace

void SeedRow(const PreferenceRow& row, int n) {
  // A row with an empty group has no setting behind it.
  if (row.group[0] == '\0') return;
  const SettingKey& key = SettingNamed(row.group, row.key);
  switch (row.kind) {
    case RowKind::kList: {
      // A list with fewer than two items has no other value. Otherwise the last index is used, or
      // the one before it when the last is already stored: with three items, a stored 2 becomes 1,
      // and anything else becomes 2.
      const int64_t count = static_cast<int64_t>(SplitBars(row.items).size());
      if (count < 2) return;
      SetNumber(key, Number(key) == count - 1 ? count - 2 : count - 1);
      break;
    }
    case RowKind::kDepthList:
      SetNumber(key, RangeValues(key).back());
      break;
    case RowKind::kCheckBox:
      SetNumber(key, Number(key) == 0 ? 1 : 0);
      break;
    case RowKind::kTextField:
    case RowKind::kImageFile:
      TextSetting(gSettings, key) = std::string("seed ") + row.key;
      break;
    case RowKind::kNumber:
      SetNumber(key, 100 + n);
      // The row's companion setting, when it has one, is set to 1 as well.
      if (row.companion[0] != '\0') SetNumber(SettingNamed(row.group, row.companion), 1);
      break;
    case RowKind::kValuePair: {
      // Keeps the value strictly inside low..high and varies it with n: with low 0 and high 200, n
      // 5 gives 1 + 5 % 199 = 6. When that equals the stored value it is moved up by one.
      int64_t value = row.low + 1 + n % (row.high - row.low - 1);
      if (value == Number(key)) value = value < row.high ? value + 1 : value - 1;
      SetNumber(key, value);
      break;
    }
    case RowKind::kOffsetPair:
      // Gives -30 to -24 as n runs through its remainders by 7.
      SetNumber(key, -30 + n % 7);
      break;
    case RowKind::kGammaPair:
      FloatSetting(gSettings, key) = 1.5f;
      break;
    case RowKind::kColourPicker: {
      static constexpr char kDigits[] = "0123456789ABCDEF";
      std::string hex = "1A2B";
      // The last two hex digits come from n: n 27 gives "1A2B1B".
      hex += kDigits[(n / 16) % 16];
      hex += kDigits[n % 16];
      TextSetting(gSettings, key) = hex;
      break;
    }
    case RowKind::kRecentFonts:
      TextSetting(gSettings, key) = "Tahoma";
      break;
    case RowKind::kRecentColours:
      TextSetting(gSettings, key) = n % 2 == 0 ? "FF0000" : "FF8000";
      break;
    case RowKind::kDateField:
      // Whole minutes, as the field shows them.
      SetNumber(key, 999999960 + 60 * n);
      break;
    case RowKind::kFormatList:
      // Only the Output group's format list is seeded.
      if (std::string_view(row.group) == "Output") TextSetting(gSettings, key) = "jpg";
      break;
    case RowKind::kThemeList:
      TextSetting(gSettings, key) = "beta";
      break;
    case RowKind::kLanguage:
    case RowKind::kFixedList:
      break;
  }
}

void SeedEveryRow() {
  int n = 0;
  for (const RowColumn& column : RowColumns()) {
    // n counts from 1 across all columns in order, so every row gets its own n.
    for (const PreferenceRow& row : column.rows) SeedRow(row, ++n);
  }
}

bool Nudge(const RowControls& c) {
  switch (c.row.kind) {
    case RowKind::kList:
    case RowKind::kFormatList:
    case RowKind::kDepthList:
    case RowKind::kRecentFonts:
    case RowKind::kRecentColours:
    case RowKind::kThemeList:
      // The next index wraps: with three items, index 2 goes to 0.
      if (c.list->count() < 2) return false;
      c.list->setCurrentIndex((c.list->currentIndex() + 1) % c.list->count());
      return true;
    case RowKind::kCheckBox:
      c.check->click();
      return true;
    case RowKind::kTextField:
    case RowKind::kImageFile:
      c.text->setText(c.text->text() + "x");
      return true;
    case RowKind::kNumber:
      // Typed as keystrokes after clearing, so the field's own input handling takes part.
      c.text->clear();
      QTest::keyClicks(c.text, "4321");
      return true;
    case RowKind::kValuePair:
    case RowKind::kOffsetPair:
    case RowKind::kGammaPair:
      // Through the track bar, so the pair's link to the spin field is part of the change.
      c.track->setValue(c.track->value() == c.track->minimum() ? c.track->maximum()
                                                               : c.track->minimum());
      return true;
    case RowKind::kColourPicker:
      // The test's colour requester answers a colour no seeded row holds.
      c.button->click();
      return true;
    case RowKind::kDateField:
      c.date->setDateTime(c.date->dateTime().addDays(1));
      return true;
    case RowKind::kLanguage:
    case RowKind::kFixedList:
      return false;
  }
  return false;
}

void PreferencesTest::SetUp() {
  // Language strings load after the defaults, and the path points into the temporary folder before
  // anything can write.
  SetDefaultSettings(gSettings, false);
  LoadStringTable("");
  gSettings.preferencesPath = ConfigPath();
  // Saved before the icons are changed, so TearDown can restore them.
  savedIcons_ = CurrentWindowIcons();
  WindowIcons& icons = CurrentWindowIcons();
  // Three installed themes that replace no image: loading one keeps its name in the settings.
  const std::string gfx = temp_.folder() + "gfx/";
  std::filesystem::create_directories(gfx);
  for (const auto& [base, title] :
       {std::pair<std::string, std::string>{"alpha", ""}, {"beta", "Beta"}, {"gamma", "Gamma"}}) {
    std::string error;
    // Each archive holds only theme.cfg with a Name line; "alpha" gets an empty name.
    ASSERT_TRUE(WriteZipArchive(gfx + base + ".zip",
                                {{"theme.cfg", "[Theme]\r\nName=" + title + "\r\n"}}, error))
        << error;
  }
  icons.folders = {gfx};
  icons.themes = ListIconThemes(icons.folders);
  ASSERT_EQ(icons.themes.size(), 3u);
  gSettings.interface.uiTheme = "beta";
  colourAnswer_ = QColor(1, 2, 3);
  // Each fake requester counts the call in requests_, records what it was given and returns the
  // test's answer.
  gRequesters.colour = [this](QWidget*, const QColor& initial) {
    ++requests_;
    colourAsked_ = initial;
    return colourAnswer_;
  };
  gRequesters.font = [this](QWidget*, const FontChoice& initial) {
    ++requests_;
    fontAsked_ = initial;
    return fontAnswer_;
  };
  gRequesters.openFile = [this](QWidget*, const QString&, const QString&, const QString& filter) {
    ++requests_;
    fileFilter_ = filter;
    return fileAnswer_;
  };
  window_ = std::make_unique<MainWindow>("Brightwell TGA to IMAGE 2.9");
  window_->CompleteSetUp();
  // Windows the main window opens itself also land in prefs_.
  window_->SetPreferencesOpener(
      [this](MainWindow& owner, int page) { prefs_ = OpenPreferencesWindow(owner, page); });
  window_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
}

void PreferencesTest::TearDown() {
  // prefs_ is null if the window was already destroyed, and deleting null does nothing.
  delete prefs_.data();
  window_.reset();
  CurrentWindowIcons() = savedIcons_;
  UseStandardRequesters();
}

PreferencesWindow& PreferencesTest::Open(int page) {
  // Only one preferences window exists at a time, so Row always looks in the one just opened.
  delete prefs_.data();
  prefs_ = OpenPreferencesWindow(*window_, page);
  return *prefs_;
}

const RowControls& PreferencesTest::Row(const std::string& group, const std::string& key) {
  const RowControls* row = prefs_->FindRow(group, key);
  if (row == nullptr) ADD_FAILURE() << "no row shows " << group << "/" << key;
  return *row;
}

}  // namespace rk::test
