#include "ui/window_face.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <csignal>
#include <vector>

#include "settings/app_settings.h"
#include "ui/developer_queue.h"
#include "ui/main_window.h"
#include "ui/window_icons.h"
#include "ui/window_session.h"

namespace rk {

namespace {

// Write end of the pipe the end-of-session signals are passed through to the event loop.
int gSignalPipeWrite = -1;

void OnEndSignal(int) {
  const char byte = 1;
  // Nothing to do when the pipe is full: a close is pending already.
  [[maybe_unused]] const ssize_t written = ::write(gSignalPipeWrite, &byte, 1);
}

// Read end of that pipe; -1 when it could not be made.
int gSignalPipeRead = -1;

// Makes SIGTERM, SIGINT and SIGHUP end the session as the close box does, so that the end of a
// session (a logout, Ctrl+C in a terminal) still saves the preferences. Taken before anything
// else starts: a signal that comes early waits in the pipe until the window can close.
void CatchEndSignals() {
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

// Closes `window` once the event loop sees a caught end signal.
void CloseOnEndSignals(MainWindow& window) {
  if (gSignalPipeRead < 0) return;
  auto* notifier = new QSocketNotifier(gSignalPipeRead, QSocketNotifier::Read, &window);
  QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
    char buffer[16];
    while (::read(gSignalPipeRead, buffer, sizeof buffer) > 0) {
    }
    window.close();
  });
}

}  // namespace

int RunWindowFace(const WindowFaceStart& start) {
  CatchEndSignals();
  // The toolkit sees the program name only; its own settings come from the environment.
  std::string name = start.programName;
  std::vector<char*> arguments{name.data(), nullptr};
  int count = 1;
  QApplication application(count, arguments.data());

  StartWindowSession(gSettings, start.userDataFolder, PrimaryDesktopSize());
  // The built-in images, then the chosen theme; a theme deleted since the last run is replaced
  // here by the last one found, and that choice is saved at the end.
  LoadWindowIcons(CurrentWindowIcons(), gSettings.interface, start.programFolder);

  MainWindow window(start.title);
  window.SetProgramFolder(start.programFolder);
  // Files are converted in helper processes of this very program.
  window.SetHelperProgram(QCoreApplication::applicationFilePath().toStdString());
  PlaceWindow(window, gSettings.window);
  window.CompleteSetUp();
  CloseOnEndSignals(window);
  window.show();
  QueueFromEnvironment();
  QApplication::exec();

  ShutdownWindowSession(gSettings, window, ShowSaveFailure);
  return 0;
}

}  // namespace rk
