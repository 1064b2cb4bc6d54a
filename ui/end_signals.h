#pragma once

class QWidget;

namespace rk {

// Makes SIGTERM, SIGINT and SIGHUP end a window of ours as its close box does, so that the end
// of a session (a logout, Ctrl+C in a terminal) still takes the window's own way out. Called
// before anything else starts: a signal that comes early waits until the window can close.
void CatchEndSignals();

// Closes `window` once the event loop sees a caught end signal.
void CloseOnEndSignals(QWidget& window);

}  // namespace rk
