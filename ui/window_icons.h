#pragma once

#include <QIcon>
#include <string>
#include <string_view>
#include <vector>

#include "settings/app_settings.h"
#include "ui/icon_themes.h"

namespace rk {

// The icon sets as the windows show them, with what is needed to load them again when the
// preferences change.
struct WindowIcons {
  IconSets sets;  // the images of the three sets, at their own sizes
  // The same pictures at twice the pixels (device pixel ratio 2), where they are known: every
  // built-in image, and a theme image whose theme also holds the doubled size of its stem. Used
  // so that a screen scaled by two never shows a small picture stretched.
  IconSets doubled;
  ThemeTable themes;                 // the themes found at start-up
  std::vector<std::string> folders;  // the folders searched for themes
};

// The icons of the running window face. Hold the built-in images until LoadWindowIcons runs.
WindowIcons& CurrentWindowIcons();

// Start-up: the built-in images, the themes of ThemeFolders(`programFolder`), then the theme of
// `settings.uiTheme` for all three sets. A theme that no longer exists is replaced in `settings`
// by the last one listed, so that the choice is saved at exit.
void LoadWindowIcons(WindowIcons& icons, InterfaceSettings& settings,
                     const std::string& programFolder);

// After a theme change: the chosen theme's images over the current ones, in all three sets.
void ReloadThemeIcons(WindowIcons& icons, InterfaceSettings& settings);

// After a change of the toolbar icon size only: the built-in toolbar images drawn at the new
// size, then the theme's toolbar images of that size over them.
void ReloadToolbarIcons(WindowIcons& icons, InterfaceSettings& settings);

// The icon of `name` in one set, holding each size known for it; a null icon for unknown names.
QIcon ButtonIcon(const WindowIcons& icons, std::string_view name);
QIcon MenuIcon(const WindowIcons& icons, std::string_view name);
QIcon ToolbarIcon(const WindowIcons& icons, std::string_view name);

}  // namespace rk
