#include "base/checked_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace rk {
namespace {

// Small writes are gathered up to this many bytes before they reach the system: libraries
// write row by row or even byte by byte.
constexpr size_t kPendingLimit = 64 * 1024;

ssize_t CookieRead(void* cookie, char* data, size_t size) {
  auto* file = static_cast<CheckedFile*>(cookie);
  const size_t got = file->Read(data, size);
  if (got == 0 && file->Failed()) return -1;
  return static_cast<ssize_t>(got);
}

// stdio takes 0 as the sign of a failed write; the failure itself is in the file's record.
ssize_t CookieWrite(void* cookie, const char* data, size_t size) {
  return static_cast<CheckedFile*>(cookie)->Write(data, size) ? static_cast<ssize_t>(size) : 0;
}

int CookieSeek(void* cookie, off64_t* offset, int whence) {
  auto* file = static_cast<CheckedFile*>(cookie);
  if (!file->Seek(*offset, whence)) return -1;
  *offset = file->Tell();
  return 0;
}

// The view never owns the file: CheckedFile::Finish closes the descriptor and reports.
int CookieClose(void*) { return 0; }

}  // namespace

CheckedFile::~CheckedFile() { CloseQuietly(); }

void CheckedFile::CloseQuietly() {
  if (view_) {
    std::FILE* view = view_;
    view_ = nullptr;
    std::fclose(view);
  }
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  pending_.clear();
}

bool CheckedFile::Open(const std::string& path, std::string& error) {
  CloseQuietly();
  path_ = path;
  position_ = 0;
  failed_ = false;
  failureCode_ = 0;
  // Read and write: TIFF and other writers read back what they wrote. No O_EXCL: a name the
  // caller reserved must be written in place.
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    error = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

void CheckedFile::Fail(int code) {
  if (failed_) return;
  failed_ = true;
  failureCode_ = code;
}

std::string CheckedFile::FailureText() const {
  if (!failed_) return "";
  if (failureCode_ == 0) return "the system wrote only part of the data";
  return std::strerror(failureCode_);
}

bool CheckedFile::WriteThrough(const unsigned char* data, size_t size) {
  while (size > 0) {
    const ssize_t done = write_ ? write_(fd_, data, size) : ::write(fd_, data, size);
    if (done < 0) {
      if (errno == EINTR) continue;
      Fail(errno);
      return false;
    }
    if (done == 0) {
      // No progress and no reason: the data did not reach the file all the same.
      Fail(0);
      return false;
    }
    const size_t count = std::min(static_cast<size_t>(done), size);
    data += count;
    size -= count;
  }
  return true;
}

bool CheckedFile::Flush() {
  if (pending_.empty()) return !failed_;
  const bool written = !failed_ && WriteThrough(pending_.data(), pending_.size());
  pending_.clear();
  return written;
}

bool CheckedFile::Write(const void* data, size_t size) {
  if (fd_ < 0 || failed_) return false;
  const auto* bytes = static_cast<const unsigned char*>(data);
  if (pending_.size() + size <= kPendingLimit) {
    pending_.insert(pending_.end(), bytes, bytes + size);
  } else if (!Flush() || !WriteThrough(bytes, size)) {
    return false;
  }
  position_ += static_cast<int64_t>(size);
  return true;
}

bool CheckedFile::Seek(int64_t offset, int whence) {
  if (fd_ < 0 || !Flush()) return false;
  const off_t where = ::lseek(fd_, static_cast<off_t>(offset), whence);
  if (where < 0) {
    Fail(errno);
    return false;
  }
  position_ = where;
  return true;
}

int64_t CheckedFile::Tell() const { return fd_ < 0 ? -1 : position_; }

size_t CheckedFile::Read(void* data, size_t size) {
  if (fd_ < 0 || !Flush()) return 0;
  for (;;) {
    const ssize_t got = ::read(fd_, data, size);
    if (got >= 0) {
      position_ += got;
      return static_cast<size_t>(got);
    }
    if (errno != EINTR) {
      Fail(errno);
      return 0;
    }
  }
}

std::FILE* CheckedFile::AsFile() {
  if (fd_ < 0) return nullptr;
  if (!view_) {
    const cookie_io_functions_t functions = {CookieRead, CookieWrite, CookieSeek, CookieClose};
    view_ = ::fopencookie(this, "w+", functions);
  }
  return view_;
}

bool CheckedFile::Finish(std::string& error) {
  if (fd_ < 0) {
    error = "cannot write " + path_ + ": the file is not open";
    return false;
  }
  if (view_) {
    // Closing the view pushes its buffered tail through Write, where failures are recorded.
    std::FILE* view = view_;
    view_ = nullptr;
    if (std::fclose(view) != 0 && !failed_) Fail(errno);
  }
  Flush();
  if (::close(fd_) != 0) Fail(errno);
  fd_ = -1;
  if (failed_) {
    error = "cannot write " + path_ + ": " + FailureText();
    return false;
  }
  return true;
}

}  // namespace rk
