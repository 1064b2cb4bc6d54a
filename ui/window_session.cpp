#include "ui/window_session.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QRect>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <memory>

#include "i18n/string_table.h"
#include "settings/preferences_file.h"
#include "ui/message_boxes.h"

namespace rk {

namespace {

// How often and how long a shown window waits for its frame, in milliseconds and tries.
constexpr int kFrameLookInterval = 50;
constexpr int kFrameTries = 40;

QRect PrimaryAvailableGeometry() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 0, 0);
}

// The screen whose available area holds the largest part of `frame`; null when it meets none.
const QScreen* ScreenUnder(const QRect& frame) {
  const QScreen* best = nullptr;
  qint64 bestArea = 0;
  for (const QScreen* screen : QGuiApplication::screens()) {
    const QRect common = screen->availableGeometry().intersected(frame);
    const qint64 area = static_cast<qint64>(common.width()) * common.height();
    if (area > bestArea) {
      best = screen;
      bestArea = area;
    }
  }
  return best;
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
  const QRect wanted(stored.x, stored.y, window.width(), window.height());
  const QScreen* screen = ScreenUnder(wanted);
  if (screen == nullptr) {
    // On no screen at all: centred on the primary screen, as on a first start.
    QRect frame = wanted;
    frame.moveCenter(PrimaryAvailableGeometry().center());
    window.move(frame.topLeft());
  } else {
    window.move(wanted.topLeft());
  }
  KeepOnScreen(window,
               screen != nullptr ? screen->availableGeometry() : PrimaryAvailableGeometry());
}

void KeepOnScreen(QWidget& window, const QRect& area) {
  if (area.isEmpty()) return;
  // The frame's extra size, known once a window manager has decorated the shown window.
  const QSize extra = window.frameGeometry().size() - window.size();
  // The size first, never below the window's minimum; then the position, so that the frame's
  // top-left corner stays on the screen when even the minimum is larger than it.
  const QSize room(area.width() - extra.width(), area.height() - extra.height());
  window.resize(window.size().boundedTo(room).expandedTo(window.minimumSize()));
  QRect frame(window.pos(), window.size() + extra);
  frame.moveRight(std::min(frame.right(), area.right()));
  frame.moveBottom(std::min(frame.bottom(), area.bottom()));
  frame.moveLeft(std::max(frame.left(), area.left()));
  frame.moveTop(std::max(frame.top(), area.top()));
  if (frame.topLeft() != window.pos()) window.move(frame.topLeft());
}

void KeepOnScreenOnceFramed(QWidget& window) {
  // The frame's size arrives from the window manager some time after the window is shown: look
  // for it a few times, and fit the framed window once it is known.
  auto* timer = new QTimer(&window);
  auto tries = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, &window, [&window, timer, tries] {
    const bool framed = window.frameGeometry().size() != window.size();
    if (framed && !window.isMaximized() && !window.isFullScreen() && window.screen() != nullptr) {
      KeepOnScreen(window, window.screen()->availableGeometry());
    }
    if (framed || ++*tries >= kFrameTries) timer->deleteLater();
  });
  timer->start(kFrameLookInterval);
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
