/*
 * Drives the preferences dialog through the PreferencesTest fixture and checks its fixed geometry,
 * page switching, per-row control layout, how stored settings fill each control, and how controls
 * react to input. Most tests set gSettings, then call Open (optionally naming a page) so the
 * dialog is built from those values. They then reach widgets with Row(group, key), whose
 * RowControls hold the label plus whichever widgets that row kind uses. Two parameterised suites,
 * Rules and Clamping, run one test body over tables of cases: Rules toggles a trigger control and
 * checks its targets, and Clamping types a value and checks both parts of a value pair.
 */
#include "prefs_ui/preferences_window.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include "engine/format_registry.h"
#include "i18n/string_table.h"
#include "prefs_ui/spin_field.h"
#include "settings/app_settings.h"
#include "settings/settings_keys.h"
#include "tests/gui/conversion_support.h"
#include "tests/gui/preferences_support.h"
#include "ui/command_tables.h"

namespace rk::test {
namespace {

// Looks the key up in the "Preferences" section of the language table and returns it as a QString,
// so expected texts follow the table instead of being hard-coded.
QString Pref(const char* key) { return QString::fromStdString(LookupText("Preferences", key)); }

// Equal minimum and maximum sizes mean the dialog cannot be resized. OK is the default button and
// Defaults is not even auto-default, so Enter in a field accepts the dialog and never restores
// defaults.
TEST_F(PreferencesTest, WindowIsAFixedModalDialogWithOkAsItsDefaultButton) {
  PreferencesWindow& w = Open();
  EXPECT_EQ(w.size(), QSize(600, 350));
  EXPECT_EQ(w.minimumSize(), w.maximumSize());
  EXPECT_FALSE(w.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(w.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(w.isModal());
  EXPECT_EQ(w.windowTitle().toStdString(), LookupText("Preferences", "Title"));
  // The list runs from y 10 to 305 (10 + 295), leaving ten pixels above the button row at y 315.
  EXPECT_EQ(w.pageList()->geometry(), QRect(10, 10, 120, 295));
  // One top-level item per page, matching the nine names in the next test.
  EXPECT_EQ(w.pageList()->topLevelItemCount(), 9);
  EXPECT_EQ(w.headerText()->geometry(), QRect(150, 17, 330, 20));
  EXPECT_TRUE(w.headerText()->font().bold());
  EXPECT_EQ(w.headerText()->font().pointSize(), 10);
  EXPECT_EQ(w.defaultsButton()->geometry(), QRect(10, 315, 80, 25));
  EXPECT_EQ(w.okButton()->geometry(), QRect(420, 315, 80, 25));
  EXPECT_EQ(w.cancelButton()->geometry(), QRect(510, 315, 80, 25));
  EXPECT_TRUE(w.okButton()->isDefault());
  EXPECT_FALSE(w.defaultsButton()->isDefault());
  EXPECT_FALSE(w.defaultsButton()->autoDefault());
  // Centred on the main window.
  EXPECT_LE((w.frameGeometry().center() - window_->frameGeometry().center()).manhattanLength(), 8);
}

// Each page is selected through its tree item; the header must show that page's name and exactly
// that page's panel must be visible.
TEST_F(PreferencesTest, PageListShowsOnePageAtATimeWithItsNameInTheHeader) {
  PreferencesWindow& w = Open(kPageGeneral);
  // Names are in page-index order, so the loop relies on kPageCount being nine.
  const char* names[] = {"General",    "Interface", "Input",     "Output",  "Transform",
                         "Adjustment", "Frame",     "Watermark", "Advanced"};
  for (int page = 0; page < kPageCount; ++page) {
    w.pageList()->setCurrentItem(w.pageList()->topLevelItem(page));
    EXPECT_EQ(w.currentPage(), page);
    EXPECT_EQ(w.headerText()->text(), Pref(names[page]));
    for (int other = 0; other < kPageCount; ++other) {
      EXPECT_EQ(w.pagePanel(other)->isHidden(), other != page) << page << " " << other;
    }
  }
  w.ShowPage(9);  // no such page: nothing changes
  // 8 is the last page the loop made current, and it stays current.
  EXPECT_EQ(w.currentPage(), 8);
}

// The toolbar options button and kCommandOutputFormatOptions open the Output page, while
// kCommandPreferences opens General. The stored output format decides which format group the
// Output page shows.
TEST_F(PreferencesTest, CommandsOpenTheOutputPageAtItsFormatGroupOrTheGeneralPage) {
  gSettings.output.format = "jpg";
  window_->optionsButton()->click();
  // ASSERT ends the test here if the click opened no dialog, since every following line
  // dereferences prefs_.
  ASSERT_FALSE(prefs_.isNull());
  EXPECT_EQ(prefs_->currentPage(), kPageOutput);
  EXPECT_FALSE(prefs_->formatGroup(kPageOutput, "jpg")->isHidden());
  EXPECT_TRUE(prefs_->formatGroup(kPageOutput, "bmp")->isHidden());
  // Closes this dialog before the next command opens it again.
  prefs_->reject();
  window_->RunCommand(kCommandPreferences);
  EXPECT_EQ(prefs_->currentPage(), kPageGeneral);
  prefs_->reject();
  window_->RunCommand(kCommandOutputFormatOptions);
  EXPECT_EQ(prefs_->currentPage(), kPageOutput);
}

// Every row sits at its place in its column, its control where its kind puts it.
TEST_F(PreferencesTest, RowsFollowTheRowLayout) {
  PreferencesWindow& w = Open();
  // Counts rows per column. The map's default of zero gives each column's first row index 0, and
  // the post-increment hands the current index to this row.
  std::map<int, int> rowInColumn;
  for (const RowControls& c : w.rows()) {
    const int r = rowInColumn[c.column]++;
    // Rows are 30 pixels apart. For example, the third row (r = 2) puts its control at y 70 and
    // its label at 73.
    const int y = 10 + 30 * r;
    // A 160-wide label from x 10 ends at 170, where every control column starts.
    EXPECT_EQ(c.label->geometry(), QRect(10, 13 + 30 * r, 160, 20)) << c.row.key;
    switch (c.row.kind) {
      case RowKind::kCheckBox:
        EXPECT_EQ(c.check->geometry(), QRect(170, y, 240, 20));
        break;
      case RowKind::kNumber:
        // The text field spans 170..330, and the unit box starts at 340, one pixel higher and 21
        // tall.
        EXPECT_EQ(c.text->geometry(), QRect(170, y, 160, 20));
        // At least 70 wide: wider where the longest unit name needs it.
        EXPECT_EQ(c.unit->geometry().topLeft(), QPoint(340, y - 1));
        EXPECT_EQ(c.unit->height(), 21);
        EXPECT_GE(c.unit->width(), 70);
        break;
      // For the three pair kinds, the slider spans 170..340 and the right-aligned spin field spans
      // 340..410.
      case RowKind::kValuePair:
      case RowKind::kOffsetPair:
      case RowKind::kGammaPair:
        EXPECT_EQ(c.track->geometry(), QRect(170, y, 170, 20));
        EXPECT_EQ(c.spin->geometry(), QRect(340, y, 70, 20));
        EXPECT_TRUE(c.spin->alignment() & Qt::AlignRight);
        break;
      case RowKind::kColourPicker:
        // The colour button is 22 tall at y - 1, so it overhangs the 20-pixel row by a pixel on
        // each side. The read-only text starts at 220.
        EXPECT_EQ(c.button->geometry(), QRect(170, y - 1, 44, 22));
        EXPECT_EQ(c.button->iconSize(), QSize(34, 12));
        EXPECT_EQ(c.text->geometry(), QRect(220, y, 190, 20));
        EXPECT_TRUE(c.text->isReadOnly());
        break;
      case RowKind::kRecentFonts:
      case RowKind::kRecentColours:
        // The 214-wide list ends at 384, and the 22-wide "..." button at 389 ends at 411.
        EXPECT_EQ(c.list->geometry(), QRect(170, y, 214, 21));
        EXPECT_EQ(c.button->geometry(), QRect(389, y - 1, 22, 22));
        EXPECT_EQ(c.button->text(), "...");
        break;
      case RowKind::kDateField:
        EXPECT_EQ(c.date->geometry(), QRect(170, y, 240, 21));
        EXPECT_EQ(c.date->displayFormat(), "yyyy/MM/dd HH:mm");
        break;
      case RowKind::kTextField:
        EXPECT_EQ(c.text->geometry(), QRect(170, y, 240, 20));
        break;
      case RowKind::kImageFile:
        EXPECT_EQ(c.text->geometry(), QRect(170, y, 214, 20));
        EXPECT_EQ(c.button->geometry(), QRect(389, y - 1, 22, 22));
        break;
      default:
        // Every other kind is a 240-wide drop-down list. The row key is streamed so a failure
        // names its row.
        EXPECT_EQ(c.list->geometry(), QRect(170, y, 240, 21)) << c.row.key;
        break;
    }
  }
}

// Each listed panel must be a frameless QScrollArea whose inner widget is taller than what shows.
// For example, the text group shows 215 of its 610 pixels and scrolls ten pixels per step.
TEST_F(PreferencesTest, ScrollableAreasHaveTheirInnerSizesAndTenPixelSteps) {
  PreferencesWindow& w = Open();
  struct Area {
    QWidget* panel;
    QSize inner;
  };
  const Area areas[] = {{w.pagePanel(kPageTransform), {420, 375}},
                        {w.pagePanel(kPageAdjustment), {420, 285}},
                        {w.groupPanel("frame"), {420, 310}},
                        {w.groupPanel("text"), {420, 610}},
                        {w.groupPanel("image"), {420, 310}}};
  for (const Area& area : areas) {
    auto* scroll = qobject_cast<QScrollArea*>(area.panel);
    // qobject_cast yields null when the panel is not a QScrollArea. The ASSERT stops the test
    // before scroll is dereferenced, naming the panel by its object name.
    ASSERT_NE(scroll, nullptr) << area.panel->objectName().toStdString();
    EXPECT_EQ(scroll->widget()->size(), area.inner);
    EXPECT_EQ(scroll->verticalScrollBar()->singleStep(), 10);
    EXPECT_EQ(scroll->frameShape(), QFrame::NoFrame);
  }
  EXPECT_EQ(w.groupPanel("text")->geometry(), QRect(0, 40, 450, 215));
  // The page occupies x 140..590 and y 50..305, so it ends level with the page list and with the
  // Cancel button's right edge (510 + 80).
  EXPECT_EQ(w.pagePanel(kPageTransform)->geometry(), QRect(140, 50, 450, 255));
}

// Labels fit their place, and no label or list item names a text the language table lacks.
TEST_F(PreferencesTest, LabelsFitTheirPlaceAtTheDefaultFont) {
  PreferencesWindow& w = Open(kPageTransform);
  ShootWhenAsked("transform");  // the unit boxes, under a real display
  // Whatever the table returns for a key it lacks. Any label or item equal to this text names a
  // missing entry.
  const QString missing = QString::fromStdString(LookupText("Preferences", "No Such Text"));
  for (const RowControls& c : w.rows()) {
    // Measured with the label's own font against the 160-pixel label width from the row layout.
    EXPECT_LE(c.label->fontMetrics().horizontalAdvance(c.label->text()), 160)
        << c.label->text().toStdString();
    EXPECT_NE(c.label->text(), missing) << c.row.key;
    // A unit box shows its longest name whole ("Percent", not "Percen").
    if (c.unit != nullptr) {
      EXPECT_GE(c.unit->width(), c.unit->sizeHint().width()) << c.row.key;
    }
    // Either pointer is null for rows without that widget. The loop condition tests list before
    // calling count on it.
    for (QComboBox* list : {c.list, c.unit}) {
      for (int i = 0; list != nullptr && i < list->count(); ++i) {
        EXPECT_NE(list->itemText(i), missing) << c.row.key << " item " << i;
      }
    }
  }
}

// A stored depth that is not among a format's items leaves the list with no selection (index -1),
// while 0 selects Auto.
TEST_F(PreferencesTest, BitDepthListsShowAutoOrTheStoredDepthElseNoSelection) {
  gSettings.output.gifBpp = 24;
  gSettings.output.pngBpp = 48;
  Open(kPageOutput);
  const RowControls& gif = Row("Output", "GIF BPP");
  EXPECT_EQ(gif.list->currentIndex(), -1);
  EXPECT_EQ(Row("Output", "PNG BPP").list->currentText(), "48");
  gSettings.output.gifBpp = 0;
  // Opening again rebuilds the controls from the changed setting: gifBpp 0 now shows Auto.
  Open(kPageOutput);
  EXPECT_EQ(Row("Output", "GIF BPP").list->currentText(), Pref("Auto"));
  QStringList items;
  const RowControls& bmp = Row("Output", "BMP BPP");
  for (int i = 0; i < bmp.list->count(); ++i) items << bmp.list->itemText(i);
  // Auto comes first, then the BMP depths in ascending order.
  EXPECT_EQ(items, QStringList({Pref("Auto"), "1", "4", "8", "16", "24", "32"}));
}

// The track holds a shifted or scaled value. Brightness -30 sits at 70 (value + 100), gamma 1.5 at
// 150 (value × 100) shown with two decimals, and quality 77 at 77.
TEST_F(PreferencesTest, ValuePairsShowTheirSettingInBothParts) {
  gSettings.adjustment.imageBrightness = -30;
  gSettings.adjustment.imageGamma = 1.5f;
  gSettings.output.jpgQuality = 77;
  Open(kPageAdjustment);
  const RowControls& brightness = Row("Adjustment", "Image Brightness");
  EXPECT_EQ(brightness.track->value(), 70);
  EXPECT_EQ(brightness.spin->text(), "-30");
  const RowControls& gamma = Row("Adjustment", "Image Gamma");
  EXPECT_EQ(gamma.track->value(), 150);
  EXPECT_EQ(gamma.spin->text(), "1.50");
  // Row reaches the Output page's row even though the dialog opened on Adjustment.
  const RowControls& quality = Row("Output", "JPG Quality");
  EXPECT_EQ(quality.track->value(), 77);
  EXPECT_EQ(quality.spin->text(), "77");
}

TEST_F(PreferencesTest, RecentColoursShowSwatchesAndNames) {
  // Entries are split on commas with surrounding spaces dropped. Known colours get their names
  // (ff0000 Red, 00ff00 Lime), others "Color #hex", and fontColor 123456 selects item 1.
  gSettings.watermark.fontColors = "ff0000, 123456,00ff00";
  gSettings.watermark.fontColor = "123456";
  Open(kPageWatermark);
  const RowControls& colours = Row("Watermark", "Font Color");
  ASSERT_EQ(colours.list->count(), 3);
  EXPECT_EQ(colours.list->itemText(0), Pref("Red"));
  EXPECT_EQ(colours.list->itemText(1), Pref("Color") + " #123456");
  EXPECT_EQ(colours.list->itemText(2), Pref("Lime"));
  EXPECT_FALSE(colours.list->itemIcon(0).isNull());
  EXPECT_EQ(colours.list->currentIndex(), 1);
}

// With an empty list, the current font becomes its only entry and is written to gSettings at once.
// Rejecting the dialog leaves that value in place.
TEST_F(PreferencesTest, AnEmptyFontListStartsWithTheCurrentFontAtOnce) {
  gSettings.watermark.fonts = "";
  gSettings.watermark.font = "Arial";
  Open(kPageWatermark);
  const RowControls& fonts = Row("Watermark", "Font");
  ASSERT_EQ(fonts.list->count(), 1);
  EXPECT_EQ(fonts.list->currentText(), "Arial");
  EXPECT_EQ(gSettings.watermark.fonts, "Arial");
  prefs_->reject();
  EXPECT_EQ(gSettings.watermark.fonts, "Arial");
}

TEST_F(PreferencesTest, FontListSelectsTheCurrentFontIgnoringCase) {
  // " Tahoma " is trimmed to "Tahoma" and matched against "tahoma" without regard to case.
  gSettings.watermark.fonts = "Arial, Tahoma ,Verdana";
  gSettings.watermark.font = "tahoma";
  Open(kPageWatermark);
  EXPECT_EQ(Row("Watermark", "Font").list->currentText(), "Tahoma");
}

// The Input format list holds only TGA, yet all six family groups exist, hidden, and their rows
// are filled from settings. For example, rawLoadAs 4 selects item 4.
TEST_F(PreferencesTest, InputPageShowsOnlyItsFormatListYetHoldsEveryFamilyOption) {
  gSettings.input.rawLoadAs = 4;
  gSettings.input.psdColorMode = 2;
  PreferencesWindow& w = Open(kPageInput);
  const RowControls& format = Row("Input", "Format");
  EXPECT_EQ(format.list->count(), 1);
  EXPECT_EQ(format.list->currentText(), "TGA");
  EXPECT_FALSE(format.list->itemIcon(0).isNull());
  for (const char* family : {"dds", "gif", "ico", "tiff", "psd", "raw"}) {
    ASSERT_NE(w.formatGroup(kPageInput, family), nullptr) << family;
    EXPECT_TRUE(w.formatGroup(kPageInput, family)->isHidden()) << family;
  }
  EXPECT_EQ(Row("Input", "RAW Load As").list->currentIndex(), 4);
  EXPECT_EQ(Row("Input", "PSD Color Mode").list->currentIndex(), 2);
}

// Each output format shows its own group alone, built from its settings.
TEST_F(PreferencesTest, ExactlyTheSelectedFormatsGroupIsShown) {
  PreferencesWindow& w = Open(kPageOutput);
  const RowControls& format = Row("Output", "Format");
  // One list item per OutputFormats entry, in the same order, shown upper-cased.
  ASSERT_EQ(format.list->count(), static_cast<int>(OutputFormats().size()));
  for (int i = 0; i < format.list->count(); ++i) {
    format.list->setCurrentIndex(i);
    const std::string& selected = OutputFormats()[static_cast<size_t>(i)];
    EXPECT_EQ(format.list->currentText().toStdString(),
              QString::fromStdString(selected).toUpper().toStdString());
    // Counts visible groups over all formats; only the selected format's group may be among them.
    int shown = 0;
    for (const std::string& extension : OutputFormats()) {
      if (!w.formatGroup(kPageOutput, extension)->isHidden()) {
        ++shown;
        EXPECT_EQ(extension, selected);
      }
    }
    EXPECT_EQ(shown, 1) << selected;
    const RowControls& depth = Row("Output", DepthSettingKey(selected));
    EXPECT_EQ(depth.label->text(), Pref("Bits Per Pixel"));
    // One more item than DepthValues holds: the leading Auto item seen in the BMP test.
    EXPECT_EQ(depth.list->count(), static_cast<int>(DepthValues(selected).size()) + 1);
  }
}

TEST_F(PreferencesTest, FormatGroupsHoldTheirOptionsWithItemsInCodeOrder) {
  Open(kPageOutput);
  struct Expected {
    const char* key;
    const char* label;
    std::vector<const char*> items;
  };
  // Two rows share the "Compression" label but have separate keys, each checked with its own
  // items.
  const Expected rows[] = {
      {"TIFF Color Mode", "Color Mode", {"RGB", "CMYK"}},
      {"JPG Save As",
       "Save As",
       {"Baseline Standard", "Baseline Simple", "Baseline Optimized", "Progressive"}},
      {"EXR Compression", "Compression", {"None", "ZIP", "PIZ", "PXR24", "B44"}},
      {"PNG Compression", "Compression", {"None", "ZLIB1", "ZLIB6", "ZLIB9"}},
  };
  for (const Expected& e : rows) {
    const RowControls& row = Row("Output", e.key);
    EXPECT_EQ(row.label->text(), Pref(e.label));
    ASSERT_EQ(row.list->count(), static_cast<int>(e.items.size())) << e.key;
    for (size_t i = 0; i < e.items.size(); ++i) {
      EXPECT_EQ(row.list->itemText(static_cast<int>(i)), Pref(e.items[i]));
    }
  }
  // PNG Interlaced is a check-box row and WEBP Quality a value pair.
  EXPECT_NE(Row("Output", "PNG Interlaced").check, nullptr);
  EXPECT_NE(Row("Output", "WEBP Quality").spin, nullptr);
  // pcx shows its one compression, with no setting behind it.
  QComboBox* pcx = prefs_->formatGroup(kPageOutput, "pcx")->findChildren<QComboBox*>().back();
  // The last combo box in the pcx group is taken as its compression list.
  EXPECT_EQ(pcx->count(), 1);
  EXPECT_EQ(pcx->currentText(), Pref("RLE"));
}

// Every rule, as the user toggles its control one way and back.
struct RuleCase {
  // Becomes the suffix of the instantiated test's name.
  const char* name;
  // Page group passed to Row for the trigger and for every row target.
  const char* group;
  const char* key;                   // the trigger
  int on;                            // item to select; -1: check the box
  int off;                           // item to select; -1: uncheck the box
  std::vector<const char*> targets;  // rows of the same group, or "#id" for a group
  bool show;                         // shows instead of enables
};

class Rules : public PreferencesTest, public testing::WithParamInterface<RuleCase> {};

// Runs the on/off sequence twice, so a rule that only acts on its first change fails.
TEST_P(Rules, ActOnTheirTargetsBothWays) {
  const RuleCase& rule = GetParam();
  Open();
  const RowControls& trigger = Row(rule.group, rule.key);
  // Check-box triggers ignore the item and list triggers ignore the flag, so each case sets the
  // unused field to -1 or false.
  const auto set = [&](int item, bool checked) {
    if (trigger.check != nullptr) {
      trigger.check->setChecked(checked);
    } else {
      trigger.list->setCurrentIndex(item);
    }
  };
  // A "#id" target is active when its group panel is visible. A row target is active when every
  // part is shown (show rules) or enabled (other rules).
  const auto active = [&](const char* target) {
    if (target[0] == '#') return !prefs_->groupPanel(target + 1)->isHidden();
    const RowControls& row = Row(rule.group, target);
    bool all = true;
    for (QWidget* part : row.Parts())
      all = all && (rule.show ? !part->isHidden() : part->isEnabled());
    return all;
  };
  // Written out rather than as !active: every part must be hidden or disabled, so a row changed
  // only in part fails both checks.
  const auto none = [&](const char* target) {
    if (target[0] == '#') return prefs_->groupPanel(target + 1)->isHidden();
    const RowControls& row = Row(rule.group, target);
    bool all = true;
    for (QWidget* part : row.Parts())
      all = all && (rule.show ? part->isHidden() : !part->isEnabled());
    return all;
  };
  for (int round = 0; round < 2; ++round) {
    set(rule.on, true);
    for (const char* target : rule.targets) EXPECT_TRUE(active(target)) << target;
    set(rule.off, false);
    for (const char* target : rule.targets) EXPECT_TRUE(none(target)) << target;
  }
}

// Watermark items run 0 none, 1 text, 2 image, so switching between text and image hides the other
// group. RAW items 1 and 2 enable the size fields and 4 and 5 the tone mapping.
INSTANTIATE_TEST_SUITE_P(
    Preferences, Rules,
    testing::Values(
        RuleCase{"rotation",
                 "Transform",
                 "Do Image Rotation",
                 -1,
                 -1,
                 {"Image Rotation Type", "Image Rotation", "Image Rotation Back Color"},
                 false},
        RuleCase{"resize",
                 "Transform",
                 "Do Image Resize",
                 -1,
                 -1,
                 {"Image Width", "Image Height", "Keep Aspect Ratio", "Image Resize Type",
                  "Image Resize Algorithm"},
                 false},
        RuleCase{
            "threshold", "Adjustment", "Do Image Threshold", -1, -1, {"Image Threshold"}, false},
        RuleCase{
            "dither", "Adjustment", "Do Image Dither", -1, -1, {"Image Dither Algorithm"}, false},
        RuleCase{"frame", "Frame", "Do Frame", 1, 0, {"#frame"}, true},
        RuleCase{"watermark_text", "Watermark", "Do Watermark", 1, 0, {"#text"}, true},
        RuleCase{"watermark_image", "Watermark", "Do Watermark", 2, 0, {"#image"}, true},
        RuleCase{"watermark_text_to_image", "Watermark", "Do Watermark", 1, 2, {"#text"}, true},
        RuleCase{"watermark_image_to_text", "Watermark", "Do Watermark", 2, 1, {"#image"}, true},
        RuleCase{"timestamp", "Advanced", "File Timestamp", 2, 1, {"Custom Timestamp"}, false},
        RuleCase{"raw_8_bit",
                 "Input",
                 "RAW Load As",
                 1,
                 0,
                 {"RAW Header Size", "RAW Image Width", "RAW Image Height"},
                 false},
        RuleCase{"raw_16_bit",
                 "Input",
                 "RAW Load As",
                 2,
                 3,
                 {"RAW Header Size", "RAW Image Width", "RAW Image Height"},
                 false},
        RuleCase{"raw_48_hs", "Input", "RAW Load As", 4, 0, {"RAW Tone Mapping"}, false},
        RuleCase{"raw_48", "Input", "RAW Load As", 5, 3, {"RAW Tone Mapping"}, false}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(PreferencesTest, RawLoadAsEnablesEitherTheSizesOrTheToneMapping) {
  Open(kPageInput);
  const RowControls& loadAs = Row("Input", "RAW Load As");
  // Uses the list when the row has one, else the text field.
  const auto enabled = [&](const char* key) {
    return Row("Input", key).list != nullptr ? Row("Input", key).list->isEnabled()
                                             : Row("Input", key).text->isEnabled();
  };
  // Starts at -1, no selection, and expects neither set enabled there or at items 0 and 3.
  for (int item = -1; item < loadAs.list->count(); ++item) {
    loadAs.list->setCurrentIndex(item);
    const bool sizes = item == 1 || item == 2;
    const bool tone = item == 4 || item == 5;
    EXPECT_EQ(enabled("RAW Header Size"), sizes) << item;
    EXPECT_EQ(enabled("RAW Image Width"), sizes) << item;
    EXPECT_EQ(enabled("RAW Image Height"), sizes) << item;
    EXPECT_EQ(enabled("RAW Tone Mapping"), tone) << item;
  }
}

// With the watermark on, the scale rows stay hidden and Text Size offers a single item.
TEST_F(PreferencesTest, ScaleRowsStayHiddenWithTheirOneSizeItem) {
  gSettings.watermark.doWatermark = 1;
  Open(kPageWatermark);
  EXPECT_TRUE(Row("Watermark", "Text Scale").track->isHidden());
  EXPECT_TRUE(Row("Watermark", "Image Scale").label->isHidden());
  EXPECT_EQ(Row("Watermark", "Text Size").list->count(), 1);
}

// Typed into the spin field, a value is read, clamped and shown in both parts.
struct ClampCase {
  const char* name;
  const char* group;
  const char* key;
  const char* typed;
  const char* shown;
  int track;
};

class Clamping : public PreferencesTest, public testing::WithParamInterface<ClampCase> {};

// editingFinished is emitted by hand, as when focus leaves the field, because setText alone does
// not end the edit.
TEST_P(Clamping, HoldsTypedValuesToTheRange) {
  const ClampCase& c = GetParam();
  Open();
  const RowControls& row = Row(c.group, c.key);
  row.spin->lineEdit()->setText(c.typed);
  emit row.spin->editingFinished();
  EXPECT_EQ(row.spin->text(), c.shown);
  EXPECT_EQ(row.track->value(), c.track);
}

// Out-of-range and non-numeric input clamps to the limits. "abc" becomes the minimum 1, brightness
// 250 shows 100 with the track at 200, gamma 1.006 rounds to 1.01 (track 101), and 0 becomes 0.01.
INSTANTIATE_TEST_SUITE_P(
    Preferences, Clamping,
    testing::Values(
        ClampCase{"quality_above", "Output", "JPG Quality", "150", "100", 100},
        ClampCase{"quality_not_a_number", "Output", "JPG Quality", "abc", "1", 1},
        ClampCase{"brightness_above", "Adjustment", "Image Brightness", "250", "100", 200},
        ClampCase{"brightness_below", "Adjustment", "Image Brightness", "-250", "-100", 0},
        ClampCase{"gamma_two_decimals", "Adjustment", "Image Gamma", "2.5", "2.50", 250},
        ClampCase{"gamma_zero", "Adjustment", "Image Gamma", "0", "0.01", 1},
        ClampCase{"gamma_rounds", "Adjustment", "Image Gamma", "1.006", "1.01", 101},
        ClampCase{"gamma_above", "Adjustment", "Image Gamma", "12", "9.99", 999},
        ClampCase{"gamma_not_a_number", "Adjustment", "Image Gamma", "nan", "0.01", 1},
        ClampCase{"rotation_above", "Transform", "Image Rotation", "400", "360", 360},
        ClampCase{"opacity_zero", "Frame", "Solid Opacity", "0", "1", 1},
        ClampCase{"folders_above", "Advanced", "Out Folders Number", "99", "50", 50}),
    [](const auto& p) { return std::string(p.param.name); });

// Brightness track 130 shows 30, and gamma 250 shows 2.50. A gamma step is 0.01 and moves the
// track by one. Quality stops at 100, and three steps down put the track at 97.
TEST_F(PreferencesTest, TrackBarsSetTheirSpinFields) {
  Open();
  const RowControls& brightness = Row("Adjustment", "Image Brightness");
  brightness.track->setValue(130);
  EXPECT_EQ(brightness.spin->text(), "30");
  const RowControls& gamma = Row("Adjustment", "Image Gamma");
  gamma.track->setValue(250);
  EXPECT_EQ(gamma.spin->text(), "2.50");
  gamma.spin->stepBy(1);
  EXPECT_EQ(gamma.spin->text(), "2.51");
  EXPECT_EQ(gamma.track->value(), 251);
  const RowControls& quality = Row("Output", "JPG Quality");
  quality.spin->setValue(100);
  quality.spin->stepBy(1);
  EXPECT_EQ(quality.spin->text(), "100");
  quality.spin->stepBy(-3);
  EXPECT_EQ(quality.track->value(), 97);
}

// While typing, a complete in-range number moves the track at once but keeps the typed text.
// Typing "150" leaves the track at 15 from "15" until the edit ends and clamps it to 100.
TEST_F(PreferencesTest, TypingACompleteNumberMovesTheTrackBarAndKeepsTheText) {
  Open();
  const RowControls& gamma = Row("Adjustment", "Image Gamma");
  gamma.spin->lineEdit()->clear();
  QTest::keyClicks(gamma.spin->lineEdit(), "2.5");
  EXPECT_EQ(gamma.track->value(), 250);
  EXPECT_EQ(gamma.spin->text(), "2.5");
  emit gamma.spin->editingFinished();
  EXPECT_EQ(gamma.spin->text(), "2.50");
  const RowControls& quality = Row("Output", "JPG Quality");
  quality.spin->lineEdit()->clear();
  QTest::keyClicks(quality.spin->lineEdit(), "150");  // out of range: waits for the edit's end
  EXPECT_EQ(quality.track->value(), 15);
  emit quality.spin->editingFinished();
  EXPECT_EQ(quality.track->value(), 100);
}

// Matching inactive and active highlights keep the selected page visible while focus is in another
// field.
TEST_F(PreferencesTest, PageSelectionStaysDrawnWithoutTheFocus) {
  PreferencesWindow& w = Open();
  const QPalette palette = w.pageList()->palette();
  EXPECT_EQ(palette.color(QPalette::Inactive, QPalette::Highlight),
            palette.color(QPalette::Active, QPalette::Highlight));
}

// The minus sign and the letter are dropped and the digits stop at nine, so "-12a3456789012"
// becomes "123456789".
TEST_F(PreferencesTest, NumberFieldsTakeNineDigitsAtMost) {
  Open(kPageFrame);
  QLineEdit* field = Row("Frame", "Solid Left").text;
  field->clear();
  QTest::keyClicks(field, "-12a3456789012");
  EXPECT_EQ(field->text(), "123456789");
}

// The field accepts times from 1970/01/01 00:00 to 9999/12/31 23:59. Dates beyond either end are
// pulled to the nearest limit, while 2100 stays as set.
TEST_F(PreferencesTest, DateFieldStopsWhereTheSettingCanHoldTheTime) {
  gSettings.advanced.customTimestamp = 1000000020;
  Open(kPageAdvanced);
  QDateTimeEdit* date = Row("Advanced", "Custom Timestamp").date;
  EXPECT_EQ(date->text(), "2001/09/09 01:47");
  date->setDateTime(QDateTime(QDate(2100, 1, 1), QTime(0, 0), Qt::UTC));
  EXPECT_EQ(date->text(), "2100/01/01 00:00");  // past 2038: the setting holds 64-bit times
  date->setDateTime(QDateTime(QDate(10000, 1, 2), QTime(0, 0), Qt::UTC));
  EXPECT_EQ(date->text(), "9999/12/31 23:59");
  date->setDateTime(QDateTime(QDate(1960, 1, 1), QTime(0, 0), Qt::UTC));
  EXPECT_EQ(date->text(), "1970/01/01 00:00");
}

}  // namespace
}  // namespace rk::test
