#include <IL/il.h>
#include <IL/ilu.h>

#include <mutex>

#include "engine/pipeline.h"

namespace rk {

// FreeImage initialises itself when its shared library is loaded on this platform; DevIL and
// ILU must be started explicitly before the first image is bound. Both keep process-wide
// state, so they are started exactly once however many callers ask.
void InitialiseImageLibraries() {
  static std::once_flag started;
  std::call_once(started, [] {
    ilInit();
    iluInit();
  });
}

}  // namespace rk
