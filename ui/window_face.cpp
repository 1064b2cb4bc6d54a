#include "ui/window_face.h"

#include <QApplication>
#include <QTimer>
#include <vector>

#include "settings/app_settings.h"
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
  window.show();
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
