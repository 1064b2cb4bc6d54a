#include "ui/window_face.h"

#include <QApplication>
#include <QStringList>
#include <QTimer>
#include <vector>

#include "settings/app_settings.h"
#include "ui/desktop_files.h"
#include "ui/developer_queue.h"
#include "ui/end_signals.h"
#include "ui/main_window.h"
#include "ui/update_check.h"
#include "ui/window_icons.h"
#include "ui/window_session.h"

namespace rk {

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
  window.SetVersionNumber(start.versionNumber);
  window.SetPreferencesOpener(start.openPreferences);
  // Files are converted in helper processes of this very program.
  window.SetHelperProgram(QCoreApplication::applicationFilePath().toStdString());
  PlaceWindow(window, gSettings.window);
  window.CompleteSetUp();
  CloseOnEndSignals(window);
  // Later starts of the program hand their paths to this window instead of opening another.
  ListenForLaterStarts(window, start.instanceSocket);
  window.show();
  KeepOnScreenOnceFramed(window);
  // The files of the command line, once the window is on the screen.
  QStringList files;
  for (const std::string& path : start.files) files.append(QString::fromStdString(path));
  QTimer::singleShot(0, &window, [&window, files] { AddDesktopPaths(window, files); });
  // Once the window is on the screen, the question whether to check for updates, when due.
  QTimer::singleShot(0, &window, [&window] {
    // Not when an end signal closed the window before the question could be asked.
    if (!window.isVisible()) return;
    ScheduledUpdateCheck(gSettings.general, window.UpdateCheckQuery());
  });
  QueueFromEnvironment();
  QApplication::exec();

  ShutdownWindowSession(gSettings, window, ShowSaveFailure);
  return 0;
}

}  // namespace rk
