/*
 * Answers questions about the running process and its surroundings: the executable's path, folder
 * and name, the per-user data folder, whether a display is set, and how to end the run. The
 * executable path is read again from the /proc/self/exe link on each call. Only the folder part is
 * worked out once and kept. UserDataFolder builds on ConfigHome's chain of fallbacks and makes
 * each missing level as it goes.
 */
#include "app/process.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/path_util.h"

namespace rk {

std::string gRunMode;

namespace {

std::string ReadExecutablePath() {
  std::vector<char> buffer(4096);
  // readlink adds no terminating zero, so the text is cut at the length it returns; an error or a
  // zero length gives "".
  const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length <= 0) return "";
  return std::string(buffer.data(), static_cast<size_t>(length));
}

std::string ConfigHome() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') return xdg;  // a relative value is ignored
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0') {
    // HOME unset or empty falls back to the password database entry of the real user id.
    const passwd* entry = ::getpwuid(::getuid());
    home = entry != nullptr ? entry->pw_dir : nullptr;
  }
  if (home == nullptr || home[0] == '\0') return "";
  return WithTrailingSeparator(home) + ".config";
}

}  // namespace

const std::string& ProgramFolder() {
  // Computed at the first call only; every later call returns the same string.
  static const std::string folder = FolderPart(ReadExecutablePath());
  return folder;
}

std::string ExecutablePath() { return ReadExecutablePath(); }

std::string ProgramName() {
  const std::string path = ReadExecutablePath();
  if (path.empty()) return "rasterkit";
  return NameWithoutExtension(path);
}

std::string UserDataFolder(const std::string& company, const std::string& program) {
  std::string base = ConfigHome();
  if (base.empty()) return "";
  base = WithTrailingSeparator(base);
  ::mkdir(base.c_str(), 0700);
  for (const std::string& part : {company, program}) {
    base += part + kPathSeparator;
    // Each level is appended before it is checked, so the program folder is made inside the
    // company one; a failed mkdir is not noticed here.
    if (KindOf(base) == PathKind::kMissing) ::mkdir(base.c_str(), 0700);
  }
  return base;
}

void QuickExit(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(code);
}

bool DisplayAvailable() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != '\0') return true;
  }
  return false;
}

}  // namespace rk
