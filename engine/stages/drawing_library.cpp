#include "engine/stages/drawing_library.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace rk {
namespace {

// The libraries by the names Debian installs them under, each after what it needs loaded first,
// and the package that holds each. The console package only recommends them, so a machine may
// lack them, and the reason then says what to install.
struct LibraryRow {
  const char* soname;
  const char* package;
};

// clang-format off
constexpr LibraryRow kLibraries[] = {
    // soname                    Debian package
    {"libglib-2.0.so.0",         "libglib2.0-0"},
    {"libgobject-2.0.so.0",      "libglib2.0-0"},
    {"libfontconfig.so.1",       "libfontconfig1"},
    {"libcairo.so.2",            "libcairo2"},
    {"libpango-1.0.so.0",        "libpango-1.0-0"},
    {"libpangocairo-1.0.so.0",   "libpangocairo-1.0-0"},
};
// clang-format on

// The name the loader asks for. RASTERKIT_TEST_MISSING_LIBRARY=<soname>[,<soname>...] makes it
// ask for a name that no system has instead, so that tests walk the path of a machine without
// those libraries.
std::string NameToLoad(const LibraryRow& row) {
  const char* missing = std::getenv("RASTERKIT_TEST_MISSING_LIBRARY");
  std::string_view list = missing != nullptr ? missing : "";
  while (!list.empty()) {
    const size_t comma = list.find(',');
    if (list.substr(0, comma) == row.soname) return std::string(row.soname) + ".not-installed";
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
  }
  return row.soname;
}

// "the drawing library A, which cannot be loaded (install the package P)", or the same for
// several, with their packages once each and separated by blanks, ready for apt-get install.
std::string MissingText(const std::vector<const LibraryRow*>& missing) {
  std::string names;
  std::vector<std::string_view> packages;
  for (const LibraryRow* row : missing) {
    if (!names.empty()) names += ", ";
    names += row->soname;
    if (std::find(packages.begin(), packages.end(), row->package) == packages.end()) {
      packages.push_back(row->package);
    }
  }
  std::string packageList;
  for (const std::string_view package : packages) {
    if (!packageList.empty()) packageList += ' ';
    packageList += package;
  }
  return std::string("frames and watermarks need the drawing ") +
         (missing.size() == 1 ? "library " : "libraries ") + names +
         ", which cannot be loaded (install the " +
         (packages.size() == 1 ? "package " : "packages ") + packageList + ")";
}

std::mutex gLoadMutex;
std::atomic<const DrawingLibrary*> gLoaded{nullptr};

void CloseAll(const std::vector<void*>& handles) {
  for (auto handle = handles.rbegin(); handle != handles.rend(); ++handle) ::dlclose(*handle);
}

// Opens every library and looks every function up; the libraries stay loaded until the process
// ends once this succeeded (fonts and surfaces made from them may live as long).
const DrawingLibrary* Load(std::string& problem) {
  // Every library is tried, so that the reason names all that are missing at once.
  std::vector<void*> handles;
  std::vector<const LibraryRow*> missing;
  std::string firstWhy;
  for (const LibraryRow& row : kLibraries) {
    void* handle = ::dlopen(NameToLoad(row).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* why = ::dlerror();
      if (missing.empty()) firstWhy = why != nullptr ? why : "unknown reason";
      missing.push_back(&row);
      continue;
    }
    handles.push_back(handle);
  }
  if (!missing.empty()) {
    problem = MissingText(missing) + ": " + firstWhy;
    CloseAll(handles);
    return nullptr;
  }
  const auto find = [&handles](const char* symbol) -> void* {
    for (void* handle : handles) {
      if (void* address = ::dlsym(handle, symbol)) return address;
    }
    return nullptr;
  };
  static DrawingLibrary library;
  bool complete = true;
#define RK_DRAWING_LOOKUP(name)                                                      \
  library.name = reinterpret_cast<decltype(library.name)>(find(#name));              \
  if (complete && library.name == nullptr) {                                         \
    problem = "the installed drawing libraries lack " #name " (too old a version?)"; \
    complete = false;                                                                \
  }
  RK_DRAWING_FUNCTIONS(RK_DRAWING_LOOKUP)
#undef RK_DRAWING_LOOKUP
  if (!complete) {
    CloseAll(handles);
    return nullptr;
  }
  return &library;
}

const DrawingLibrary* TryLoad(std::string& problem) {
  if (const DrawingLibrary* loaded = gLoaded.load(std::memory_order_acquire)) return loaded;
  const std::lock_guard<std::mutex> lock(gLoadMutex);
  if (const DrawingLibrary* loaded = gLoaded.load(std::memory_order_relaxed)) return loaded;
  const DrawingLibrary* loaded = Load(problem);
  if (loaded != nullptr) gLoaded.store(loaded, std::memory_order_release);
  return loaded;
}

}  // namespace

bool DrawingAvailable(std::string& problem) { return TryLoad(problem) != nullptr; }

const DrawingLibrary& Drawing() {
  std::string problem;
  const DrawingLibrary* library = TryLoad(problem);
  if (library == nullptr) throw std::runtime_error(problem);
  return *library;
}

}  // namespace rk
