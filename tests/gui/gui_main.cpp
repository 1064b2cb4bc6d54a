#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <cstdlib>

#include "ui/message_boxes.h"
#include "ui/shell_open.h"

// The window tests need one application object for the whole run. Without a display they use
// Qt's offscreen platform (CTest sets it too), so they run on a build machine.
int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  testing::InitGoogleTest(&argc, argv);
  int count = 1;
  QApplication application(count, argv);
  // No test opens a browser or waits for an answer: addresses go nowhere and boxes are answered
  // No at once, unless a test puts in its own.
  rk::SetShellOpener([](const QUrl&) { return true; });
  rk::SetMessageBoxAnswerer([](QMessageBox&) { return static_cast<int>(QMessageBox::No); });
  return RUN_ALL_TESTS();
}
