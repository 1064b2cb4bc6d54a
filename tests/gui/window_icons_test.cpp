/*
 * Checks how the main window gets its pictures: built-in artwork rendered for the current UI Size
 * and screen ratio, and themes read from zip archives in a temporary gfx folder. The fixture
 * resets the global settings and the shared CurrentWindowIcons to built-in images before and after
 * each test, so theme and size changes do not leak into the next test. Pictures are compared pixel
 * for pixel after their device pixel ratio is cleared, either against RenderBuiltInIcon or by the
 * centre colour of a solid PNG the test put into a theme. Further tests change UI Size or the
 * theme through ApplyInterfaceChanges and check which widgets are rebuilt and which stay.
 */
#include "ui/window_icons.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <filesystem>
#include <memory>
#include <span>

#include "i18n/string_table.h"
#include "settings/app_settings.h"
#include "tests/support/test_files.h"
#include "ui/command_tables.h"
#include "ui/main_window.h"
#include "ui/theme_archive.h"
#include "ui/window_session.h"

namespace rk {
namespace {

// The picture of `icon` at `logical` pixels for a screen of `ratio`, with its ratio cleared so
// that pictures compare by their pixels only.
QImage PictureOf(const QIcon& icon, int logical, qreal ratio = 1.0) {
  // A logical size at ratio 2 yields twice the pixels, so 16 at 2.0 gives a 32×32 image; resetting
  // the ratio and converting to one format leaves the compared images alike in everything but
  // their pixels.
  QImage image = icon.pixmap(QSize(logical, logical), ratio).toImage();
  image.setDevicePixelRatio(1.0);
  return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Applies the same normalising to an already rendered image so it can be compared with PictureOf's
// result.
QImage Plain(QImage image) {
  image.setDevicePixelRatio(1.0);
  return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// A solid square of `colour` encoded as PNG bytes for a theme archive; the centre pixel later
// shows which file was picked.
std::string Png(Qt::GlobalColor colour, int side) {
  QImage image(side, side, QImage::Format_ARGB32);
  image.fill(colour);
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return data.toStdString();
}

class WindowIconsTest : public testing::Test {
 protected:
  // Each test starts from default settings and built-in icons, with an empty gfx folder in its own
  // temporary folder.
  void SetUp() override {
    SetDefaultSettings(gSettings, false);
    LoadStringTable("");
    std::filesystem::create_directories(gfx());
    UseBuiltInIcons();
  }
  // preferencesPath is cleared as well, because the deleted-theme test sets it, and built-in icons
  // are restored so the shared icon state does not carry over.
  void TearDown() override {
    SetDefaultSettings(gSettings, false);
    gSettings.preferencesPath.clear();
    UseBuiltInIcons();
  }

  // The built-in images at the current UI Size, and no themes.
  static void UseBuiltInIcons() {
    // Assigning a fresh WindowIcons drops any theme folders and lists; sets holds the images for
    // ratio 1 and doubled holds those drawn for ratio 2.
    WindowIcons& icons = CurrentWindowIcons();
    icons = WindowIcons{};
    icons.sets = BuiltInIcons(gSettings.interface.uiSize);
    icons.doubled = BuiltInIcons(gSettings.interface.uiSize, 2.0);
  }

  // Theme archives are written here, and UseTestThemes points the icon search at this folder.
  std::string gfx() const { return temp_.folder() + "gfx/"; }

  void AddTheme(const std::string& base,
                const std::vector<std::pair<std::string, std::string>>& files) {
    std::string error;
    // Writes the files as base.zip; the base name is the theme name later stored in uiTheme, as
    // with stems, red and Beta.
    ASSERT_TRUE(WriteZipArchive(gfx() + base + ".zip", files, error)) << error;
  }

  // Makes the themes of the test's gfx folder the ones the window face knows.
  void UseTestThemes() {
    WindowIcons& icons = CurrentWindowIcons();
    // Replaces the searched folders with the test's gfx folder alone and lists the themes found
    // there; loading a theme takes a separate reload.
    icons.folders = {gfx()};
    icons.themes = ListIconThemes(icons.folders);
  }

  std::unique_ptr<MainWindow> Open() {
    auto window = std::make_unique<MainWindow>("Brightwell TGA to IMAGE 2.9");
    // CompleteSetUp runs before show, so the menus, toolbar and controls exist when the tests read
    // them.
    window->CompleteSetUp();
    window->show();
    return window;
  }

  test::TempFolder temp_;
};

// Walks `actions` against `rows`: each row an item with its text, key, image and command,
// followed by a separator exactly where the row asks for one.
void ExpectRows(const QList<QAction*>& actions, std::span<const MenuRow> rows, size_t& at) {
  // `at` persists across calls, so one table can span several menus in order: each menu consumes
  // rows until its actions run out.
  int index = 0;
  for (; at < rows.size() && index < actions.size(); ++at) {
    const MenuRow& row = rows[at];
    SCOPED_TRACE(row.key);
    QAction* item = actions[index++];
    ASSERT_FALSE(item->isSeparator());
    EXPECT_EQ(item->text().toStdString(), LookupText("Menu", row.key));
    EXPECT_EQ(item->data().toInt(), row.command);
    EXPECT_EQ(item->shortcut(), QKeySequence(QString::fromLatin1(row.shortcut)));
    EXPECT_EQ(PictureOf(item->icon(), 16), Plain(RenderBuiltInIcon(row.image, 16)));
    // A separator must follow exactly the rows that ask for one; the final check fails if a menu
    // holds more actions than the rows it consumed.
    const bool separator = index < actions.size() && actions[index]->isSeparator();
    EXPECT_EQ(separator, row.separatorAfter);
    if (separator) ++index;
  }
  EXPECT_EQ(index, actions.size());
}

TEST_F(WindowIconsTest, MenusAndThePopupFollowTheirTablesWithImages) {
  auto window = Open();
  size_t at = 0;
  // All menus of the bar share MainMenuRows in order, so `at` equals the table size only if every
  // row was matched.
  for (QAction* title : window->menuBar()->actions())
    ExpectRows(title->menu()->actions(), MainMenuRows(), at);
  EXPECT_EQ(at, MainMenuRows().size());
  at = 0;
  ASSERT_NE(window->listPopup(), nullptr);
  ExpectRows(window->listPopup()->actions(), ListPopupRows(), at);
  EXPECT_EQ(at, ListPopupRows().size());
}

TEST_F(WindowIconsTest, ControlsShowTheirImages) {
  auto window = Open();
  EXPECT_EQ(PictureOf(window->convertButton()->icon(), 64),
            Plain(RenderBuiltInIcon("Convert", 64)));
  // The convert button shows its picture alone, without text.
  EXPECT_EQ(window->convertButton()->text(), "");
  EXPECT_EQ(PictureOf(window->outputFolderButton()->icon(), 16),
            Plain(RenderBuiltInIcon("OutFolder", 16)));
  EXPECT_EQ(PictureOf(window->optionsButton()->icon(), 16),
            Plain(RenderBuiltInIcon("OutFormat", 16)));
  EXPECT_EQ(PictureOf(window->formatBox()->itemIcon(22), 16), Plain(RenderBuiltInIcon("New", 16)));
  ASSERT_GT(window->outputFolderBox()->count(), 0);
  EXPECT_EQ(PictureOf(window->outputFolderBox()->itemIcon(0), 16),
            Plain(RenderBuiltInIcon("FavFolder", 16)));
}

class ToolbarSize : public WindowIconsTest,
                    public testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(ToolbarSize, ButtonsAreDrawnAtTheIconSizeOfUiSize) {
  // Each pair is a UI Size and its toolbar side: 0 gives 16, 1 gives 24, 2 gives 32, 3 gives 48, 4
  // gives 64, and the out-of-range 9 gives 16.
  const auto [uiSize, pixels] = GetParam();
  gSettings.interface.uiSize = uiSize;
  // The built-in sets are made for one UI Size, so they are rebuilt after it changes and before
  // the window opens.
  UseBuiltInIcons();
  auto window = Open();
  QToolBar* bar = window->mainToolBar();
  EXPECT_EQ(bar->iconSize(), QSize(pixels, pixels));
  std::vector<const ToolbarRow*> buttons;
  // Rows without an image are left out here and separators are left out of the bar's actions, so
  // the two lists pair up by position.
  for (const ToolbarRow& row : ToolbarRows())
    if (row.image != nullptr) buttons.push_back(&row);
  std::vector<QAction*> actions;
  for (QAction* action : bar->actions())
    if (!action->isSeparator()) actions.push_back(action);
  ASSERT_EQ(actions.size(), buttons.size());
  for (size_t i = 0; i < actions.size(); ++i) {
    SCOPED_TRACE(buttons[i]->image);
    // The tooltip is the menu text without its mnemonic mark.
    EXPECT_EQ(actions[i]->toolTip().toStdString(),
              WithoutMnemonic(LookupText("Menu", buttons[i]->key)));
    EXPECT_EQ(PictureOf(actions[i]->icon(), pixels),
              Plain(RenderBuiltInIcon(buttons[i]->image, pixels)));
  }
}

INSTANTIATE_TEST_SUITE_P(WindowIcons, ToolbarSize,
                         testing::Values(std::pair{0, 16}, std::pair{1, 24}, std::pair{2, 32},
                                         std::pair{3, 48}, std::pair{4, 64}, std::pair{9, 16}),
                         [](const auto& p) { return "UiSize" + std::to_string(p.param.first); });

TEST_F(WindowIconsTest, AtRatioTwoEveryBuiltInImageIsDrawnForThatRatio) {
  auto window = Open();
  for (QAction* title : window->menuBar()->actions()) {
    for (QAction* item : title->menu()->actions()) {
      // A checkable item without a picture (View > Preview) shows its check mark instead.
      if (item->isSeparator() || (item->isCheckable() && item->icon().isNull())) continue;
      SCOPED_TRACE(item->text().toStdString());
      QImage picture = PictureOf(item->icon(), 16, 2.0);
      // Asking for 16 logical pixels at ratio 2 must yield 32×32 pixels.
      EXPECT_EQ(picture.size(), QSize(32, 32));
      // A 16-px picture stretched to 32 would differ from the artwork drawn at 32.
      EXPECT_NE(picture, Plain(PictureOf(item->icon(), 16, 1.0).scaled(32, 32)));
    }
  }
  const QImage convert = PictureOf(window->convertButton()->icon(), 64, 2.0);
  EXPECT_EQ(convert, Plain(RenderBuiltInIcon("Convert", 64, 2.0)));
  // The first toolbar action is checked at 32 logical pixels, the toolbar size for the default UI
  // Size.
  QAction* first = window->mainToolBar()->actions().first();
  EXPECT_EQ(PictureOf(first->icon(), 32, 2.0), Plain(RenderBuiltInIcon("New", 32, 2.0)));
}

TEST_F(WindowIconsTest, AThemeWithDoubledStemsIsSharpAtRatioTwo) {
  // New: 16 red, 32 blue, 64 green. Help only at 16 and 32: at ratio 2 the toolbar (32) has no
  // doubled picture and shows the theme's own 32.
  // Buttons: Convert with its "@2x" picture, InFiles without.
  AddTheme("stems", {{"theme.cfg",
                      "[Theme]\r\nName=Stems\r\n[Buttons]\r\nConvert=go.png\r\nInFiles=in.png\r\n"
                      "[Icons]\r\nNew=new\r\nHelp=help\r\n"},
                     {"go.png", Png(Qt::darkRed, 64)},
                     {"go@2x.png", Png(Qt::darkBlue, 128)},
                     {"in.png", Png(Qt::gray, 48)},
                     {"new_16.png", Png(Qt::red, 16)},
                     {"new_32.png", Png(Qt::blue, 32)},
                     {"new_64.png", Png(Qt::green, 64)},
                     {"help_16.png", Png(Qt::yellow, 16)},
                     {"help_32.png", Png(Qt::cyan, 32)}});
  gSettings.interface.uiTheme = "stems";
  gSettings.interface.uiSize = 2;
  UseTestThemes();
  // Loads the stems theme over the built-in sets for UI Size 2, whose toolbar uses 32 pixels.
  ReloadThemeIcons(CurrentWindowIcons(), gSettings.interface);
  const WindowIcons& icons = CurrentWindowIcons();

  struct Case {
    QIcon icon;
    int logical;
    qreal ratio;
    int side;
    QColor colour;
  };
  // Each row gives the requested logical size and ratio, the expected pixel side, and the colour
  // of the file that should be picked; the toolbar New at 32 and ratio 2 needs 64 pixels, so
  // new_64, green, is used.
  const Case cases[] = {
      {MenuIcon(icons, "New"), 16, 1.0, 16, Qt::red},
      {MenuIcon(icons, "New"), 16, 2.0, 32, Qt::blue},
      {ToolbarIcon(icons, "New"), 32, 1.0, 32, Qt::blue},
      {ToolbarIcon(icons, "New"), 32, 2.0, 64, Qt::green},
      {MenuIcon(icons, "Help"), 16, 2.0, 32, Qt::cyan},
      {ButtonIcon(icons, "Convert"), 64, 1.0, 64, Qt::darkRed},
      {ButtonIcon(icons, "Convert"), 64, 2.0, 128, Qt::darkBlue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.side);
    QImage picture = PictureOf(c.icon, c.logical, c.ratio);
    EXPECT_EQ(picture.size(), QSize(c.side, c.side));
    EXPECT_EQ(picture.pixelColor(c.side / 2, c.side / 2), c.colour);
  }
  // The toolbar's Help has no doubled picture in the theme: the built-in one must not stand in.
  EXPECT_EQ(icons.doubled.toolbarIcons.count("Help"), 0u);
  // InFiles has no @2x file, so no doubled button image is stored for it either.
  EXPECT_EQ(icons.doubled.buttonImages.count("InFiles"), 0u);
  // Images the theme leaves alone keep the built-in pictures at both ratios.
  EXPECT_EQ(PictureOf(MenuIcon(icons, "Web"), 16, 2.0), Plain(RenderBuiltInIcon("Web", 16, 2.0)));
}

TEST_F(WindowIconsTest, AnIconSizeChangeRebuildsOnlyTheToolbar) {
  auto window = Open();
  QPointer<QToolBar> oldBar = window->mainToolBar();
  QPointer<QAction> menuItem = window->menuBar()->actions().first()->menu()->actions().first();
  // The cache key shows that a size change leaves the convert button's icon in place.
  const qint64 convertKey = window->convertButton()->icon().cacheKey();

  gSettings.interface.uiSize = 3;
  int request = kIconSizeChanged;
  // request is passed by reference and reset to kNoInterfaceChange once the change has been
  // applied.
  window->ApplyInterfaceChanges(request);

  EXPECT_EQ(request, kNoInterfaceChange);
  // The old toolbar is deleted, so its QPointer becomes null, while the menu item survives because
  // menus are not rebuilt.
  EXPECT_TRUE(oldBar.isNull());
  EXPECT_FALSE(menuItem.isNull());
  EXPECT_EQ(window->convertButton()->icon().cacheKey(), convertKey);
  QToolBar* bar = window->mainToolBar();
  EXPECT_EQ(bar->iconSize(), QSize(48, 48));
  EXPECT_EQ(PictureOf(bar->actions().first()->icon(), 48), Plain(RenderBuiltInIcon("New", 48)));
  EXPECT_TRUE(window->findChildren<QToolBar*>().contains(bar));
}

TEST_F(WindowIconsTest, AThemeChangeRebuildsMenusToolbarAndControlImages) {
  AddTheme("red", {{"theme.cfg",
                    "[Theme]\r\nName=Red\r\n[Buttons]\r\nConvert=go.png\r\n[Icons]\r\n"
                    "New=new.png\r\nFavFolder=fav.png\r\nOutFolder=out.png\r\n"},
                   {"go.png", Png(Qt::red, 64)},
                   {"new.png", Png(Qt::darkRed, 16)},
                   {"fav.png", Png(Qt::magenta, 16)},
                   {"out.png", Png(Qt::darkMagenta, 16)}});
  auto window = Open();
  // A non-default selection is set before the change; after the rebuild the box must follow the
  // stored format setting, not keep the old index.
  window->formatBox()->setCurrentIndex(3);
  QPointer<QToolBar> oldBar = window->mainToolBar();
  QPointer<QAction> menuItem = window->menuBar()->actions().first()->menu()->actions().first();

  UseTestThemes();
  gSettings.interface.uiTheme = "red";
  gSettings.output.format = "png";  // as the preferences window stored it
  int request = kIconThemeChanged;
  window->ApplyInterfaceChanges(request);

  EXPECT_EQ(request, kNoInterfaceChange);
  EXPECT_TRUE(oldBar.isNull());
  // A theme change rebuilds the menus, so the old item is deleted.
  EXPECT_TRUE(menuItem.isNull());
  auto colour = [](const QIcon& icon, int side) {
    return PictureOf(icon, side).pixelColor(side / 2, side / 2);
  };
  EXPECT_EQ(colour(window->convertButton()->icon(), 64), QColor(Qt::red));
  EXPECT_EQ(colour(window->menuBar()->actions().first()->menu()->actions().first()->icon(), 16),
            QColor(Qt::darkRed));
  EXPECT_EQ(colour(window->formatBox()->itemIcon(0), 16), QColor(Qt::darkRed));
  EXPECT_EQ(colour(window->outputFolderBox()->itemIcon(0), 16), QColor(Qt::magenta));
  EXPECT_EQ(colour(window->outputFolderButton()->icon(), 16), QColor(Qt::darkMagenta));
  // The rebuilt box selects the entry of the stored png format, index 15 here, rather than the
  // earlier index 3.
  EXPECT_EQ(window->formatBox()->currentIndex(), 15);
  // The list's keys come with the new Edit menu.
  EXPECT_EQ(window->fileList()->actions().size(), 3);
}

TEST_F(WindowIconsTest, ADeletedThemeFallsBackToTheLastListedAndThatIsSaved) {
  const std::string program = temp_.folder();
  AddTheme("alpha", {{"theme.cfg", "[Theme]\r\nName=A\r\n[Icons]\r\nNew=a.png\r\n"},
                     {"a.png", Png(Qt::red, 16)}});
  AddTheme("Beta", {{"theme.cfg", "[Theme]\r\nName=B\r\n[Icons]\r\nNew=b.png\r\n"},
                    {"b.png", Png(Qt::blue, 16)}});
  gSettings.interface.uiTheme = "deleted";
  // The stored theme no longer exists, so the last listed one is taken; per the test's name Beta
  // is last, which means the list does not follow plain byte order, where the capital B would sort
  // before a.
  LoadWindowIcons(CurrentWindowIcons(), gSettings.interface, program);
  EXPECT_EQ(gSettings.interface.uiTheme, "Beta");
  EXPECT_EQ(PictureOf(MenuIcon(CurrentWindowIcons(), "New"), 16).pixelColor(8, 8),
            QColor(Qt::blue));

  auto window = Open();
  gSettings.preferencesPath = temp_ / "config.ini";
  // Shutdown writes the preferences to preferencesPath, so the fallback theme is saved in place of
  // the deleted one.
  ASSERT_TRUE(ShutdownWindowSession(gSettings, *window, nullptr));
  EXPECT_NE(test::ReadFile(temp_ / "config.ini").find("UI Theme = Beta\r\n"), std::string::npos);
}

}  // namespace
}  // namespace rk
