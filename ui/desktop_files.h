#pragma once

#include <QStringList>
#include <string>

class QWidget;

namespace rk {

class MainWindow;

// Files handed to the window face by the desktop: the paths of the command line, and those a
// later start of the program sends over the local socket.

// Adds `paths` to the list in order: a folder is imported with its subfolders, a .txt or .lst
// file is imported as a list of paths, anything else is offered as a file. Waits while a modal
// window (a running batch, a dialog) is open, so that nothing is added under it.
void AddDesktopPaths(MainWindow& window, const QStringList& paths);

// Brings `window` to the front: restored when minimised, raised and activated.
void BringToFront(QWidget& window);

// Listens on the local socket `socketPath` (replacing a stale socket file there; the instance
// lock says no other window face owns it) for the messages of later starts: each one's paths
// are added with AddDesktopPaths and the window comes to the front. False when it cannot listen.
bool ListenForLaterStarts(MainWindow& window, const std::string& socketPath);

}  // namespace rk
