/*
 * Drives the preferences window through the PreferencesTest fixture. Each test sets or seeds
 * gSettings, opens the window at a page and works its controls. It then leaves with OK, Return,
 * Cancel, Escape, the close box or Defaults, and checks gSettings and the config.ini that
 * LoadPreferences reads back. Snapshots from AllSettingTexts, compared by ChangedSettings, show
 * which "Group/Key" settings moved; kDerived is removed from them because OK writes those two
 * anyway. The colour, font and file requesters are the fixture's fakes: they return colourAnswer_,
 * fontAnswer_ and fileAnswer_ and record what they were given.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>
#include <filesystem>

#include "i18n/string_table.h"
#include "prefs_ui/preferences_window.h"
#include "prefs_ui/spin_field.h"
#include "settings/app_settings.h"
#include "settings/preferences_file.h"
#include "settings/settings_keys.h"
#include "tests/gui/file_list_support.h"
#include "tests/gui/preferences_support.h"
#include "ui/output_history.h"
#include "ui/window_session.h"

namespace rk::test {
namespace {

// What OK may change although no control was touched: the language it always writes and the
// colour-correction flag it derives.
const std::set<std::string> kDerived = {"General/Language", "Adjustment/Do Image Color Correction"};

// Takes the set by value, so the caller's set is untouched; erasing a name that is not present
// does nothing.
std::set<std::string> WithoutDerived(std::set<std::string> names) {
  for (const std::string& name : kDerived) names.erase(name);
  return names;
}

// With every edited setting at a valid value other than its default, OK changes nothing.
TEST_F(PreferencesTest, OkWithoutChangesStoresWhatWasShown) {
  // Seeding first makes every shown value differ from the defaults, so a control that fails to
  // write back its value, or writes it under another key, shows up as a change.
  SeedEveryRow();
  const SettingTexts before = AllSettingTexts();
  Open();
  prefs_->okButton()->click();
  EXPECT_TRUE(prefs_.isNull() || prefs_->isHidden());
  EXPECT_EQ(WithoutDerived(ChangedSettings(before, AllSettingTexts())), std::set<std::string>());
  // The language is removed from the comparison above, so its stored value is checked here on its
  // own.
  EXPECT_EQ(gSettings.general.language, "en");
}

// Row by row: changing a control changes its own setting and no other, which catches a
// control bound to the wrong key.
TEST_F(PreferencesTest, EachControlChangesExactlyItsOwnSetting) {
  // Counts only the rows that were really nudged; total is the number of rows across all columns,
  // used as the range of indexes into prefs_->rows().
  int rows = 0;
  const size_t total = [] {
    size_t n = 0;
    for (const RowColumn& column : RowColumns()) n += column.rows.size();
    return n;
  }();
  for (size_t index = 0; index < total; ++index) {
    // Each pass starts from fresh defaults, so the previous pass's OK cannot leak into this pass's
    // before-snapshot; the path and theme that SetUp set are put back after it.
    SetDefaultSettings(gSettings, false);
    gSettings.preferencesPath = ConfigPath();
    gSettings.interface.uiTheme = "beta";
    SeedEveryRow();
    const SettingTexts before = AllSettingTexts();
    Open();
    const RowControls& row = prefs_->rows()[index];
    // Nudge returns false for a row with no other value, such as a one-item list, a language row
    // or a fixed list; the window is rejected and the row is not counted.
    if (!Nudge(row)) {
      prefs_->reject();
      continue;
    }
    ++rows;
    prefs_->okButton()->click();
    // Exactly one name is expected: the row's own "Group/Key".
    std::set<std::string> expected{std::string(row.row.group) + "/" + row.row.key};
    EXPECT_EQ(WithoutDerived(ChangedSettings(before, AllSettingTexts())), expected)
        << row.row.label;
  }
  // Guards against a loop that skips most rows and so passes without checking much.
  EXPECT_GT(rows, 100);
}

// OK writes every control kind into config.ini, where the preferences loader finds it.
TEST_F(PreferencesTest, OkWritesTheFileTheLoaderReadsBack) {
  // Seeded values make every key's text differ from the defaults, so a key the file loses or
  // mangles shows up when the loaded text is compared with gSettings.
  SeedEveryRow();
  Open();
  prefs_->okButton()->click();
  AppSettings loaded;
  ASSERT_TRUE(LoadPreferences(loaded, ConfigPath()));
  for (const SettingKey& key : SettingKeys()) {
    // The input load options are not written while tga is the only input family.
    if (std::string_view(key.group) == "Input" && key.owner[0] != '\0') continue;
    EXPECT_EQ(SettingValueText(loaded, key), SettingValueText(gSettings, key))
        << key.group << "/" << key.key;
  }
}

// Edge inputs: no list selection, a unit change, gamma typed but never confirmed, and a lower-case
// hex colour.
TEST_F(PreferencesTest, OkStoresTheEditedValues) {
  Open();
  // With nothing selected, GIF BPP is stored as 0, while Image Rotation Type below is stored as
  // -1.
  Row("Output", "GIF BPP").list->setCurrentIndex(-1);
  const RowControls& width = Row("Transform", "Image Width");
  width.unit->setCurrentIndex(1);
  Row("Transform", "Image Rotation Type").list->setCurrentIndex(-1);
  const RowControls& gamma = Row("Adjustment", "Image Gamma");
  gamma.spin->lineEdit()->setText("2.5");  // stored without an editing end: OK reads it
  Row("Transform", "Image Rotation Back Color").text->setText("a1b2c3");
  prefs_->okButton()->click();
  EXPECT_EQ(gSettings.output.gifBpp, 0);
  EXPECT_EQ(gSettings.transform.imageWidthUnit, 1);
  EXPECT_EQ(gSettings.transform.imageRotationType, -1);
  EXPECT_EQ(gSettings.adjustment.imageGamma, 2.5f);
  // The hex text is stored upper-cased: "a1b2c3" becomes "A1B2C3".
  EXPECT_EQ(gSettings.transform.imageRotationBackColor, "A1B2C3");
  // The gamma change alone turns the derived colour-correction flag on.
  EXPECT_EQ(gSettings.adjustment.doImageColorCorrection, 1);
}

// The Advanced page offers the three output policies in the order of their codes, shows the
// stored one and stores the one chosen, in the settings and in config.ini.
TEST_F(PreferencesTest, TheOutputPolicyRowShowsAndStoresThePolicy) {
  // The stored code 2 must show as index 2, because the items follow the codes 0, 1, 2.
  gSettings.advanced.outputPolicy = 2;
  Open(kPageAdvanced);
  const RowControls& row = Row("Advanced", "Output Policy");
  EXPECT_TRUE(row.list->isVisible());
  EXPECT_EQ(row.label->text(), "Existing Outputs:");
  QStringList items;
  for (int i = 0; i < row.list->count(); ++i) items << row.list->itemText(i);
  EXPECT_EQ(items, QStringList({"Replace", "Keep", "Replace If Not Up to Date"}));
  EXPECT_EQ(row.list->currentIndex(), 2);
  row.list->setCurrentIndex(1);
  prefs_->okButton()->click();
  EXPECT_EQ(gSettings.advanced.outputPolicy, 1);
  AppSettings loaded;
  ASSERT_TRUE(LoadPreferences(loaded, ConfigPath()));
  EXPECT_EQ(loaded.advanced.outputPolicy, 1);
}

// The Advanced page offers the number of files converted at once, 0 (one helper per core) to
// 64, shows the stored number held to that range and stores the one chosen.
TEST_F(PreferencesTest, TheFilesAtOnceRowShowsAndStoresTheHelperCount) {
  // 300 is outside 0..64, so the field shows 64.
  gSettings.advanced.conversionJobs = 300;
  Open(kPageAdvanced);
  const RowControls& row = Row("Advanced", "Conversion Jobs");
  EXPECT_TRUE(row.spin->isVisible());
  EXPECT_EQ(row.label->text(), "Files at Once (0 = Auto):");
  EXPECT_EQ(row.spin->minimum(), 0);
  EXPECT_EQ(row.spin->maximum(), 64);
  EXPECT_EQ(row.spin->value(), 64);
  // Moving the track bar moves the spin field with it, and OK stores the spin's value.
  row.track->setValue(2);
  EXPECT_EQ(row.spin->value(), 2);
  prefs_->okButton()->click();
  EXPECT_EQ(gSettings.advanced.conversionJobs, 2);
  AppSettings loaded;
  ASSERT_TRUE(LoadPreferences(loaded, ConfigPath()));
  EXPECT_EQ(loaded.advanced.conversionJobs, 2);
}

// The flag follows the four adjustments: at their defaults it is 0, and any one off its default
// makes it 1.
TEST_F(PreferencesTest, ColourCorrectionIsDerivedFromTheFourAdjustments) {
  Open(kPageAdjustment);
  prefs_->okButton()->click();
  EXPECT_EQ(gSettings.adjustment.doImageColorCorrection, 0);
  Open(kPageAdjustment);
  // The brightness track is offset by 100: a track value of 101 is stored as brightness 1, and 100
  // as 0.
  Row("Adjustment", "Image Brightness").track->setValue(101);
  prefs_->okButton()->click();
  EXPECT_EQ(gSettings.adjustment.imageBrightness, 1);
  EXPECT_EQ(gSettings.adjustment.doImageColorCorrection, 1);
  Open(kPageAdjustment);
  Row("Adjustment", "Image Brightness").track->setValue(100);
  // Brightness is back at 0 here, so the checked invert alone keeps the flag at 1.
  Row("Adjustment", "Image Invert").check->setChecked(true);
  prefs_->okButton()->click();
  EXPECT_EQ(gSettings.adjustment.doImageColorCorrection, 1);
}

// One text row: the name of the case, the row key, what is typed and the expected stored text.
struct CleanCase {
  const char* name;
  const char* key;
  const char* typed;
  const char* stored;
};

class TextFields : public PreferencesTest, public testing::WithParamInterface<CleanCase> {};

TEST_P(TextFields, AreStoredWithoutTabsLineBreaksAndOuterSpaces) {
  const CleanCase& c = GetParam();
  // The filename mask row lives on the Advanced group; the other cases use Watermark rows.
  const std::string group = std::string_view(c.key) == "Filename Mask" ? "Advanced" : "Watermark";
  Open();
  Row(group, c.key).text->setText(QString::fromUtf8(c.typed));
  prefs_->okButton()->click();
  EXPECT_EQ(TextSetting(gSettings, SettingNamed(group, c.key)), c.stored);
}

// Tabs, CR and LF are removed wherever they stand ("Hello\tWorld" gives "HelloWorld"), and outer
// spaces are trimmed while inner ones stay ("%filename% .%ext%"). "a \n" gives "a", so the trim
// also removes the space that stood before the break.
INSTANTIATE_TEST_SUITE_P(
    Preferences, TextFields,
    testing::Values(CleanCase{"text", "Text", "  Hello\tWorld\r\n ", "HelloWorld"},
                    CleanCase{"image", "Image", " /tmp/logo\n.png\t", "/tmp/logo.png"},
                    CleanCase{"mask", "Filename Mask", "\t%filename% .%ext% \r",
                              "%filename% .%ext%"},
                    CleanCase{"space_before_break", "Text", "a \n", "a"}),
    [](const auto& p) { return std::string(p.param.name); });

// Cancel, Escape and the close box store nothing but the recent lists.
struct CloseCase {
  // A captureless lambda that closes the window in one of the three ways.
  const char* name;
  void (*close)(PreferencesWindow& window);
};

class Closing : public PreferencesTest, public testing::WithParamInterface<CloseCase> {};

TEST_P(Closing, StoresNothingButTheRecentLists) {
  // The file is written first, so it exists and can be compared byte for byte after closing.
  ASSERT_TRUE(SavePreferences(gSettings, ConfigPath()));
  const std::string file = ReadFile(ConfigPath());
  const SettingTexts before = AllSettingTexts();
  PreferencesWindow& w = Open();
  // Every row is changed, so any one that stored on close would show up in the file or the
  // snapshot.
  for (const RowControls& row : w.rows()) Nudge(row);
  // Set after the nudges, so 123456 is the colour the Back Color button adds to its recent list.
  colourAnswer_ = QColor(0x12, 0x34, 0x56);
  Row("Watermark", "Back Color").button->click();
  GetParam().close(w);
  EXPECT_TRUE(prefs_.isNull() || prefs_->isHidden());
  EXPECT_EQ(ReadFile(ConfigPath()), file);
  // The recent back colours are the one setting kept: the colour is appended as soon as it is
  // picked, whatever the window does afterwards.
  EXPECT_EQ(ChangedSettings(before, AllSettingTexts()),
            std::set<std::string>{"Watermark/Back Colors"});
  EXPECT_EQ(gSettings.watermark.backColors,
            "000000,FFFFFF,FF0000,FF8000,FFFF00,008000,00FFFF,0000FF,8000FF,123456");
}

INSTANTIATE_TEST_SUITE_P(
    Preferences, Closing,
    testing::Values(CloseCase{"cancel", [](PreferencesWindow& w) { w.cancelButton()->click(); }},
                    CloseCase{"escape",
                              [](PreferencesWindow& w) {
                                // Escape is sent to the page list, where the focus sits when the
                                // window opens.
                                QTest::keyClick(w.pageList(), Qt::Key_Escape);
                              }},
                    CloseCase{"close_box", [](PreferencesWindow& w) { w.close(); }}),
    [](const auto& p) { return std::string(p.param.name); });

// Return on the page list acts as OK: the unchecked box is stored as 0, and config.ini, which
// SetUp does not create, now exists.
TEST_F(PreferencesTest, ReturnIsOk) {
  Open();
  Row("General", "Save Window Position").check->setChecked(false);
  QTest::keyClick(prefs_->pageList(), Qt::Key_Return);
  EXPECT_EQ(gSettings.general.saveWindowPosition, 0);
  EXPECT_TRUE(std::filesystem::exists(ConfigPath()));
}

// The Defaults question is answered No: exactly one box is shown with the reset question, and the
// window stays open with the edit in place. Nothing is stored, and no config.ini is written.
TEST_F(PreferencesTest, DefaultsAnsweredNoLeavesTheWindowOpenAndUnchanged) {
  BoxAnswerer answer(QMessageBox::No);
  const SettingTexts before = AllSettingTexts();
  Open(kPageTransform);
  Row("Transform", "Do Image Rotation").check->setChecked(true);
  prefs_->defaultsButton()->click();
  ASSERT_EQ(answer.texts().size(), 1);
  EXPECT_EQ(answer.texts()[0].toStdString(), LookupText("Msg", "Ask reset to defaults"));
  ASSERT_FALSE(prefs_.isNull());
  EXPECT_TRUE(prefs_->isVisible());
  EXPECT_TRUE(Row("Transform", "Do Image Rotation").check->isChecked());
  EXPECT_TRUE(ChangedSettings(before, AllSettingTexts()).empty());
  EXPECT_FALSE(std::filesystem::exists(ConfigPath()));
}

// Defaults answered Yes overrides edits made on two different pages as well as the seeded values.
TEST_F(PreferencesTest, DefaultsAnsweredYesStoresTheDefaultsEvenForEditedPages) {
  SeedEveryRow();
  gSettings.file.recentOutFolders = "/x/\t/y/";
  gSettings.file.recentFiles = "/in/a.tga";
  // The two tab-separated folders fill the main window's folder box with "/x/" and "/y/".
  RefreshOutputFolderBox(*window_->outputFolderBox());
  ASSERT_EQ(window_->outputFolderBox()->count(), 2);
  BoxAnswerer answer(QMessageBox::Yes);
  Open(kPageTransform);
  Row("Transform", "Do Image Rotation").check->click();
  prefs_->ShowPage(kPageAdjustment);
  Row("Adjustment", "Image Brightness").track->setValue(170);
  prefs_->defaultsButton()->click();
  EXPECT_TRUE(prefs_.isNull() || prefs_->isHidden());
  AppSettings defaults;
  // The expected values are the window defaults computed for the primary desktop size.
  SetDefaultSettings(defaults, false, PrimaryDesktopSize());
  for (const SettingKey& key : SettingKeys()) {
    // Dates, the theme and the File group are skipped here; the File group is checked below.
    if (key.kind == SettingKind::kDate) continue;  // "now" moves on
    // The default theme is not installed here: loading it falls back to the last one listed.
    if (std::string_view(key.key) == "UI Theme") continue;
    if (std::string_view(key.group) == "File") continue;  // the history, below
    EXPECT_EQ(SettingValueText(gSettings, key), SettingValueText(defaults, key))
        << key.group << "/" << key.key;
  }
  // The recent output folders and files are a history, no preference: Defaults keeps them, in
  // the settings, in the saved file and in the main window's folder box.
  EXPECT_EQ(gSettings.file.recentOutFolders, "/x/\t/y/");
  EXPECT_EQ(gSettings.file.recentFiles, "/in/a.tga");
  EXPECT_EQ(window_->outputFolderBox()->count(), 2);
  EXPECT_EQ(window_->outputFolderBox()->itemText(1), "/y/");
  AppSettings loaded;
  ASSERT_TRUE(LoadPreferences(loaded, ConfigPath()));
  EXPECT_EQ(loaded.file.recentOutFolders, "/x/\t/y/");
  EXPECT_EQ(loaded.file.recentFiles, "/in/a.tga");
  // The file holds the default theme name even though that theme is not installed here.
  EXPECT_EQ(loaded.interface.uiTheme, "handdrawn");
  EXPECT_EQ(loaded.transform.doImageRotation, 0);
  EXPECT_EQ(loaded.adjustment.imageBrightness, 0);
}

// The colour row upper-cases the stored "00ff00", gives the requester the current colour, and
// ignores a cancelled answer, shown by an invalid QColor.
TEST_F(PreferencesTest, ColourPickerShowsTheChosenColour) {
  gSettings.frame.solidTopColor = "00ff00";
  Open(kPageFrame);
  const RowControls& top = Row("Frame", "Solid Top Color");
  EXPECT_EQ(top.text->text(), "00FF00");
  colourAnswer_ = QColor();  // cancelled
  top.button->click();
  EXPECT_EQ(colourAsked_, QColor(0, 255, 0));
  EXPECT_EQ(top.text->text(), "00FF00");
  colourAnswer_ = QColor(0xab, 0xcd, 0xef);
  top.button->click();
  EXPECT_EQ(top.text->text(), "ABCDEF");
  prefs_->okButton()->click();
  EXPECT_EQ(gSettings.frame.solidTopColor, "ABCDEF");
}

// "ff8000" in the recent list matches the answer FF8000 despite the space and the letter case, so
// item 1 is selected and the stored list string keeps its exact text.
TEST_F(PreferencesTest, AKnownRecentColourIsSelectedAndNothingAdded) {
  gSettings.watermark.fontColors = "000000, ff8000";
  gSettings.watermark.fontColor = "000000";
  Open(kPageWatermark);
  const RowControls& colours = Row("Watermark", "Font Color");
  colourAnswer_ = QColor(255, 128, 0);
  colours.button->click();
  EXPECT_EQ(colourAsked_, QColor(0, 0, 0));
  EXPECT_EQ(colours.list->count(), 2);
  EXPECT_EQ(colours.list->currentIndex(), 1);
  EXPECT_EQ(gSettings.watermark.fontColors, "000000, ff8000");
}

// A new colour is appended both to the list, shown as "Color #1A2B3C", and to the stored setting
// at once, without the separating space.
TEST_F(PreferencesTest, ANewRecentColourIsAppendedAndSurvivesCancel) {
  gSettings.watermark.fontColors = "000000";
  Open(kPageWatermark);
  const RowControls& colours = Row("Watermark", "Font Color");
  colourAnswer_ = QColor(0x1a, 0x2b, 0x3c);
  colours.button->click();
  ASSERT_EQ(colours.list->count(), 2);
  EXPECT_EQ(colours.list->currentText(), "Color #1A2B3C");
  EXPECT_EQ(gSettings.watermark.fontColors, "000000,1A2B3C");
  prefs_->cancelButton()->click();
  EXPECT_EQ(gSettings.watermark.fontColors, "000000,1A2B3C");
  // Cancel keeps the appended colour but does not store the selection: the font colour stays
  // "FFFFFF".
  EXPECT_EQ(gSettings.watermark.fontColor, "FFFFFF");
  colourAnswer_ = QColor();  // a cancelled requester adds nothing
  Open(kPageWatermark);
  Row("Watermark", "Font Color").button->click();
  EXPECT_EQ(gSettings.watermark.fontColors, "000000,1A2B3C");
}

// The requester is given the current font, Arial, and the stored size 14. The comma is removed
// from the chosen name, since the fonts setting is comma-separated: "Foo, Bar" becomes "Foo Bar".
TEST_F(PreferencesTest, AFontNameLosesItsCommasAndBringsItsSizeAndStyle) {
  gSettings.watermark.fontSize = 14;
  Open(kPageWatermark);
  fontAnswer_ = {"Foo, Bar", 22, 768, true};
  Row("Watermark", "Font").button->click();
  EXPECT_EQ(fontAsked_.family, "Arial");
  EXPECT_EQ(fontAsked_.pointSize, 14);
  const RowControls& font = Row("Watermark", "Font");
  EXPECT_EQ(font.list->currentText(), "Foo Bar");
  EXPECT_EQ(Row("Watermark", "Font Size").text->text(), "22");
  EXPECT_EQ(Row("Watermark", "Font Style").list->currentText(),
            QString::fromStdString(LookupText("Preferences", "Bold Italic")));
  EXPECT_EQ(gSettings.watermark.fonts, "Arial,Tahoma,Verdana,Foo Bar");
  // A font the list holds already, in another letter case, is selected, not added.
  fontAnswer_ = {"tahoma", 10, 256, true};
  font.button->click();
  EXPECT_EQ(font.list->currentText(), "Tahoma");
  EXPECT_EQ(gSettings.watermark.fonts, "Arial,Tahoma,Verdana,Foo Bar,tahoma");
  // OK stores the selected item's text, "Tahoma", with the size and style that came with the
  // second answer.
  prefs_->okButton()->click();
  EXPECT_EQ(gSettings.watermark.font, "Tahoma");
  EXPECT_EQ(gSettings.watermark.fontSize, 10);
  EXPECT_EQ(gSettings.watermark.fontStyle, 1);
}

// One request: the filter string splits on ";;" into five parts. The first lists all supported
// types, the third is PNG, and the last is a catch-all containing "(*".
TEST_F(PreferencesTest, WatermarkImageRequesterOffersItsFiveFilters) {
  gSettings.watermark.doWatermark = 2;
  gSettings.watermark.image = "/old/logo.png";
  Open(kPageWatermark);
  fileAnswer_ = "/new/mark.png";
  Row("Watermark", "Image").button->click();
  EXPECT_EQ(requests_, 1);
  const QStringList filters = fileFilter_.split(";;");
  ASSERT_EQ(filters.size(), 5);
  EXPECT_TRUE(
      filters[0].startsWith(QString::fromStdString(LookupText("Dialog", "All Supported Files"))));
  EXPECT_TRUE(filters[0].contains("*.jif") && filters[0].contains("*.dib"));
  EXPECT_TRUE(filters[2].startsWith("Portable Network Graphics (*.png"));
  EXPECT_TRUE(filters[4].contains("(*"));
  EXPECT_EQ(Row("Watermark", "Image").text->text(), "/new/mark.png");
  // An empty answer means cancelled, and the path typed earlier stays.
  fileAnswer_.clear();  // cancelled
  Row("Watermark", "Image").button->click();
  EXPECT_EQ(Row("Watermark", "Image").text->text(), "/new/mark.png");
}

// "alpha" has no title and is left out, so three installed themes give two items. Each item shows
// its title but stores the archive base name.
TEST_F(PreferencesTest, EachThemeItemStoresItsOwnArchiveName) {
  gSettings.interface.uiTheme = "alpha";  // installed, but without a title
  Open(kPageInterface);
  const RowControls& themes = Row("Interface", "UI Theme");
  ASSERT_EQ(themes.list->count(), 2);
  EXPECT_EQ(themes.list->itemText(0), "Beta");
  EXPECT_EQ(themes.list->itemText(1), "Gamma");
  themes.list->setCurrentIndex(0);
  prefs_->okButton()->click();
  AppSettings loaded;
  ASSERT_TRUE(LoadPreferences(loaded, ConfigPath()));
  EXPECT_EQ(loaded.interface.uiTheme, "beta");
}

// With no themes the list holds the single "None" item, and OK keeps the stored theme name as it
// was.
TEST_F(PreferencesTest, WithoutThemesTheListHoldsNone) {
  CurrentWindowIcons().themes.clear();
  gSettings.interface.uiTheme = "handdrawn";
  Open(kPageInterface);
  const RowControls& themes = Row("Interface", "UI Theme");
  ASSERT_EQ(themes.list->count(), 1);
  EXPECT_EQ(themes.list->currentText().toStdString(), LookupText("Preferences", "None"));
  prefs_->okButton()->click();
  EXPECT_EQ(gSettings.interface.uiTheme, "handdrawn");
}

// OK shows exactly one box, built from the "Unable to save file" text and the path.
TEST_F(PreferencesTest, AFailedWriteShowsTheErrorWithThePath) {
  // A regular file where the folder should be: no one, root included, can write there.
  WriteFile(temp_ / "blocked", "x");
  gSettings.preferencesPath = temp_ / "blocked/config.ini";
  BoxAnswerer answer(QMessageBox::Ok);
  Open();
  prefs_->okButton()->click();
  ASSERT_EQ(answer.texts().size(), 1);
  EXPECT_TRUE(answer.texts()[0].contains(QString::fromStdString(gSettings.preferencesPath)));
  EXPECT_EQ(answer.texts()[0].toStdString(),
            FormatText(LookupText("Msg", "Unable to save file"), gSettings.preferencesPath));
}

// The path is changed after Open, yet the Defaults write still goes there. Its error is the second
// box, after the Yes answer to the reset question.
TEST_F(PreferencesTest, AFailedWriteOnDefaultsShowsTheErrorToo) {
  WriteFile(temp_ / "blocked", "x");
  BoxAnswerer answer(QMessageBox::Yes);
  Open();
  gSettings.preferencesPath = temp_ / "blocked/config.ini";
  prefs_->defaultsButton()->click();
  ASSERT_EQ(answer.texts().size(), 2);
  EXPECT_TRUE(answer.texts()[1].contains(QString::fromStdString(gSettings.preferencesPath)));
}

// QPointer turns null when the widget is destroyed, so a null toolbar with a live menu shows that
// only the toolbar was rebuilt.
TEST_F(PreferencesTest, AnIconSizeChangeRebuildsOnlyTheToolbar) {
  QPointer<QToolBar> toolbar = window_->mainToolBar();
  QPointer<QMenu> menu = window_->menuBar()->actions().front()->menu();
  Open(kPageInterface);
  Row("Interface", "UI Size").list->setCurrentIndex(4);
  prefs_->okButton()->click();
  EXPECT_TRUE(toolbar.isNull());
  EXPECT_FALSE(menu.isNull());
  EXPECT_EQ(window_->mainToolBar()->iconSize(), QSize(64, 64));
  EXPECT_EQ(gSettings.interface.uiSize, 4);
}

// Item 1 is "Gamma", stored as "gamma"; a theme change replaces the menus as well as the toolbar.
TEST_F(PreferencesTest, AThemeChangeAlsoRebuildsTheMenus) {
  QPointer<QToolBar> toolbar = window_->mainToolBar();
  QPointer<QMenu> menu = window_->menuBar()->actions().front()->menu();
  Open(kPageInterface);
  Row("Interface", "UI Theme").list->setCurrentIndex(1);
  prefs_->okButton()->click();
  EXPECT_TRUE(toolbar.isNull());
  EXPECT_TRUE(menu.isNull());
  EXPECT_EQ(gSettings.interface.uiTheme, "gamma");
}

// A change on a page other than Interface replaces neither the menus nor the toolbar.
TEST_F(PreferencesTest, NoInterfaceChangeKeepsMenusAndToolbar) {
  QPointer<QToolBar> toolbar = window_->mainToolBar();
  QPointer<QMenu> menu = window_->menuBar()->actions().front()->menu();
  Open(kPageOutput);
  Row("Output", "Format").list->setCurrentIndex(9);  // jpg
  prefs_->okButton()->click();
  EXPECT_FALSE(toolbar.isNull());
  EXPECT_FALSE(menu.isNull());
  // The main window's format box follows the stored format.
  EXPECT_EQ(window_->formatBox()->currentData().toInt(), 9);
}

}  // namespace
}  // namespace rk::test
