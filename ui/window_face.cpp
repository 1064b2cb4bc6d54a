#include "ui/window_face.h"

#include <QApplication>
#include <vector>

#include "settings/app_settings.h"
#include "ui/main_window.h"
#include "ui/window_session.h"

namespace rk {

int RunWindowFace(const WindowFaceStart& start) {
  // The toolkit sees the program name only; its own settings come from the environment.
  std::string name = start.programName;
  std::vector<char*> arguments{name.data(), nullptr};
  int count = 1;
  QApplication application(count, arguments.data());

  StartWindowSession(gSettings, start.userDataFolder, PrimaryDesktopSize());

  MainWindow window(start.title);
  PlaceWindow(window, gSettings.window);
  window.CompleteSetUp();
  window.show();
  QApplication::exec();

  ShutdownWindowSession(gSettings, window, ShowSaveFailure);
  return 0;
}

}  // namespace rk
