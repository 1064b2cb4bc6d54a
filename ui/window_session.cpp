#include "ui/window_session.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QRect>
#include <QScreen>

#include "i18n/string_table.h"
#include "settings/preferences_file.h"
#include "ui/message_boxes.h"

namespace rk {

namespace {

QRect PrimaryAvailableGeometry() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 0, 0);
}

// True when `frame` shares at least one pixel with some screen's available area.
bool MeetsAScreen(const QRect& frame) {
  for (const QScreen* screen : QGuiApplication::screens()) {
    if (screen->availableGeometry().intersects(frame)) return true;
  }
  return false;
}

}  // namespace

DesktopSize PrimaryDesktopSize() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return {};
  const QRect area = screen->geometry();
  return {area.width(), area.height()};
}

void StartWindowSession(AppSettings& settings, const std::string& userDataFolder,
                        DesktopSize desktop) {
  settings.preferencesPath = userDataFolder.empty() ? "" : userDataFolder + "config.ini";
  if (settings.preferencesPath.empty() || !LoadPreferences(settings, settings.preferencesPath)) {
    // A first start: the defaults, with the window centred on the first desktop.
    SetDefaultSettings(settings, /*console=*/false, desktop);
  }
  LoadStringTable("");
}

void PlaceWindow(QMainWindow& window, const WindowSettings& stored) {
  window.resize(stored.width, stored.height);
  QRect frame(stored.x, stored.y, window.width(), window.height());
  if (!MeetsAScreen(frame)) {
    const QRect area = PrimaryAvailableGeometry();
    frame.moveCenter(area.center());
    // A window larger than the screen keeps its top-left corner on it.
    frame.moveTopLeft(
        QPoint(std::max(frame.left(), area.left()), std::max(frame.top(), area.top())));
  }
  window.move(frame.topLeft());
}

void RecordWindowGeometry(AppSettings& settings, const QMainWindow& window) {
  const Qt::WindowStates state = window.windowState();
  if (state.testFlag(Qt::WindowMinimized)) return;
  if (state.testFlag(Qt::WindowMaximized) || state.testFlag(Qt::WindowFullScreen)) {
    settings.window.isMaximized = 1;
    return;
  }
  settings.window.isMaximized = 0;
  settings.window.width = window.width();
  settings.window.height = window.height();
  settings.window.x = window.pos().x();
  settings.window.y = window.pos().y();
}

bool ShutdownWindowSession(AppSettings& settings, const QMainWindow& window,
                           const SaveFailureHandler& onFailure) {
  RecordWindowGeometry(settings, window);
  if (settings.advanced.outFoldersHistory == 0) settings.file.recentOutFolders.clear();
  if (settings.preferencesPath.empty()) return false;
  if (SavePreferences(settings, settings.preferencesPath)) return true;
  if (onFailure) onFailure(settings.preferencesPath);
  return false;
}

void ShowSaveFailure(const std::string& path) {
  ShowError(FormatText(LookupText("Msg", "Unable to save file"), path));
}

}  // namespace rk
