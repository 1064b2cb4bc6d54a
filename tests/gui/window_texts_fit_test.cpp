// Every text of the preferences pages and the small windows is shown whole: no caption, check
// box or button cuts its text. Under a real display with RK_SHOT_DIR set, each window is also
// shot for a person to look at (at any QT_SCALE_FACTOR).

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <memory>
#include <string>

#include "prefs_ui/preference_rows.h"
#include "prefs_ui/preferences_window.h"
#include "settings/app_settings.h"
#include "tests/gui/conversion_support.h"
#include "tests/gui/preferences_support.h"
#include "ui/about_window.h"

namespace rk::test {
namespace {

// The shown texts of `window` that their control cuts, as "text (needs N, has M)".
std::vector<std::string> CutTexts(QWidget& window) {
  std::vector<std::string> cut;
  auto check = [&cut](const QWidget& control, const QString& text) {
    if (!control.isVisibleTo(control.window()) || text.isEmpty()) return;
    // Inside a scroll area the visible part is what counts; the control itself is whole.
    const QSize needs = control.sizeHint();
    if (needs.width() > control.width() || needs.height() > control.height() + 2) {
      cut.push_back(text.toStdString() + " (needs " + std::to_string(needs.width()) + " x " +
                    std::to_string(needs.height()) + ", has " + std::to_string(control.width()) +
                    " x " + std::to_string(control.height()) + ")");
    }
  };
  for (const QLabel* label : window.findChildren<QLabel*>()) {
    if (label->wordWrap() || !label->pixmap().isNull()) continue;
    check(*label, label->text());
  }
  for (const QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
    // Buttons without text (colour swatches, "..." pickers, tool buttons) show pictures.
    if (button->text().isEmpty() || button->text() == "...") continue;
    check(*button, button->text());
  }
  return cut;
}

constexpr const char* kPageNames[kPageCount] = {"general", "interface", "input",
                                                "output",  "transform", "adjustment",
                                                "frame",   "watermark", "advanced"};

TEST_F(PreferencesTest, EveryPageShowsItsTextsWhole) {
  for (int page = 0; page < kPageCount; ++page) {
    SCOPED_TRACE(kPageNames[page]);
    PreferencesWindow& w = Open(page);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    for (const std::string& text : CutTexts(w)) ADD_FAILURE() << "cut: " << text;
    ShootWhenAsked(kPageNames[page]);
  }
}

// The frame and watermark pages show their groups only once a kind is chosen.
TEST_F(PreferencesTest, TheFrameAndWatermarkGroupsShowTheirTextsWhole) {
  struct Group {
    const char* name;
    int page;
    int8_t frame;
    int8_t watermark;
  };
  for (const Group& g :
       {Group{"frame-solid", kPageFrame, 1, 0}, Group{"watermark-text", kPageWatermark, 0, 1},
        Group{"watermark-image", kPageWatermark, 0, 2}}) {
    SCOPED_TRACE(g.name);
    gSettings.frame.doFrame = g.frame;
    gSettings.watermark.doWatermark = g.watermark;
    PreferencesWindow& w = Open(g.page);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    for (const std::string& text : CutTexts(w)) ADD_FAILURE() << "cut: " << text;
    ShootWhenAsked(g.name);
    if (auto* area = qobject_cast<QScrollArea*>(w.groupPanel("text")); g.watermark == 1) {
      ASSERT_NE(area, nullptr);
      area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
      ShootWhenAsked("watermark-text-end");
    }
  }
}

TEST_F(PreferencesTest, TheAboutWindowShowsItsTextsWhole) {
  const std::unique_ptr<QDialog> about =
      MakeAboutWindow(window_.get(), "Brightwell TGA to IMAGE 2.9");
  about->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(about.get()));
  for (const std::string& text : CutTexts(*about)) ADD_FAILURE() << "cut: " << text;
  ShootWhenAsked("about");
}

}  // namespace
}  // namespace rk::test
