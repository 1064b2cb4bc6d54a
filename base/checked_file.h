#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace rk {

// The system call that moves bytes to the file; replaceable so that tests can inject a full
// disk, an I/O error or a write that stops short.
using LowLevelWrite = std::function<ssize_t(int fd, const void* data, size_t size)>;

// An output file whose every byte is checked. Libraries write through it as through any file
// (directly, through a FILE* view or through their own I/O callbacks); the first failure and its
// system error are kept, later writes are refused, and `Finish` tells whether the whole file
// reached the disk. A library that ignores a failed write can therefore never make a cut-off
// file pass for a finished one.
class CheckedFile {
 public:
  CheckedFile() = default;
  ~CheckedFile();  // closes without reporting, for files abandoned on an early return
  CheckedFile(const CheckedFile&) = delete;
  CheckedFile& operator=(const CheckedFile&) = delete;

  // Opens `path` for writing, creating it (mode 0666, the umask applies) or emptying the file
  // already there. An existing file is written in place, never replaced, so a name reserved
  // beforehand stays the very file that is written. Reading back is allowed, as libraries that
  // rewrite their headers need it. `error` gets "cannot create <path>: <system's words>".
  bool Open(const std::string& path, std::string& error);

  // Writes all `size` bytes at the current position. False once any write has failed.
  bool Write(const void* data, size_t size);
  // Moves the position (SEEK_SET, SEEK_CUR or SEEK_END); false on failure.
  bool Seek(int64_t offset, int whence);
  // The current position, or -1 when the file is not open.
  int64_t Tell() const;
  // Reads up to `size` bytes at the current position; returns how many were read.
  size_t Read(void* data, size_t size);

  // True once a write, seek or read has failed.
  bool Failed() const { return failed_; }
  // The system error of the first failure; 0 when there was none, or when a write stopped short
  // without the system naming a reason.
  int FailureCode() const { return failureCode_; }
  // The first failure in words ("No space left on device"), "" when nothing failed.
  std::string FailureText() const;

  // A stdio view of this file for libraries that write to a FILE*. It belongs to this object:
  // never fclose it; `Finish` closes it. Its failures land in this file's record. Null when the
  // file is not open or the view cannot be made.
  std::FILE* AsFile();

  // Flushes everything, closes the file (a failed close counts) and returns true when every
  // byte was written. On failure `error` gets "cannot write <path>: <system's words>".
  bool Finish(std::string& error);

  // Replaces the system call that writes (tests only).
  void SetLowLevelWrite(LowLevelWrite write) { write_ = std::move(write); }

 private:
  bool Flush();
  bool WriteThrough(const unsigned char* data, size_t size);
  void Fail(int code);
  void CloseQuietly();

  int fd_ = -1;
  std::string path_;
  std::vector<unsigned char> pending_;  // written but not yet handed to the system
  int64_t position_ = 0;                // where the next byte goes, pending bytes included
  bool failed_ = false;
  int failureCode_ = 0;
  std::FILE* view_ = nullptr;
  LowLevelWrite write_;
};

}  // namespace rk
