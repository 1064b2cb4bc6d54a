#include "ui/window_icons.h"

#include <QPixmap>

namespace rk {

namespace {

// The `UI Size` whose toolbar icon size is `pixels`; -1 when none is.
int UiSizeFor(int pixels) {
  for (int uiSize = 0; uiSize <= 4; ++uiSize)
    if (ToolbarIconSize(uiSize) == pixels) return uiSize;
  return -1;
}

// The names whose image differs between `before` and `after`.
std::vector<std::string> ReplacedNames(const IconSet& before, const IconSet& after) {
  std::vector<std::string> names;
  for (const auto& [name, image] : after) {
    auto old = before.find(name);
    if (old == before.end() || old->second.cacheKey() != image.cacheKey()) names.push_back(name);
  }
  return names;
}

// After a theme replaced `replaced` in a set of `size` pixels: a replaced image still without a
// doubled picture takes the theme's entry at twice the size when the theme names it by a stem.
void TakeDoubledStems(IconSet& doubled, const std::vector<std::string>& replaced,
                      const WindowIcons& icons, const InterfaceSettings& settings, int size) {
  std::vector<std::string> missing;
  for (const std::string& name : replaced)
    if (doubled.count(name) == 0) missing.push_back(name);
  const int uiSize = UiSizeFor(2 * size);
  if (missing.empty() || uiSize < 0) return;
  IconSets larger;
  InterfaceSettings at = settings;
  at.uiSize = uiSize;
  LoadIconTheme(larger, at, icons.themes, icons.folders, false, false, true);
  for (const std::string& name : missing) {
    auto found = larger.toolbarIcons.find(name);
    // A full entry name serves every size: only a picture of exactly twice the size is taken.
    if (found == larger.toolbarIcons.end() || found->second.size() != QSize(2 * size, 2 * size))
      continue;
    QImage image = found->second;
    image.setDevicePixelRatio(2.0);
    doubled[name] = image;
  }
}

QIcon Compose(const IconSet& set, const IconSet& doubled, std::string_view name) {
  QIcon icon;
  const std::string key(name);
  if (auto found = set.find(key); found != set.end() && !found->second.isNull())
    icon.addPixmap(QPixmap::fromImage(found->second));
  if (auto found = doubled.find(key); found != doubled.end() && !found->second.isNull())
    icon.addPixmap(QPixmap::fromImage(found->second));
  return icon;
}

}  // namespace

WindowIcons& CurrentWindowIcons() {
  static WindowIcons icons = [] {
    WindowIcons built;
    built.sets = BuiltInIcons(gSettings.interface.uiSize);
    built.doubled = BuiltInIcons(gSettings.interface.uiSize, 2.0);
    return built;
  }();
  return icons;
}

void LoadWindowIcons(WindowIcons& icons, InterfaceSettings& settings,
                     const std::string& programFolder) {
  icons.sets = BuiltInIcons(settings.uiSize);
  icons.doubled = BuiltInIcons(settings.uiSize, 2.0);
  icons.folders = ThemeFolders(programFolder);
  icons.themes = ListIconThemes(icons.folders);
  ReloadThemeIcons(icons, settings);
}

void ReloadThemeIcons(WindowIcons& icons, InterfaceSettings& settings) {
  const IconSets before = icons.sets;
  LoadIconTheme(icons.sets, settings, icons.themes, icons.folders, true, true, true,
                &icons.doubled);
  TakeDoubledStems(icons.doubled.menuIcons, ReplacedNames(before.menuIcons, icons.sets.menuIcons),
                   icons, settings, 16);
  TakeDoubledStems(icons.doubled.toolbarIcons,
                   ReplacedNames(before.toolbarIcons, icons.sets.toolbarIcons), icons, settings,
                   ToolbarIconSize(settings.uiSize));
}

void ReloadToolbarIcons(WindowIcons& icons, InterfaceSettings& settings) {
  // The images of the old size would be stretched: start again from the built-in pictures.
  icons.sets.toolbarIcons = BuiltInIcons(settings.uiSize).toolbarIcons;
  icons.doubled.toolbarIcons = BuiltInIcons(settings.uiSize, 2.0).toolbarIcons;
  const IconSet before = icons.sets.toolbarIcons;
  LoadIconTheme(icons.sets, settings, icons.themes, icons.folders, false, false, true,
                &icons.doubled);
  TakeDoubledStems(icons.doubled.toolbarIcons, ReplacedNames(before, icons.sets.toolbarIcons),
                   icons, settings, ToolbarIconSize(settings.uiSize));
}

QIcon ButtonIcon(const WindowIcons& icons, std::string_view name) {
  return Compose(icons.sets.buttonImages, icons.doubled.buttonImages, name);
}

QIcon MenuIcon(const WindowIcons& icons, std::string_view name) {
  return Compose(icons.sets.menuIcons, icons.doubled.menuIcons, name);
}

QIcon ToolbarIcon(const WindowIcons& icons, std::string_view name) {
  return Compose(icons.sets.toolbarIcons, icons.doubled.toolbarIcons, name);
}

}  // namespace rk
