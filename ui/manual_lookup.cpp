// Prints where the window face's F1 finds the user manual for a program in FOLDER (ending with
// the separator), or nothing when it finds none. Built from the same library as the program, so
// that the package check can ask the installed layout what F1 will open.
#include <cstdio>
#include <string>

#include "ui/shell_open.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "Usage: manual_lookup PROGRAM_FOLDER/\n");
    return 2;
  }
  const std::string path = rk::ManualPath(argv[1]);
  if (path.empty()) return 1;
  std::printf("%s\n", path.c_str());
  return 0;
}
