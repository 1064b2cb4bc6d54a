/*
 * Builds and runs the uninstall window. MakeUninstallWindow lays out a fixed dialog whose Next
 * button opens the maker's uninstall page while the box is ticked and then accepts;
 * RunUninstallWindow centres it, ties it to the end signals and runs it modally; RunUninstallMode
 * first creates the QApplication the widgets need.
 */
#include "ui/uninstall_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <vector>

#include "i18n/string_table.h"
#include "ui/end_signals.h"
#include "ui/shell_open.h"

namespace rk {

namespace {

QString Text(const char* group, const char* key) {
  return QString::fromStdString(LookupText(group, key));
}

}  // namespace

std::unique_ptr<QDialog> MakeUninstallWindow() {
  auto window = std::make_unique<QDialog>();
  QDialog& w = *window;
  w.setObjectName("uninstallWindow");
  w.setWindowTitle(Text("Uninstall", "Title"));
  w.setFixedSize(300, 100);

  auto* visit = new QCheckBox(Text("Uninstall", "Uninstall Text"), &w);
  visit->setObjectName("visitBox");
  visit->setGeometry(30, 20, 250, 20);
  visit->setChecked(true);
  auto* next = new QPushButton(Text("Uninstall", "Next"), &w);
  next->setObjectName("nextButton");
  next->setGeometry(200, 60, 80, 25);
  next->setDefault(true);
  // The dialog is the connection's context, so the lambda holding a reference to it goes away with
  // it.
  QObject::connect(next, &QPushButton::clicked, &w, [&w, visit] {
    if (visit->isChecked()) OpenWithShell(MakerPageAddress("/rasterkit/uninstall.html"));
    w.accept();
  });
  next->setFocus();
  return window;
}

void RunUninstallWindow() {
  const std::unique_ptr<QDialog> window = MakeUninstallWindow();
  // Without a primary screen the window keeps the position the toolkit gives it.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame(QPoint(0, 0), window->size());
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
  }
  CloseOnEndSignals(*window);
  window->exec();
}

int RunUninstallMode(const std::string& programName) {
  CatchEndSignals();
  std::string name = programName;
  // The copy gives Qt writable argument storage that lasts as long as the application, ended by a
  // null pointer.
  std::vector<char*> arguments{name.data(), nullptr};
  int count = 1;
  QApplication application(count, arguments.data());
  RunUninstallWindow();
  return 0;
}

}  // namespace rk
