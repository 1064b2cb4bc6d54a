#include <cstdio>

#include "app/version.h"

int main() {
  std::printf("%s\n", rk::TitleText(rk::kProductName, rk::kVersionNumber).c_str());
  return 0;
}
