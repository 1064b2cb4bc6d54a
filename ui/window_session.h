#pragma once

#include <functional>
#include <string>

#include "settings/app_settings.h"

class QMainWindow;
class QRect;
class QWidget;

namespace rk {

// Called with the path of a preferences file that could not be written.
using SaveFailureHandler = std::function<void(const std::string& path)>;

// The primary screen's size, for the first-start window position.
DesktopSize PrimaryDesktopSize();

// Start-up of the window mode: the preferences from `userDataFolder` + "config.ini" (the window
// defaults, centred on `desktop`, when the file cannot be read or there is no folder), then the
// built-in language texts.
void StartWindowSession(AppSettings& settings, const std::string& userDataFolder,
                        DesktopSize desktop);

// Sizes and places `window` from `settings.window`, kept inside the available area of the
// screen it lands on (the one holding most of it): the size is cut to the area first, then the
// window is moved in. A stored geometry that meets no available screen is centred on the
// primary screen. Stored sizes are in device-independent pixels, so a change of scale shrinks
// the screen the window comes back to.
void PlaceWindow(QMainWindow& window, const WindowSettings& stored);

// Shrinks `window` to fit `area` (never below its minimum size) and moves its frame inside it,
// counting the window manager's frame when the window has one.
void KeepOnScreen(QWidget& window, const QRect& area);

// For a window just shown: once the window manager has framed it (within two seconds), keeps the
// framed window inside its screen's available area, as PlaceWindow did for the bare one.
void KeepOnScreenOnceFramed(QWidget& window);

// Reads the closed window's state into `settings`: maximised stores IsMaximized 1 and keeps
// the rest; minimised changes nothing; otherwise the size and position.
void RecordWindowGeometry(AppSettings& settings, const QMainWindow& window);

// The end of the window mode: records the geometry, empties the folder history when it is
// switched off and saves the preferences (never when the path is empty). A failed save calls
// `onFailure` with the path and leaves the old file whole. Returns true when saved.
bool ShutdownWindowSession(AppSettings& settings, const QMainWindow& window,
                           const SaveFailureHandler& onFailure);

// The failure handler of the running program: the error box `Msg`/`Unable to save file`.
void ShowSaveFailure(const std::string& path);

}  // namespace rk
