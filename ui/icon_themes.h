#pragma once

#include <QImage>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "settings/app_settings.h"

// The three icon sets of the window face, their built-in images and the icon themes (zip
// archives in the gfx folders) that replace them.
namespace rk {

// Image name -> image.
using IconSet = std::map<std::string, QImage>;

struct IconSets {
  IconSet buttonImages;  // "Convert" 64 px; "InFiles", "InFolder" 48 px
  IconSet menuIcons;     // 16 px, menus, popups, one-button toolbars and box items
  IconSet toolbarIcons;  // the toolbar icon size of `UI Size`
};

// The names of the sets; the keys of a theme's [Buttons] and [Icons] groups.
extern const std::vector<std::string_view> kButtonImageNames;
extern const std::vector<std::string_view> kMenuIconNames;

// An archive found by ListIconThemes: its base name (the file name without ".zip"), its display
// name (may be empty) and its path.
struct ThemeEntry {
  std::string base;
  std::string name;
  std::string path;
};
// Sorted by base name ignoring letter case, so the last entry is the same on every system.
using ThemeTable = std::vector<ThemeEntry>;

// Largest theme.cfg and image entry read from an archive, and the largest image side accepted.
constexpr size_t kMaxThemeConfigBytes = 64 * 1024;
constexpr size_t kMaxThemeImageBytes = 1024 * 1024;
constexpr int kMaxThemeImageSide = 256;

// Toolbar icon size in pixels for a `UI Size`: 0..4 give 16, 24, 32, 48, 64; others 16.
int ToolbarIconSize(int uiSize);

// The folders searched for themes, in order: `programFolder` + "gfx/", the installed data
// folder, then the user's data folder. A theme found in an earlier folder hides later ones.
std::vector<std::string> ThemeFolders(const std::string& programFolder);

// The built-in images: each set rendered from our own artwork at its size (the toolbar at
// ToolbarIconSize(uiSize)), sharp for `devicePixelRatio`.
IconSets BuiltInIcons(int uiSize, double devicePixelRatio = 1.0);
// One built-in image at `pixels` logical pixels; a null image for an unknown name.
QImage RenderBuiltInIcon(std::string_view name, int pixels, double devicePixelRatio = 1.0);

// Lists the themes of `folders`.
ThemeTable ListIconThemes(const std::vector<std::string>& folders);

// Replaces images of the requested sets from the archive named by `settings.uiTheme`. When that
// archive is missing and `table` is not empty, `settings.uiTheme` becomes the table's last base
// name first. Images the theme does not provide, or provides unreadable or oversized, stay.
// With `doubled`, the pictures at twice the pixels (ratio 2) of the replaced images follow them:
// an entry "x.png" brings "x@2x.png" when the archive has it at exactly twice the size, else
// the replaced image's doubled picture is dropped.
void LoadIconTheme(IconSets& sets, InterfaceSettings& settings, const ThemeTable& table,
                   const std::vector<std::string>& folders, bool buttons, bool icons, bool toolbar,
                   IconSets* doubled = nullptr);

// The value of `key` in `group` of theme.cfg `text` (CR LF lines), or the empty text. Group and
// key match ignoring letter case; the key matches as a prefix at the start of a line.
std::string ThemeValue(std::string_view text, std::string_view group, std::string_view key);

// theme.cfg bytes as UTF-8: kept when they are valid UTF-8, else read as Windows-1252.
std::string DecodeThemeText(std::string_view bytes);

}  // namespace rk
