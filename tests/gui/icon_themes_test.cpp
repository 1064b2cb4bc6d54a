/*
 * Tests for icon themes: reading values from theme.cfg text, decoding that text, mapping uiSize to
 * toolbar pixels, drawing the built-in icons, listing theme archives from gfx folders, applying a
 * chosen theme, and reading zip entries within size limits. Helpers write flat-colour PNGs into
 * zip archives in a temporary gfx folder, and DeclareSize rewrites an archive's headers so it
 * misstates an entry's size. A typical test calls ListIconThemes to build a ThemeTable, then
 * LoadIconTheme to apply the theme named in InterfaceSettings onto an IconSets that usually starts
 * from BuiltInIcons. It then checks which file each image came from by the colour of its top-left
 * pixel.
 */
#include "ui/icon_themes.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/test_files.h"
#include "ui/theme_archive.h"

namespace rk {
namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

// A PNG file of one colour.
std::string Png(QColor colour, int width, int height = -1) {
  // A negative height means square: Png(red, 16) is 16x16, while Png(red, 257, 8) is 257 wide and
  // 8 high.
  QImage image(width, height < 0 ? width : height, QImage::Format_ARGB32);
  image.fill(colour);
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  // Encodes into memory so the bytes can go straight into a zip entry without a file on disk.
  image.save(&buffer, "PNG");
  return data.toStdString();
}

// Every test PNG is one flat colour, so one pixel is enough to tell which archive entry an image
// was loaded from.
QColor Colour(const QImage& image) { return image.pixelColor(0, 0); }

// A gfx folder in a temporary folder, with theme archives written into it.
class ThemeFolder {
 public:
  // Creates the folder first so Add can write into it and listing finds a folder that exists.
  ThemeFolder() { std::filesystem::create_directories(gfx()); }
  // Add appends the archive name directly to this path, so the trailing slash is needed.
  std::string gfx() const { return temp_.folder() + "gfx/"; }
  // A one-element folder list, the form that ListIconThemes and LoadIconTheme take.
  std::vector<std::string> folders() const { return {gfx()}; }
  // Writes gfx/<base>.zip and returns its path so a test can delete or patch it. A failed write is
  // recorded with its error text, but the test goes on.
  std::string Add(const std::string& base, const Files& files) {
    std::string path = gfx() + base + ".zip";
    std::string error;
    EXPECT_TRUE(WriteZipArchive(path, files, error)) << error;
    return path;
  }

