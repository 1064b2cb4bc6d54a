/* A library preloaded into the program by the durability tests: it passes fsync() and rename()
 * on to the C library and appends one line per call to the file named by RK_SYNC_LOG,
 * "fsync <path>" and "rename <from> <to>", so that a test can check in which order a run makes
 * its files safe. One write per line keeps the lines of several threads and processes whole. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void LogLine(const char* line) {
  const char* log = getenv("RK_SYNC_LOG");
  if (log == NULL) return;
  const int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  (void)!write(fd, line, strlen(line));
  close(fd);
}

int fsync(int fd) {
  static int (*next)(int) = NULL;
  if (next == NULL) next = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
  const int result = next(fd);
  char link[64];
  char path[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t length = readlink(link, path, sizeof path - 1);
  if (length > 0) {
    path[length] = '\0';
    char line[PATH_MAX + 16];
    snprintf(line, sizeof line, "fsync %s\n", path);
    LogLine(line);
  }
  return result;
}

int rename(const char* from, const char* to) {
  static int (*next)(const char*, const char*) = NULL;
  if (next == NULL) next = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
  const int result = next(from, to);
  if (result == 0) {
    char line[2 * PATH_MAX + 16];
    snprintf(line, sizeof line, "rename %s %s\n", from, to);
    LogLine(line);
  }
  return result;
}
