#include <functional>

#include "start/program_start.h"
#ifdef RK_WINDOW_PROGRAM
#include "app/window_program.h"
#endif

// The console program: console runs and the helper processes of every batch. It never loads the
// window toolkit; the window modes are handed over to the window program.
int main(int argc, char** argv) {
  std::function<int()> handOver;
#ifdef RK_WINDOW_PROGRAM
  handOver = [argv] { return rk::RunWindowProgram(argv); };
#endif
  rk::StartConsoleProgram(argc, argv, handOver);
}
