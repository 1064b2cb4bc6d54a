/*
 * Helpers that run the built program as a child process, with standard input from /dev/null,
 * standard output and error redirected into files, and the XDG runtime and configuration variables
 * pointed into the work folder. RunProgram forks, waits and reads both capture files back into a
 * RunResult, then deletes its capture folder. BackgroundRun forks the same way but returns at
 * once; its capture files live in the work folder, so Wait comes before the final Output or Errors
 * is read. Both turn the wait status into an exit code, or 128 plus the ending signal.
 * ScopedEnvironment changes one variable for a scope and restores it afterwards.
 */
#include "tests/cli/run_binary.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/test_support.h"

namespace rk::test {

// A final "\n" adds no empty last line, and empty text gives no lines: "x\n\ny\n" gives {"x", "",
// "y"}.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> RunResult::outLines() const { return SplitLines(out); }
std::vector<std::string> RunResult::errLines() const { return SplitLines(err); }

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& workFolder) {
  const std::filesystem::path work(workFolder);
  // The folder is named by this test process's id, so every call from the process uses the same
  // capture files; each call removes the folder when it ends.
  const std::filesystem::path captures =
      std::filesystem::temp_directory_path() / ("rk-cli-" + std::to_string(::getpid()));
  std::filesystem::create_directories(captures);
  const std::string outPath = (captures / "stdout").string();
  const std::string errPath = (captures / "stderr").string();
  const std::string runtime = (work / ".runtime").string();
  const std::string config = (work / ".config").string();
  std::filesystem::create_directories(runtime);
  std::filesystem::create_directories(config);

  std::vector<std::string> argvText{program};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers point into argvText, which stays alive until execv because the child runs on its
  // own copy of this memory.
  for (std::string& text : argvText) argv.push_back(text.data());
  argv.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(in, STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    // A failed chdir exits with 126 and a failed execv with 127, so RunResult::exitCode tells the
    // two apart.
    if (::chdir(workFolder.c_str()) != 0) ::_exit(126);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  RunResult result;
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A program killed by SIGKILL (9) gives 137, the code RunRasterkitWithin's kill produces.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = ReadFile(outPath);
  result.err = ReadFile(errPath);
  std::error_code ignored;
  // Failing to remove the captures does not fail the run.
  std::filesystem::remove_all(captures, ignored);
  return result;
}

std::string BinaryPath() { return RK_BINARY_PATH; }

RunResult RunRasterkit(const std::vector<std::string>& args, const std::string& workFolder) {
  return RunProgram(BinaryPath(), args, workFolder);
}

RunResult RunRasterkitWithin(unsigned seconds, const std::vector<std::string>& args,
                             const std::string& workFolder) {
  // timeout runs the program as its own child and sends it SIGKILL once `seconds` have passed.
  std::vector<std::string> limited{"-s", "KILL", std::to_string(seconds), BinaryPath()};
  limited.insert(limited.end(), args.begin(), args.end());
  return RunProgram("/usr/bin/timeout", limited, workFolder);
}

std::string WritePatternTarga(const std::string& path, unsigned bpp) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  FIBITMAP* image = MakePatternImage(64, 40, bpp);
  SaveTarga(image, path);
  FreeImage_Unload(image);
  return path;
}

// `base` is taken by value, so the caller's vector is left as it was.
std::vector<std::string> Args(std::vector<std::string> base, const std::vector<std::string>& more) {
  base.insert(base.end(), more.begin(), more.end());
  return base;
}

BackgroundRun::BackgroundRun(const std::vector<std::string>& args, const std::string& workFolder,
                             const std::function<void()>& inChild)
    : out_(workFolder + "/.stdout"), err_(workFolder + "/.stderr") {
  std::vector<std::string> text{BinaryPath()};
  text.insert(text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : text) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(in, STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    ::setenv("XDG_RUNTIME_DIR", workFolder.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", workFolder.c_str(), 1);
    if (::chdir(workFolder.c_str()) != 0) ::_exit(126);
    // `inChild` runs after the redirections and the chdir, so anything it changes holds for the
    // program that execv starts.
    if (inChild) inChild();
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
}

BackgroundRun::~BackgroundRun() {
  // After Wait the process is already reaped, so it is neither killed nor waited for a second
  // time.
  if (pid_ > 0 && !finished_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

void BackgroundRun::Signal(int signal) const { ::kill(pid_, signal); }

int BackgroundRun::Wait() {
  int status = 0;
  ::waitpid(pid_, &status, 0);
  // Marks the process as reaped, so the destructor skips it.
  finished_ = true;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Reads whatever the program has written so far; the text is final only after Wait.
std::string BackgroundRun::Output() const { return ReadFile(out_); }

std::string BackgroundRun::Errors() const { return ReadFile(err_); }

ScopedEnvironment::ScopedEnvironment(const char* name, const char* value) : name_(name) {
  // old_ stays empty when the variable was unset, so the destructor removes it instead of setting
  // it.
  if (const char* old = std::getenv(name)) old_ = old;
  if (value != nullptr) {
    ::setenv(name, value, 1);
  } else {
    ::unsetenv(name);
  }
}

ScopedEnvironment::~ScopedEnvironment() {
  if (old_) {
    ::setenv(name_, old_->c_str(), 1);
  } else {
    ::unsetenv(name_);
  }
}

}  // namespace rk::test
