#pragma once

class QWidget;

namespace rk {

// Makes SIGTERM, SIGINT and SIGHUP end a window of ours as its close box does, so that the end
// of a session (a logout, Ctrl+C in a terminal) still takes the window's own way out. Called
// before anything else starts: a signal that comes early waits until the window can close.
void CatchEndSignals();

// Closes `window` once the event loop sees a caught end signal, answering first any message box
// that is open as its Escape key would, so that no question holds the end of the session.
void CloseOnEndSignals(QWidget& window);

}  // namespace rk
