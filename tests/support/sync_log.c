/* A library preloaded into the program by the durability tests: it passes fsync(), fdatasync()
 * and rename() on to the C library and appends one line per call to the file named by
 * RK_SYNC_LOG, "fsync <path>", "fdatasync <path>" and "rename <from> <to>", so that a test can
 * check in which order a run makes its files safe. One write per line keeps the lines of several
 * threads and processes whole.
 *
 * RK_SYNC_FAIL="<path end>:<n>" makes the n-th flush (fsync or fdatasync, counted in each
 * process from 1) of a file or folder whose path ends in <path end> fail with EIO, as a failing
 * disk would; it is logged as "fsync-failed <path>" (or "fdatasync-failed <path>"). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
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

/* The path of `fd` in `path` (PATH_MAX bytes); false when it cannot be read. */
static int PathOf(int fd, char* path) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t length = readlink(link, path, PATH_MAX - 1);
  if (length <= 0) return 0;
  path[length] = '\0';
  return 1;
}

/* True when this flush of `path` is the one RK_SYNC_FAIL names. */
static int ShouldFail(const char* path) {
  static int flushes = 0;
  const char* fault = getenv("RK_SYNC_FAIL");
  if (fault == NULL) return 0;
  const char* colon = strrchr(fault, ':');
  if (colon == NULL) return 0;
  const size_t endLength = (size_t)(colon - fault);
  const size_t pathLength = strlen(path);
  if (pathLength < endLength || strncmp(path + pathLength - endLength, fault, endLength) != 0) {
    return 0;
  }
  return __atomic_add_fetch(&flushes, 1, __ATOMIC_SEQ_CST) == atoi(colon + 1);
}

/* Flushes `fd` through `next`, or fails as RK_SYNC_FAIL asks, and logs the call as `name`. */
static int Flush(int (*next)(int), const char* name, int fd) {
  char path[PATH_MAX];
  const int known = PathOf(fd, path);
  if (known && ShouldFail(path)) {
    char line[PATH_MAX + 32];
    snprintf(line, sizeof line, "%s-failed %s\n", name, path);
    LogLine(line);
    errno = EIO;
    return -1;
  }
  /* Logged before the flush (renames after theirs), so that a rename logged before this line was
   * made before the flush began. */
  if (known) {
    char line[PATH_MAX + 32];
    snprintf(line, sizeof line, "%s %s\n", name, path);
    LogLine(line);
  }
  return next(fd);
}

int fsync(int fd) {
  static int (*next)(int) = NULL;
  if (next == NULL) next = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
  return Flush(next, "fsync", fd);
}

int fdatasync(int fd) {
  static int (*next)(int) = NULL;
  if (next == NULL) next = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
  return Flush(next, "fdatasync", fd);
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
