#include <gtest/gtest.h>

#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "i18n/string_table.h"
#include "prefs_ui/preferences_window.h"
#include "tests/gui/file_list_support.h"
#include "tests/gui/preferences_support.h"
#include "ui/add_chooser.h"
#include "ui/command_tables.h"

namespace rk::test {
namespace {

// Each menu's items, and the menu bar's titles, each have a mnemonic of their own.
void ExpectDistinctMnemonics(const std::string& where, const std::vector<std::string>& keys) {
  std::map<char, std::string> taken;
  for (const std::string& key : keys) {
    const std::string text = LookupText("Menu", key);
    const char letter = MnemonicOf(text);
    EXPECT_NE(letter, 0) << where << ": " << text << " has no mnemonic";
    if (letter == 0) continue;
    const auto [other, added] = taken.emplace(letter, text);
    EXPECT_TRUE(added) << where << ": " << text << " and " << other->second << " share " << letter;
  }
}

void ExpectTableMnemonics(const char* name, std::span<const MenuRow> rows) {
  std::vector<std::string> titles;
  std::map<std::string, std::vector<std::string>> items;
  for (const MenuRow& row : rows) {
    if (items.find(row.menu) == items.end()) titles.push_back(row.menu);
    items[row.menu].push_back(row.key);
  }
  ExpectDistinctMnemonics(std::string(name) + " titles", titles);
  for (const auto& [menu, keys] : items) ExpectDistinctMnemonics(name + (" " + menu), keys);
}

TEST(Mnemonics, EveryMenuTitleAndItemHasOneOfItsOwn) {
  LoadStringTable("");
  ExpectTableMnemonics("main menu", MainMenuRows());
  ExpectTableMnemonics("list popup", ListPopupRows());
  // The Add chooser's two captions.
  ExpectDistinctMnemonics("add chooser", {"Select Input File", "Select Input Folder"});
}

struct StripCase {
  const char* text;
  const char* plain;
  char mnemonic;
};

TEST(Mnemonics, AreLeftOutOfTooltipsAndTitles) {
  const StripCase cases[] = {
      {"E&xit", "Exit", 'X'},
      {"&Add Input Files...", "Add Input Files...", 'A'},
      {"Fish && Chips", "Fish & Chips", 0},
      {"Fish && &Chips", "Fish & Chips", 'C'},
      {"Plain", "Plain", 0},
      {"Trailing &", "Trailing &", 0},
  };
  for (const StripCase& c : cases) {
    EXPECT_EQ(WithoutMnemonic(c.text), c.plain) << c.text;
    EXPECT_EQ(MnemonicOf(c.text), c.mnemonic) << c.text;
  }
}

using KeyboardWindow = FileListTest;

TEST_F(KeyboardWindow, AltAndATitlesLetterOpensItsMenu) {
  window_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  QTest::keyClick(window_.get(), Qt::Key_H, Qt::AltModifier);
  QMenu* help = nullptr;
  for (QAction* title : window_->menuBar()->actions()) {
    if (title->text() == "&Help") help = title->menu();
  }
  ASSERT_NE(help, nullptr);
  EXPECT_TRUE(QTest::qWaitFor([help] { return help->isVisible(); }, 2000));
  help->close();
}

TEST_F(KeyboardWindow, ReturnAndTheCaptionsLettersPressTheAddChoosersButtons) {
  struct Press {
    const char* name;
    bool focusFolder;  // the folder button has the focus, else the files button
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool wantsFolder;  // the folder requester is asked, else the files requester
  };
  const Press presses[] = {
      {"return_on_files", false, Qt::Key_Return, Qt::NoModifier, false},
      {"enter_on_folder", true, Qt::Key_Enter, Qt::KeypadModifier, true},
      {"alt_o_for_the_folder", false, Qt::Key_O, Qt::AltModifier, true},
      {"alt_f_for_files", true, Qt::Key_F, Qt::AltModifier, false},
  };
  for (const Press& press : presses) {
    SCOPED_TRACE(press.name);
    window_->RunCommand(kCommandAddInputFiles);
    auto* chooser = window_->findChild<AddChooserWindow*>();
    ASSERT_NE(chooser, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(chooser));
    chooser->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(chooser));
    (press.focusFolder ? chooser->folderButton() : chooser->filesButton())->setFocus();
    const int before = requests_;
    files_.clear();
    folder_.clear();
    QTest::keyClick(chooser, press.key, press.modifiers);
    // A caption's letter clicks its button the way a mouse does, shown pressed for a moment.
    QTRY_COMPARE_WITH_TIMEOUT(requests_, before + 1, 2000);
    // The files requester answers no files and the folder one no folder; which one was asked
    // shows in the filter it was given (only the files requester has one).
    EXPECT_EQ(lastFilter_.isEmpty(), press.wantsFolder) << lastFilter_.toStdString();
    lastFilter_.clear();
    EXPECT_TRUE(
        QTest::qWaitFor([this] { return window_->findChild<AddChooserWindow*>() == nullptr; }));
  }
}

using KeyboardPreferences = PreferencesTest;

// Tab from the page list on: every control of the shown page, then Defaults, OK and Cancel,
// and round to the page list again.
TEST_F(KeyboardPreferences, TabGoesThroughThePageBeforeTheButtons) {
  for (const int page : {kPageGeneral, kPageOutput, kPageWatermark}) {
    SCOPED_TRACE(page);
    PreferencesWindow& w = Open(page);
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    w.pageList()->setFocus();
    std::vector<QWidget*> order;
    for (int i = 0; i < 200; ++i) {
      QTest::keyClick(w.focusWidget(), Qt::Key_Tab);
      QWidget* now = w.focusWidget();
      if (now == w.pageList()) break;
      order.push_back(now);
    }
    ASSERT_GE(order.size(), 4u);
    const size_t n = order.size();
    EXPECT_EQ(order[n - 3], w.defaultsButton());
    EXPECT_EQ(order[n - 2], w.okButton());
    EXPECT_EQ(order[n - 1], w.cancelButton());
    for (size_t i = 0; i + 3 < n; ++i) {
      EXPECT_TRUE(w.pagePanel(page)->isAncestorOf(order[i]))
          << order[i]->metaObject()->className() << " " << order[i]->objectName().toStdString();
    }
    w.reject();
    QTest::qWait(10);
  }
}

TEST_F(KeyboardPreferences, ReturnPressesTheFocusedButtonAndElsewhereOk) {
  PreferencesWindow& w = Open();
  w.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  bool defaultsPressed = false;
  QObject::connect(w.defaultsButton(), &QPushButton::clicked, [&] { defaultsPressed = true; });
  w.defaultsButton()->setFocus();
  // Defaults asks first; the test answers No, so nothing is reset and the window stays.
  BoxAnswerer no(QMessageBox::No);
  QTest::keyClick(w.defaultsButton(), Qt::Key_Return);
  EXPECT_TRUE(defaultsPressed);
  ASSERT_TRUE(prefs_);
  EXPECT_TRUE(w.isVisible());

  w.cancelButton()->setFocus();
  QTest::keyClick(w.cancelButton(), Qt::Key_Return);
  EXPECT_TRUE(QTest::qWaitFor([this] { return !prefs_ || !prefs_->isVisible(); }));
}

}  // namespace
}  // namespace rk::test
