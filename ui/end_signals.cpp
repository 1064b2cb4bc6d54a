#include "ui/end_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QWidget>
#include <csignal>

namespace rk {

namespace {

// The pipe the end-of-session signals are passed through to the event loop; -1 when it could
// not be made.
int gSignalPipeRead = -1;
int gSignalPipeWrite = -1;

void OnEndSignal(int) {
  const char byte = 1;
  // Nothing to do when the pipe is full: a close is pending already.
  [[maybe_unused]] const ssize_t written = ::write(gSignalPipeWrite, &byte, 1);
}

}  // namespace

void CatchEndSignals() {
  if (gSignalPipeRead >= 0) return;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  gSignalPipeRead = fds[0];
  gSignalPipeWrite = fds[1];
  struct sigaction action {};
  action.sa_handler = OnEndSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

void CloseOnEndSignals(QWidget& window) {
  if (gSignalPipeRead < 0) return;
  auto* notifier = new QSocketNotifier(gSignalPipeRead, QSocketNotifier::Read, &window);
  QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
    char buffer[16];
    while (::read(gSignalPipeRead, buffer, sizeof buffer) > 0) {
    }
    // A message box open at that moment (the update question at start-up, say) would hold the
    // end until someone answers it, and a logout does not wait: each is answered as its Escape
    // key would (No, or OK), and the code that asked goes on before the window closes.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(widget);
      if (box != nullptr && box->isVisible()) box->reject();
    }
    window.close();
  });
}

}  // namespace rk
