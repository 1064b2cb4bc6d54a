#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

// The window tests need one application object for the whole run. Without a display they use
// Qt's offscreen platform (CTest sets it too), so they run on a build machine.
int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  testing::InitGoogleTest(&argc, argv);
  int count = 1;
  QApplication application(count, argv);
  return RUN_ALL_TESTS();
}
