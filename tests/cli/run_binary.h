#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace rk::test {

// Path of the built rasterkit executable.
std::string BinaryPath();

// What one run of the built program left behind.
struct RunResult {
  int exitCode = -1;
  std::string out;  // standard output
  std::string err;  // standard error
  std::vector<std::string> outLines() const;
  std::vector<std::string> errLines() const;
};

// Runs `program` with exactly `args` (no shell, so quotes and blanks reach it as given) in the
// folder `workFolder`, with standard input from /dev/null and XDG_RUNTIME_DIR and
// XDG_CONFIG_HOME pointing at `workFolder`/.runtime and `workFolder`/.config.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& workFolder);

// The built rasterkit.
RunResult RunRasterkit(const std::vector<std::string>& args, const std::string& workFolder);

// As RunRasterkit, but a run still going after `seconds` is killed (exit code 137), so that a
// program that hangs fails the test instead of holding it.
RunResult RunRasterkitWithin(unsigned seconds, const std::vector<std::string>& args,
                             const std::string& workFolder);

// Writes a 64 x 40 pattern Targa at `path` (creating its folder) at `bpp` bits; returns `path`.
std::string WritePatternTarga(const std::string& path, unsigned bpp = 24);

// The lines of `text`, split at "\n".
std::vector<std::string> SplitLines(const std::string& text);

// `base` with `more` after it: the parameters of a run built from a common start.
std::vector<std::string> Args(std::vector<std::string> base, const std::vector<std::string>& more);

// A run of the built program in the background, to be signalled while it works: standard input
// from /dev/null, standard output and error into `workFolder`/.stdout and .stderr, the runtime and
// configuration folders in `workFolder`. Killed when destroyed before it was waited for.
class BackgroundRun {
 public:
  // `inChild`, when given, runs in the new process just before the program starts (to change
  // what the process may do); it ends the process itself when it cannot do its part.
  BackgroundRun(const std::vector<std::string>& args, const std::string& workFolder,
                const std::function<void()>& inChild = nullptr);
  ~BackgroundRun();
  BackgroundRun(const BackgroundRun&) = delete;
  BackgroundRun& operator=(const BackgroundRun&) = delete;

  void Signal(int signal) const;
  // The exit code, or 128 + the signal that ended it.
  int Wait();
  std::string Output() const;
  std::string Errors() const;

 private:
  std::string out_;
  std::string err_;
  int pid_ = -1;
  bool finished_ = false;
};

// Waits until `ready` holds, at most about a minute; a guard against a hung test, not a timing
// assertion.
template <typename Condition>
bool WaitUntil(Condition ready) {
  for (int i = 0; i < 6000; ++i) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Sets (or, for nullptr, removes) an environment variable for one scope, for this process and
// the programs it starts, and puts the old value back afterwards.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace rk::test
