#include "engine/stages/drawing_library.h"

#include <dlfcn.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace rk {
namespace {

// The libraries by the names Debian installs them under, each with what it needs loaded first.
constexpr const char* kLibraries[] = {"libglib-2.0.so.0",   "libgobject-2.0.so.0",
                                      "libfontconfig.so.1", "libcairo.so.2",
                                      "libpango-1.0.so.0",  "libpangocairo-1.0.so.0"};

DrawingLibrary Load() {
  std::vector<void*> handles;
  for (const char* name : kLibraries) {
    void* handle = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* why = ::dlerror();
      throw std::runtime_error(std::string("cannot load the drawing library ") + name + ": " +
                               (why != nullptr ? why : "unknown reason"));
    }
    handles.push_back(handle);
  }
  // The libraries stay loaded until the process ends: fonts and surfaces made from them may
  // live as long.
  const auto find = [&handles](const char* symbol) -> void* {
    for (void* handle : handles) {
      if (void* address = ::dlsym(handle, symbol)) return address;
    }
    throw std::runtime_error(std::string("the drawing libraries lack ") + symbol);
  };
  DrawingLibrary library;
#define RK_DRAWING_LOOKUP(name) \
  library.name = reinterpret_cast<decltype(library.name)>(find(#name));
  RK_DRAWING_FUNCTIONS(RK_DRAWING_LOOKUP)
#undef RK_DRAWING_LOOKUP
  return library;
}

}  // namespace

const DrawingLibrary& Drawing() {
  static const DrawingLibrary library = Load();
  return library;
}

}  // namespace rk
