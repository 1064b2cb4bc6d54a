#pragma once

#include <functional>
#include <string>

#include "settings/app_settings.h"

class QMainWindow;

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

// Sizes and places `window` from `settings.window`: a stored position where the window would
// meet no available screen is replaced by one centred on the primary screen.
void PlaceWindow(QMainWindow& window, const WindowSettings& stored);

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