 private:
  // As a member, the temporary folder lives exactly as long as the ThemeFolder that writes into
  // it.
  test::TempFolder temp_;
};

// The interface settings naming theme `base` at `uiSize`.
InterfaceSettings Settings(const std::string& base, int uiSize = 2) { return {base, uiSize}; }

// One ThemeValue case: name labels a failure, text is the theme.cfg content, and want is the
// expected result, which is empty when no line matches.
struct ValueCase {
  const char* name;
  const char* text;
  const char* group;
  const char* key;
  const char* want;
};

// clang-format off
const ValueCase kValueCases[] = {
    {"plain",              "[Theme]\r\nName=Blue\r\n",                     "Theme",   "Name",    "Blue"},
    {"letter case",        "[THEME]\r\nnAmE=Blue\r\n",                     "theme",   "NAME",    "Blue"},
    {"trimmed",            "[Theme]\r\nName=  Blue\t\t\r\n",               "Theme",   "Name",    "Blue"},
    {"spaces trimmed first", "[Theme]\r\nName=\t Blue\r\n",                 "Theme",   "Name",    " Blue"},
    {"second equals",      "[Theme]\r\nName=a=b\r\n",                      "Theme",   "Name",    "a"},
    {"prefix wins first",  "[Icons]\r\nConverter=x.png\r\nConvert=y\r\n",  "Icons",   "Convert", "x.png"},
    {"exact first",        "[Icons]\r\nConvert=y\r\nConverter=x.png\r\n",  "Icons",   "Convert", "y"},
    {"no final line end",  "[Theme]\r\nName=Blue",                         "Theme",   "Name",    ""},
    {"key before header",  "Name=Blue\r\n[Theme]\r\n",                     "Theme",   "Name",    ""},
    {"key in next group",  "[Theme]\r\n[Icons]\r\nName=Blue\r\n",          "Theme",   "Name",    ""},
    {"missing group",      "[Icons]\r\nName=Blue\r\n",                     "Theme",   "Name",    ""},
    {"bare line ends",     "[Theme]\nName=Blue\n",                         "Theme",   "Name",    ""},
    {"no equals",          "[Theme]\r\nName Blue\r\n",                     "Theme",   "Name",    ""},
    {"later group",        "[Theme]\r\nName=A\r\n[Icons]\r\nNew=n\r\n",    "Icons",   "New",     "n"},
};
// clang-format on

TEST(ThemeValue, FollowsTheLineRules) {
  // The rows pin the rules. Group and key match without regard to letter case. A line counts only
  // if it ends in \r\n. The value stops at a second '='. A key that begins with the asked name
  // matches when it comes first. A value of "\t Blue" yields " Blue".
  for (const ValueCase& c : kValueCases)
    EXPECT_EQ(ThemeValue(c.text, c.group, c.key), c.want) << c.name;
}

// Valid UTF-8 is passed through as it is. Other bytes are read as Windows-1252, so 0xFC becomes ü
// (C3 BC) and 0x80 becomes the euro sign (E2 82 AC).
TEST(ThemeText, KeepsUtf8AndReadsOtherBytesAsWindows1252) {
  EXPECT_EQ(DecodeThemeText("Gr\xC3\xBCn"), "Gr\xC3\xBCn");
  EXPECT_EQ(DecodeThemeText("Gr\xFCn \x80"), "Gr\xC3\xBCn \xE2\x82\xAC");
}

TEST(ToolbarIconSize, FollowsUiSize) {
  // uiSize 0 to 4 gives 16, 24, 32, 48 and 64 pixels; any other value, such as 9 or -1, gives 16.
  const std::pair<int, int> cases[] = {{0, 16}, {1, 24}, {2, 32}, {3, 48},
                                       {4, 64}, {9, 16}, {-1, 16}};
  for (auto [uiSize, want] : cases) EXPECT_EQ(ToolbarIconSize(uiSize), want) << uiSize;
}

TEST(BuiltInIcons, EveryImageIsDrawnAtItsOwnSize) {
  // uiSize 3 makes the toolbar icons 48 pixels, as ToolbarIconSize(3) returns.
  IconSets sets = BuiltInIcons(3);
  ASSERT_EQ(sets.buttonImages.size(), 3u);
  ASSERT_EQ(sets.menuIcons.size(), 19u);
  ASSERT_EQ(sets.toolbarIcons.size(), 19u);
  // An image counts as drawn if any pixel has alpha above zero, so an image that is fully
  // transparent fails.
  auto drawn = [](const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (image.pixelColor(x, y).alpha() > 0) return true;
    return false;
  };
  EXPECT_EQ(sets.buttonImages["Convert"].size(), QSize(64, 64));
  EXPECT_EQ(sets.buttonImages["InFiles"].size(), QSize(48, 48));
  EXPECT_EQ(sets.buttonImages["InFolder"].size(), QSize(48, 48));
  for (std::string_view name : kMenuIconNames) {
    const QImage& menu = sets.menuIcons[std::string(name)];
    const QImage& toolbar = sets.toolbarIcons[std::string(name)];
    EXPECT_EQ(menu.size(), QSize(16, 16)) << name;
    EXPECT_EQ(toolbar.size(), QSize(48, 48)) << name;
    EXPECT_TRUE(drawn(menu) && drawn(toolbar)) << name;
  }
  for (const auto& [name, image] : sets.buttonImages) EXPECT_TRUE(drawn(image)) << name;
  // Rendered for the screen's pixels, not stretched.
  QImage sharp = BuiltInIcons(0, 2.0).menuIcons["Help"];
  EXPECT_EQ(sharp.size(), QSize(32, 32));
  EXPECT_EQ(sharp.devicePixelRatio(), 2.0);
}

TEST(IconThemes, NoGfxFolderKeepsTheBuiltInImages) {
  test::TempFolder temp;
  std::vector<std::string> folders = {temp.folder() + "gfx/"};
  // A gfx folder that does not exist yields an empty table rather than an error.
  ThemeTable table = ListIconThemes(folders);
  EXPECT_TRUE(table.empty());
  IconSets sets = BuiltInIcons(2);
  IconSets before = sets;
  InterfaceSettings settings = Settings("handdrawn");
  // With an empty table, nothing changes: the images stay built-in and the chosen name is kept as
  // it is.
  LoadIconTheme(sets, settings, table, folders, true, true, true);
  EXPECT_EQ(settings.uiTheme, "handdrawn");
  EXPECT_EQ(sets.menuIcons["Help"], before.menuIcons["Help"]);
  EXPECT_EQ(sets.toolbarIcons["New"], before.toolbarIcons["New"]);
  EXPECT_EQ(sets.buttonImages["Convert"], before.buttonImages["Convert"]);
}

TEST(IconThemes, StemsFollowUiSizeAndFullNamesServeBothUses) {
  ThemeFolder gfx;
  // "go" and "new" are stems; "in.PNG" and "help.Png" are full names, with the extension in any
  // letter case.
  gfx.Add("sizes", {{"theme.cfg",
                     "[Theme]\r\nName=Sizes\r\n[Buttons]\r\nConvert=go\r\nInFiles=in.PNG\r\n"
                     "[Icons]\r\nNew=new\r\nHelp=help.Png\r\n"},
                    {"go_16.png", Png(Qt::yellow, 16)},
                    {"in.PNG", Png(Qt::cyan, 48)},
                    {"new_16.png", Png(Qt::red, 16)},
                    {"new_32.png", Png(Qt::green, 32)},
                    {"new_48.png", Png(Qt::blue, 48)},
                    {"help.Png", Png(Qt::magenta, 20)}});
  ThemeTable table = ListIconThemes(gfx.folders());
  IconSets sets = BuiltInIcons(3);
  InterfaceSettings settings = Settings("sizes", 3);
  // At uiSize 3, the stem "new" gives new_16.png (red) for the menu and new_48.png (blue) for the
  // toolbar. The full name help.Png is used for both, even though it is 20 pixels.
  LoadIconTheme(sets, settings, table, gfx.folders(), true, true, true);
  EXPECT_EQ(Colour(sets.buttonImages["Convert"]), QColor(Qt::yellow));
  EXPECT_EQ(Colour(sets.buttonImages["InFiles"]), QColor(Qt::cyan));
  EXPECT_EQ(Colour(sets.menuIcons["New"]), QColor(Qt::red));
  EXPECT_EQ(Colour(sets.toolbarIcons["New"]), QColor(Qt::blue));
  EXPECT_EQ(sets.toolbarIcons["New"].size(), QSize(48, 48));
  EXPECT_EQ(Colour(sets.menuIcons["Help"]), QColor(Qt::magenta));
  EXPECT_EQ(Colour(sets.toolbarIcons["Help"]), QColor(Qt::magenta));

  // A size change reloads only the toolbar.
  sets.menuIcons["New"] = QImage();
  settings.uiSize = 2;
  // Only the last flag is set, so only the toolbar reloads; at uiSize 2 it takes new_32.png
  // (green).
  LoadIconTheme(sets, settings, table, gfx.folders(), false, false, true);
  EXPECT_EQ(Colour(sets.toolbarIcons["New"]), QColor(Qt::green));
  EXPECT_TRUE(sets.menuIcons["New"].isNull());
  // No entry for size 64: the toolbar keeps what it showed.
  settings.uiSize = 4;
  // uiSize 4 asks for new_64.png, which the archive lacks, so the green 32-pixel image stays.
  LoadIconTheme(sets, settings, table, gfx.folders(), false, false, true);
  EXPECT_EQ(Colour(sets.toolbarIcons["New"]), QColor(Qt::green));
}

TEST(IconThemes, AMissingEntryKeepsTheImageOfTheEarlierTheme) {
  ThemeFolder gfx;
  gfx.Add("first", {{"theme.cfg", "[Icons]\r\nNew=a.png\r\nHelp=b.png\r\n"},
                    {"a.png", Png(Qt::red, 16)},
                    {"b.png", Png(Qt::green, 16)}});
  // "second" names a Help entry it lacks, an empty entry and one that is no image.
  gfx.Add("second", {{"theme.cfg",
                      "[Icons]\r\nNew=c.png\r\nHelp=gone.png\r\nCopy=e.png\r\n"
                      "Web=bad.png\r\n"},
                     {"c.png", Png(Qt::blue, 16)},
                     {"e.png", ""},
                     {"bad.png", "not an image at all"}});
  ThemeTable table = ListIconThemes(gfx.folders());
  IconSets sets = BuiltInIcons(0);
  // These are kept from before any theme is applied, because "first" does not name Copy or Web.
  const QImage builtInCopy = sets.menuIcons["Copy"];
  const QImage builtInWeb = sets.menuIcons["Web"];
  InterfaceSettings settings = Settings("first", 0);
  LoadIconTheme(sets, settings, table, gfx.folders(), true, true, true);
  settings.uiTheme = "second";
  // Themes are applied on top of each other. Help names a missing file, Copy an empty entry and
  // Web bytes that are no image, so Help keeps green from "first" and Copy and Web stay built-in.
  LoadIconTheme(sets, settings, table, gfx.folders(), true, true, true);
  EXPECT_EQ(Colour(sets.menuIcons["New"]), QColor(Qt::blue));
  EXPECT_EQ(Colour(sets.menuIcons["Help"]), QColor(Qt::green));
  EXPECT_EQ(Colour(sets.toolbarIcons["Help"]), QColor(Qt::green));
  EXPECT_EQ(sets.menuIcons["Copy"], builtInCopy);
  EXPECT_EQ(sets.menuIcons["Web"], builtInWeb);
}

TEST(IconThemes, ListingIsSortedAndNamesComeFromTheFirst255Bytes) {
  ThemeFolder gfx;
  // The padding is 2 + 260 + 2 = 264 bytes, so "[Theme]" begins past the 255 bytes that listing
  // reads.
  std::string padding = "; " + std::string(260, 'x') + "\r\n";
  gfx.Add("b", {{"theme.cfg", "[Theme]\r\nName=Bee\r\n"}});
  gfx.Add("late", {{"theme.cfg", padding + "[Theme]\r\nName=Late\r\n[Icons]\r\nNew=n.png\r\n"},
                   {"n.png", Png(Qt::red, 16)}});
  gfx.Add("A", {{"theme.cfg", "[Theme]\r\nName=Ay\r\n"}});
  // The 255-byte read cuts a character in two on a later line; the name is still UTF-8.
  std::string cut = "[Theme]\r\nName=Gr\xC3\xBCn\r\n; " + std::string(231, 'u') + "\xC3\xBC\r\n";
  gfx.Add("cut", {{"theme.cfg", cut}});
  gfx.Add("nocfg", {{"x.png", Png(Qt::red, 16)}});
  test::WriteFile(gfx.gfx() + "broken.zip", "this is no zip archive");
  test::WriteFile(gfx.gfx() + "notes.txt", "not a theme");
  // A directory named like an archive is not listed, and neither is notes.txt. broken.zip and
  // nocfg are listed with empty names.
  std::filesystem::create_directories(gfx.gfx() + "folder.zip");
  ThemeTable table = ListIconThemes(gfx.folders());
  std::vector<std::pair<std::string, std::string>> got;
  for (const ThemeEntry& e : table) got.emplace_back(e.base, e.name);
  std::vector<std::pair<std::string, std::string>> want = {{"A", "Ay"},    {"b", "Bee"},
                                                           {"broken", ""}, {"cut", "Gr\xC3\xBCn"},
                                                           {"late", ""},   {"nocfg", ""}};
  EXPECT_EQ(got, want);

  // The theme whose name lies past 255 bytes still loads when chosen.
  IconSets sets = BuiltInIcons(2);
  InterfaceSettings settings = Settings("late");
  // Loading reads the whole theme.cfg, not just the 255-byte prefix used for the name.
  LoadIconTheme(sets, settings, table, gfx.folders(), true, true, true);
  EXPECT_EQ(Colour(sets.menuIcons["New"]), QColor(Qt::red));
  // A broken archive changes nothing.
  settings.uiTheme = "broken";
  // broken is still in the table, so the setting keeps that name while every image stays as it
  // was.
  LoadIconTheme(sets, settings, table, gfx.folders(), true, true, true);
  EXPECT_EQ(Colour(sets.menuIcons["New"]), QColor(Qt::red));
  EXPECT_EQ(settings.uiTheme, "broken");
}

TEST(IconThemes, ADeletedThemeFallsBackToTheLastListed) {
  ThemeFolder gfx;
  gfx.Add("zeta", {{"theme.cfg", "[Icons]\r\nNew=z.png\r\n"}, {"z.png", Png(Qt::blue, 16)}});
  gfx.Add("Alpha", {{"theme.cfg", "[Icons]\r\nNew=a.png\r\n"}, {"a.png", Png(Qt::red, 16)}});
  std::string gone = gfx.Add("gone", {{"theme.cfg", "[Icons]\r\n"}});
  ThemeTable table = ListIconThemes(gfx.folders());
  // Deleting after listing leaves the table with an entry whose file is gone.
  std::filesystem::remove(gone);
  IconSets sets = BuiltInIcons(2);
  InterfaceSettings settings = Settings("gone");
  LoadIconTheme(sets, settings, table, gfx.folders(), true, true, true);
  // Sorted, the table reads Alpha, gone, zeta. The load falls back to the last entry, zeta, and
  // rewrites the setting to it.
  EXPECT_EQ(settings.uiTheme, "zeta");
  EXPECT_EQ(Colour(sets.menuIcons["New"]), QColor(Qt::blue));
}

// Sets the declared sizes of entry `name` in a zip file's local and central headers.
void DeclareSize(const std::string& path, const std::string& name, uint32_t size) {
  std::string bytes = test::ReadFile(path);
  // Copies the four bytes of size in host byte order.
  auto put = [&](size_t at) { std::memcpy(&bytes[at], &size, 4); };
  int patched = 0;
  // Signature PK\1\2 marks a central directory header, with its sizes at +20 and +24 and its name
  // at +46. Signature PK\3\4 marks a local header, with its sizes at +18 and +22 and its name at
  // +30.
  for (size_t at = 0; at + 46 < bytes.size(); ++at) {
    if (bytes.compare(at, 4, "PK\x01\x02") == 0 && bytes.compare(at + 46, name.size(), name) == 0) {
      put(at + 20);
      put(at + 24);
      ++patched;
    } else if (bytes.compare(at, 4, "PK\x03\x04") == 0 &&
               bytes.compare(at + 30, name.size(), name) == 0) {
      put(at + 18);
      put(at + 22);
      ++patched;
    }
  }
  // Exactly one local and one central header must match; otherwise the test stops before writing
  // the file.
  ASSERT_EQ(patched, 2);
  test::WriteFile(path, bytes);
}

TEST(IconThemes, UntrustedArchivesAreReadWithinLimits) {
  ThemeFolder gfx;
  std::string cfg = "[Icons]\r\nNew=huge.png\r\nHelp=wide.png\r\nCopy=heavy.png\r\nWeb=ok.png\r\n";
  std::string path = gfx.Add("hostile", {{"theme.cfg", cfg},
                                         {"huge.png", Png(Qt::red, 16)},
                                         {"wide.png", Png(Qt::red, 257, 8)},
                                         {"heavy.png", std::string(1024 * 1024 + 1, 'x')},
                                         {"ok.png", Png(Qt::red, 256)}});
  DeclareSize(path, "huge.png", 0x80000000u);
  ThemeArchive archive;
  ASSERT_TRUE(archive.Open(path));
  // entries() reports the size that was declared, here 2 GiB, and Read refuses the entry on that
  // declared size.
  EXPECT_EQ(archive.entries().at("huge.png"), int64_t{0x80000000});
  EXPECT_FALSE(archive.Read("huge.png", kMaxThemeImageBytes).has_value());

  IconSets sets = BuiltInIcons(0);
  IconSets before = sets;
  InterfaceSettings settings = Settings("hostile", 0);
  LoadIconTheme(sets, settings, ListIconThemes(gfx.folders()), gfx.folders(), true, true, true);
  EXPECT_EQ(sets.menuIcons["New"], before.menuIcons["New"]);
  EXPECT_EQ(sets.menuIcons["Help"], before.menuIcons["Help"]);
  EXPECT_EQ(sets.menuIcons["Copy"], before.menuIcons["Copy"]);
  // The 256x256 image loads, while the 257-wide image named for Help does not.
  EXPECT_EQ(sets.menuIcons["Web"].size(), QSize(256, 256));

  // A theme.cfg past 64 KiB is not read at all.
  std::string big = cfg + "; " + std::string(64 * 1024, 'x') + "\r\n";
  gfx.Add("bigcfg", {{"theme.cfg", big}, {"ok.png", Png(Qt::red, 16)}});
  settings.uiTheme = "bigcfg";
  // Resetting to the built-in images means only what bigcfg does is seen.
  sets = before;
  LoadIconTheme(sets, settings, ListIconThemes(gfx.folders()), gfx.folders(), true, true, true);
  EXPECT_EQ(sets.menuIcons["Web"], before.menuIcons["Web"]);
}

TEST(ThemeArchive, StopsAtTheLimitWhenAnEntryHoldsMoreThanItDeclares) {
  test::TempFolder temp;
  std::string path = temp / "lies.zip";
  std::string error;
  ASSERT_TRUE(WriteZipArchive(path, {{"big.png", std::string(3 * 1024 * 1024, 'x')}}, error));
  // The entry really holds 3 MiB but declares 100 bytes.
  DeclareSize(path, "big.png", 100);
  ThemeArchive archive;
  ASSERT_TRUE(archive.Open(path));
  EXPECT_EQ(archive.entries().at("big.png"), 100);
  // Read fails even though the declared 100 bytes are under the limit, because the data goes past
  // it.
  EXPECT_FALSE(archive.Read("big.png", kMaxThemeImageBytes).has_value());
  // A prefix read returns its full count, 255 bytes, even though that is past the declared 100.
  std::optional<std::string> head = archive.ReadPrefix("big.png", 255);
  ASSERT_TRUE(head.has_value());
  EXPECT_EQ(*head, std::string(255, 'x'));
}

TEST(ThemeArchive, ReadsAPrefixAndRefusesMoreThanTheLimit) {
  test::TempFolder temp;
  std::string path = temp / "a.zip";
  std::string error;
  ASSERT_TRUE(WriteZipArchive(path, {{"t", std::string(100, 'a')}, {"empty", ""}}, error));
  ThemeArchive archive;
  ASSERT_TRUE(archive.Open(path));
  // A zero-byte entry counts as absent, and names match with letter case, so "T" is not "t".
  EXPECT_FALSE(archive.Has("empty"));
  EXPECT_FALSE(archive.Has("T"));
  EXPECT_EQ(archive.ReadPrefix("t", 10), std::string(10, 'a'));
  EXPECT_EQ(archive.Read("t", 100), std::string(100, 'a'));
  // The limit is inclusive: a 100-byte entry reads with limit 100 but not with 99.
  EXPECT_FALSE(archive.Read("t", 99).has_value());
}

// Our default theme, as the build makes it: named, and with every image at the size it is shown,
// so no toolbar size is a smaller picture stretched.
TEST(DefaultTheme, HoldsEveryImageAtEveryToolbarSize) {
  // The build supplies the archive's path. The folder that holds it must contain no other theme
  // archive.
  std::filesystem::path archive = RK_DEFAULT_THEME;
  std::vector<std::string> folders = {archive.parent_path().string() + "/"};
  ThemeTable table = ListIconThemes(folders);
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table[0].base, "handdrawn");
  EXPECT_EQ(table[0].name, "Hand-drawn");
  for (int uiSize = 0; uiSize <= 4; ++uiSize) {
    // The sets start empty, so every image must come from the archive, and the counts show none is
    // missing.
    IconSets sets;
    InterfaceSettings settings = Settings("handdrawn", uiSize);
    LoadIconTheme(sets, settings, table, folders, true, true, true);
    int size = ToolbarIconSize(uiSize);
    ASSERT_EQ(sets.toolbarIcons.size(), kMenuIconNames.size()) << uiSize;
    ASSERT_EQ(sets.menuIcons.size(), kMenuIconNames.size()) << uiSize;
    for (const auto& [name, image] : sets.toolbarIcons)
      EXPECT_EQ(image.size(), QSize(size, size)) << name << " at " << uiSize;
    for (const auto& [name, image] : sets.menuIcons) EXPECT_EQ(image.size(), QSize(16, 16)) << name;
    ASSERT_EQ(sets.buttonImages.size(), 3u);
    EXPECT_EQ(sets.buttonImages["Convert"].size(), QSize(64, 64));
    EXPECT_EQ(sets.buttonImages["InFolder"].size(), QSize(48, 48));
  }
}

}  // namespace
}  // namespace rk
