/*
 * Tests the About, Find a File Converter and Uninstall dialogs, and the icons shown in message
 * boxes. The SmallWindows fixture records each address given to the shell opener as a string, and
 * each box as "title | text" answered Ok; TearDown restores both hooks. Dialogs come from the
 * Make...Window factories, are shown and activated before any key or mouse input, and their
 * widgets are found by object name through Child. FindConverter adds a parameter to the fixture to
 * test how the two fields become a search address or a warning. The last test runs the commands
 * through MainWindow and closes each modal window from a queued timer.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "i18n/string_table.h"
#include "settings/app_settings.h"
#include "tests/gui/conversion_support.h"
#include "ui/about_window.h"
#include "ui/command_tables.h"
#include "ui/find_converter_window.h"
#include "ui/icon_themes.h"
#include "ui/main_window.h"
#include "ui/message_boxes.h"
#include "ui/shell_open.h"
#include "ui/uninstall_window.h"

namespace rk {
namespace {

constexpr char kTitle[] = "Brightwell TGA to IMAGE 2.9";
constexpr char kSite[] = "https://www.brightwell-software.example";

// Records the addresses handed to the system and the boxes shown (answered OK).
class SmallWindows : public testing::Test {
 protected:
  void SetUp() override {
    SetDefaultSettings(gSettings, false);
    LoadStringTable("");
    previousOpener_ = SetShellOpener([this](const QUrl& address) {
      opened_.push_back(address.toString().toStdString());
      return true;
    });
    // Boxes are flattened to "title | text" so that a test can compare a whole warning as one
    // string.
    previousBoxes_ = SetMessageBoxAnswerer([this](QMessageBox& box) {
      boxes_.push_back(box.windowTitle().toStdString() + " | " + box.text().toStdString());
      return static_cast<int>(QMessageBox::Ok);
    });
  }
  void TearDown() override {
    SetShellOpener(previousOpener_);
    SetMessageBoxAnswerer(previousBoxes_);
  }

  // Key clicks go to the focused widget, so every test waits here for activation before it sends
  // input.
  static void Show(QDialog& window) {
    window.show();
    window.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
  }

  // A missing child fails the test but still returns nullptr, so callers ASSERT_NE before they
  // dereference it.
  template <typename T>
  static T* Child(QDialog& window, const char* name) {
    T* child = window.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
  }

  std::vector<std::string> opened_;
  std::vector<std::string> boxes_;
  ShellOpener previousOpener_;
  MessageBoxAnswerer previousBoxes_;
};

// True when any label in the window, at any depth, shows exactly this text.
bool ShowsText(QDialog& window, const QString& text) {
  for (const QLabel* label : window.findChildren<QLabel*>()) {
    if (label->text() == text) return true;
  }
  return false;
}

TEST_F(SmallWindows, AboutShowsTheTitleNoticeAndLinks) {
  QWidget owner;
  const std::unique_ptr<QDialog> about = MakeAboutWindow(&owner, kTitle);
  EXPECT_EQ(about->size(), QSize(360, 240));
  EXPECT_EQ(about->windowTitle(), "About...");
  EXPECT_TRUE(about->isModal());
  EXPECT_EQ(about->parentWidget(), &owner);
  EXPECT_TRUE(ShowsText(*about, kTitle));
  EXPECT_TRUE(
      ShowsText(*about, QString::fromUtf8("\xC2\xA9 Brightwell Software. All rights reserved.")));
  EXPECT_TRUE(ShowsText(*about, "Web:"));
  EXPECT_TRUE(ShowsText(*about, "E-mail:"));
  const QLabel* banner = Child<QLabel>(*about, "aboutBanner");
  ASSERT_NE(banner, nullptr);
  // The banner fills the top 40 pixels across the dialog's full 360-pixel width.
  EXPECT_EQ(banner->geometry(), QRect(0, 0, 360, 40));
  EXPECT_FALSE(banner->pixmap().isNull());
}

TEST_F(SmallWindows, AboutLinksShareOneFontAndFitWhole) {
  // With the usual font the links keep it; with a wide one both are made smaller alike.
  const QFont usual = QApplication::font();
  // The second pass uses a 16-point font. The dialog is built while that font is the application
  // font, and the usual font is restored at once so that later tests keep it.
  for (const qreal points : {usual.pointSizeF(), 16.0}) {
    SCOPED_TRACE(points);
    QFont font = usual;
    font.setPointSizeF(points);
    QApplication::setFont(font);
    const std::unique_ptr<QDialog> about = MakeAboutWindow(nullptr, kTitle);
    QApplication::setFont(usual);
    const QLabel* site = Child<QLabel>(*about, "siteLink");
    const QLabel* mail = Child<QLabel>(*about, "mailLink");
    ASSERT_TRUE(site != nullptr && mail != nullptr);
    EXPECT_EQ(site->font().pointSizeF(), mail->font().pointSizeF());
    // Only at the usual size must the links keep the exact size; at 16 points both must match and
    // each must fit.
    if (points == usual.pointSizeF()) {
      EXPECT_EQ(mail->font().pointSizeF(), points);
    }
    // A sizeHint no wider than the label means the text is not clipped, and the label must lie
    // inside the dialog's width.
    for (const QLabel* link : {site, mail}) {
      EXPECT_LE(link->sizeHint().width(), link->width()) << link->objectName().toStdString();
      EXPECT_GE(link->x(), 0);
      EXPECT_LE(link->geometry().right(), about->width() - 1);
    }
  }
}

TEST_F(SmallWindows, MessageBoxesShowTheirKindInPicturesForTheScreensPixels) {
  struct Shown {
    QMessageBox::Icon kind;
    QImage picture;
    qreal ratio;
    int side;
  };
  std::vector<Shown> shown;
  // The previous answerer is not kept here; TearDown restores the one the fixture saved.
  SetMessageBoxAnswerer([&shown](QMessageBox& box) {
    if (std::getenv("RK_SHOT_DIR") != nullptr) {  // a real display: shown for a person to see
      box.show();
      EXPECT_TRUE(QTest::qWaitForWindowExposed(&box));
      test::ShootWhenAsked(std::to_string(shown.size()).c_str());
      box.hide();
    }
    // The icon is read from Qt's own icon label by object name; if that label is absent, the null
    // image fails the comparisons below.
    const auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label"));
    shown.push_back({box.icon(), label != nullptr ? label->pixmap().toImage() : QImage(),
                     box.devicePixelRatioF(),
                     box.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &box)});
    return static_cast<int>(QMessageBox::Ok);
  });
  ShowInformation("Title", "text");
  ShowWarning("text");
  ShowError("text");
  AskQuestion("Title", "text");
  // Listed in the same order as the four calls above, so shown[i] pairs with kinds[i].
  const std::pair<QMessageBox::Icon, const char*> kinds[] = {
      {QMessageBox::Information, "BoxInformation"},
      {QMessageBox::Warning, "BoxWarning"},
      {QMessageBox::Critical, "BoxError"},
      {QMessageBox::Question, "BoxQuestion"}};
  ASSERT_EQ(shown.size(), std::size(kinds));
  for (size_t i = 0; i < shown.size(); ++i) {
    SCOPED_TRACE(kinds[i].second);
    EXPECT_EQ(shown[i].kind, kinds[i].first);  // the kind stays readable
    // The expected picture is rendered at the icon size and pixel ratio the box itself reported,
    // so the check holds at any screen scale.
    const QImage want = RenderBuiltInIcon(kinds[i].second, shown[i].side, shown[i].ratio);
    EXPECT_EQ(shown[i].picture.size(), want.size());
    EXPECT_EQ(shown[i].picture.devicePixelRatio(), shown[i].ratio);
    // Both images are converted to one format so that equality compares pixels, not storage
    // formats.
    EXPECT_EQ(shown[i].picture.convertToFormat(QImage::Format_ARGB32),
              want.convertToFormat(QImage::Format_ARGB32));
  }
  // At a scale of 2 the picture has twice the pixels each way, not the same ones enlarged.
  const QImage sharp = RenderBuiltInIcon("BoxWarning", 32, 2.0);
  EXPECT_EQ(sharp.size(), QSize(64, 64));
  EXPECT_EQ(sharp.devicePixelRatio(), 2.0);
}

TEST_F(SmallWindows, AboutClosesOnOkReturnEscapeAndTheCloseBox) {
  const std::pair<const char*, std::function<void(QDialog&)>> ways[] = {
      {"ok",
       [](QDialog& w) {
         QTest::mouseClick(w.findChild<QPushButton*>("okButton"), Qt::LeftButton);
       }},
      {"return", [](QDialog& w) { QTest::keyClick(&w, Qt::Key_Return); }},
      {"escape", [](QDialog& w) { QTest::keyClick(&w, Qt::Key_Escape); }},
      {"close box", [](QDialog& w) { w.close(); }},
  };
  // Each way gets a fresh dialog; closing it by any of them must not open an address.
  for (const auto& [name, close] : ways) {
    SCOPED_TRACE(name);
    const std::unique_ptr<QDialog> about = MakeAboutWindow(nullptr, kTitle);
    Show(*about);
    close(*about);
    EXPECT_FALSE(about->isVisible());
  }
  EXPECT_TRUE(opened_.empty());
}

TEST_F(SmallWindows, AboutLinksOpenTheirAddressesInBlueAndTheWindowStays) {
  const std::unique_ptr<QDialog> about = MakeAboutWindow(nullptr, kTitle);
  Show(*about);
  const std::pair<const char*, std::string> links[] = {
      {"siteLink", kSite},
      {"mailLink", "mailto:support@brightwell-software.example"},
  };
  for (const auto& [name, address] : links) {
    SCOPED_TRACE(name);
    // Cleared for each link, so each click must open exactly one address.
    opened_.clear();
    QLabel* link = Child<QLabel>(*about, name);
    ASSERT_NE(link, nullptr);
    // Some of the text is drawn in pure blue.
    const QImage picture = link->grab().toImage();
    bool blue = false;
    for (int y = 0; y < picture.height() && !blue; ++y) {
      for (int x = 0; x < picture.width() && !blue; ++x) {
        blue = picture.pixelColor(x, y) == QColor(0, 0, 255);
      }
    }
    EXPECT_TRUE(blue);
    // Clicked 8 pixels from the left edge at half the label's height.
    QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(8, link->height() / 2));
    EXPECT_EQ(opened_, std::vector<std::string>{address});
    EXPECT_TRUE(about->isVisible());
  }
}

struct SearchCase {
  const char* name;
  const char* from;
  const char* to;
  bool viaReturn;           // Return in the second field instead of the button
  const char* wantAddress;  // nullptr: the warning, and the window stays
};

// Combines the SmallWindows recorders with one SearchCase per test.
class FindConverter : public SmallWindows, public testing::WithParamInterface<SearchCase> {};

TEST_P(FindConverter, SearchesOrWarns) {
  const SearchCase& c = GetParam();
  const std::unique_ptr<QDialog> window = MakeFindConverterWindow(nullptr);
  Show(*window);
  QLineEdit* from = Child<QLineEdit>(*window, "fromField");
  QLineEdit* to = Child<QLineEdit>(*window, "toField");
  ASSERT_TRUE(from != nullptr && to != nullptr);
  from->setText(QString::fromUtf8(c.from));
  to->setText(QString::fromUtf8(c.to));
  // Focus is put on the second field first, so the Return key goes to that field.
  if (c.viaReturn) {
    to->setFocus();
    QTest::keyClick(to, Qt::Key_Return);
  } else {
    QTest::mouseClick(Child<QPushButton>(*window, "searchButton"), Qt::LeftButton);
  }
  // A found address closes the window with no box. Otherwise exactly one warning appears, and the
  // window stays with both fields unchanged.
  if (c.wantAddress != nullptr) {
    EXPECT_EQ(opened_, std::vector<std::string>{c.wantAddress});
    EXPECT_TRUE(boxes_.empty());
    EXPECT_FALSE(window->isVisible());
  } else {
    EXPECT_TRUE(opened_.empty());
    EXPECT_EQ(boxes_, std::vector<std::string>{
                          "Warning | Please, fill all required fields and try again!"});
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(from->text(), QString::fromUtf8(c.from));
    EXPECT_EQ(to->text(), QString::fromUtf8(c.to));
  }
}

// The rows show the fields lower-cased and stripped of blanks and signs, for example "TGA" and "
// .webp " becoming tga-webp. They also show the first field cut to twelve characters before
// filtering, and a warning when either field ends up empty.
INSTANTIATE_TEST_SUITE_P(
    Fields, FindConverter,
    testing::Values(SearchCase{"upper_case_and_blanks", "TGA", " .webp ", false,
                               "https://www.brightwell-software.example/find/tga-webp/"},
                    SearchCase{"return_searches", "tga", "jpg", true,
                               "https://www.brightwell-software.example/find/tga-jpg/"},
                    SearchCase{"empty_second_field", "tga", "", false, nullptr},
                    SearchCase{"empty_second_field_by_return", "tga", "", true, nullptr},
                    // The dots fill the first twelve characters, so "xyz" never reaches the page.
                    SearchCase{"cut_to_twelve_before_filtering", "tga.........xyz", "png", false,
                               "https://www.brightwell-software.example/find/tga-png/"},
                    SearchCase{"non_ascii_and_blanks_dropped", "jp\xC3\xA9 g", "PNG", false,
                               "https://www.brightwell-software.example/find/jpg-png/"},
                    SearchCase{"only_non_ascii_letters", "\xC3\x84\xC3\x96\xC3\x9C",
                               "\xE6\x97\xA5\xE6\x9C\xAC", false, nullptr},
                    SearchCase{"only_signs", ".", "-", false, nullptr}),
    [](const auto& p) { return std::string(p.param.name); });

// If the limit counted UTF-16 units, "abc" would survive, since each of those twelve characters
// takes two units. The sixteen letters show both the cut to twelve and the lower-casing, and an
// empty second field gives no address.
TEST(ConverterSearchField, CountsCharactersNotUnits) {
  // Twelve characters outside the basic plane, then letters: nothing of them is kept.
  QString text;
  for (int i = 0; i < 12; ++i) text.append(QString::fromUtf8("\xF0\x9F\x98\x80"));
  text.append("abc");
  EXPECT_EQ(ConverterSearchField(text), "");
  EXPECT_EQ(ConverterSearchField("ABCDEFGHIJKLMNOP"), "abcdefghijkl");
  EXPECT_EQ(ConverterSearchAddress("a", ""), std::nullopt);
}

TEST_F(SmallWindows, FindConverterOpensWithTheCaretInTheFirstFieldAndEscapeCloses) {
  QWidget owner;
  owner.show();
  const std::unique_ptr<QDialog> window = MakeFindConverterWindow(&owner);
  EXPECT_EQ(window->size(), QSize(370, 60));
  EXPECT_EQ(window->windowTitle(), "Find a File Converter");
  EXPECT_TRUE(window->isModal());
  Show(*window);
  // Focus starts in fromField; Escape sent there closes the dialog without searching and without a
  // box.
  EXPECT_EQ(QApplication::focusWidget(), Child<QLineEdit>(*window, "fromField"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_FALSE(window->isVisible());
  EXPECT_TRUE(opened_.empty());
  EXPECT_TRUE(boxes_.empty());
}

// The box starts ticked and one click unticks it; Next opens the uninstall page only while it is
// ticked, and closes the parentless dialog either way.
TEST_F(SmallWindows, UninstallNextOpensThePageOnlyWhileTicked) {
  const std::pair<bool, std::vector<std::string>> cases[] = {
      {true, {"https://www.brightwell-software.example/rasterkit/uninstall.html"}},
      {false, {}},
  };
  for (const auto& [ticked, want] : cases) {
    SCOPED_TRACE(ticked);
    opened_.clear();
    const std::unique_ptr<QDialog> window = MakeUninstallWindow();
    EXPECT_EQ(window->parentWidget(), nullptr);
    EXPECT_EQ(window->size(), QSize(300, 100));
    EXPECT_EQ(window->windowTitle(), "Uninstall");
    Show(*window);
    QCheckBox* visit = Child<QCheckBox>(*window, "visitBox");
    ASSERT_NE(visit, nullptr);
    EXPECT_TRUE(visit->isChecked());
    EXPECT_EQ(visit->text(), "Full Uninstall - Visit Uninstall Center");
    if (!ticked) QTest::mouseClick(visit, Qt::LeftButton);
    EXPECT_EQ(visit->isChecked(), ticked);
    QTest::mouseClick(Child<QPushButton>(*window, "nextButton"), Qt::LeftButton);
    EXPECT_EQ(opened_, want);
    EXPECT_FALSE(window->isVisible());
  }
}

// Closing through the close box, instead of Next, must open nothing.
TEST_F(SmallWindows, UninstallCloseBoxOpensNothing) {
  const std::unique_ptr<QDialog> window = MakeUninstallWindow();
  Show(*window);
  window->close();
  EXPECT_FALSE(window->isVisible());
  EXPECT_TRUE(opened_.empty());
}

// The Help and Converter commands open their windows modally over the main window.
TEST_F(SmallWindows, CommandsOpenTheirWindowsOverTheMainWindow) {
  const std::pair<int, const char*> commands[] = {
      {kCommandAbout, "About..."},
      {kCommandFindConverter, "Find a File Converter"},
  };
  MainWindow window(kTitle);
  window.CompleteSetUp();
  window.show();
  for (const auto& [command, title] : commands) {
    SCOPED_TRACE(title);
    QString shown;
    bool ownedByWindow = false;
    // Reads the modal window once it is up, then closes it with Escape.
    QTimer::singleShot(0, [&] {
      // RunCommand stays in the modal dialog's event loop, so the timer queued before it is what
      // reads and closes the window; qWaitFor gives it up to three seconds to appear.
      if (!QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }, 3000))
        return;
      QWidget* modal = QApplication::activeModalWidget();
      shown = modal->windowTitle();
      ownedByWindow = modal->parentWidget() == &window;
      QTest::keyClick(modal, Qt::Key_Escape);
    });
    window.RunCommand(command);
    EXPECT_EQ(shown, title);
    EXPECT_TRUE(ownedByWindow);
    // After Escape no modal window may remain, or the next command would run under it.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  }
  EXPECT_TRUE(opened_.empty());
}

}  // namespace
}  // namespace rk
