/*
 * Lists and reads the file entries of zip archives through libarchive, and writes new ones. Open
 * walks the headers once, keeps each regular entry's name with its declared size and remembers the
 * path only on success; a failed Open leaves no entries, so later reads find nothing. Read and
 * ReadPrefix both go through ReadBounded, which reopens the file and scans headers from the start
 * to the named entry, because a libarchive read handle only moves forward. WriteZipArchive is
 * separate and writes the given files in order.
 */
#include "ui/theme_archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>

namespace rk {
namespace {

// Frees the read handle whenever a ReadHandle leaves scope, so every early return closes the
// archive.
struct ReadCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};
using ReadHandle = std::unique_ptr<archive, ReadCloser>;

ReadHandle OpenZip(const std::string& path) {
  ReadHandle a(archive_read_new());
  if (!a) return nullptr;
  archive_read_support_format_zip(a.get());
  // A file that cannot be opened as a zip with 64 KiB blocks gives no handle.
  if (archive_read_open_filename(a.get(), path.c_str(), 64 * 1024) != ARCHIVE_OK) return nullptr;
  return a;
}

}  // namespace

bool ThemeArchive::Open(const std::string& path) {
  path_.clear();
  entries_.clear();
  ReadHandle a = OpenZip(path);
  if (!a) return false;
  archive_entry* entry = nullptr;
  for (;;) {
    int status = archive_read_next_header(a.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    // Below ARCHIVE_WARN means a failed or fatal header; warnings are accepted and the entry is
    // kept.
    if (status < ARCHIVE_WARN) {
      // A damaged directory keeps what was listed before it; nothing listed is no archive.
      if (entries_.empty()) return false;
      break;
    }
    if (archive_entry_filetype(entry) != AE_IFREG) continue;
    const char* name = archive_entry_pathname(entry);
    if (name == nullptr) continue;
    // An entry with no declared size is kept as -1 and only checked against a limit while it is
    // read.
    int64_t size = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : -1;
    if (size == 0) continue;
    // emplace keeps the first of two entries with the same name, matching the first one
    // ReadBounded finds.
    entries_.emplace(name, size);
  }
  path_ = path;
  return true;
}

std::optional<std::string> ThemeArchive::Read(const std::string& name, size_t maxBytes) const {
  return ReadBounded(name, maxBytes, false);
}

std::optional<std::string> ThemeArchive::ReadPrefix(const std::string& name, size_t count) const {
  return ReadBounded(name, count, true);
}

std::optional<std::string> ThemeArchive::ReadBounded(const std::string& name, size_t limit,
                                                     bool truncate) const {
  auto listed = entries_.find(name);
  if (listed == entries_.end()) return std::nullopt;
  // A declared size past the limit is refused before anything is read.
  if (!truncate && listed->second > 0 && static_cast<uint64_t>(listed->second) > limit)
    return std::nullopt;
  ReadHandle a = OpenZip(path_);
  if (!a) return std::nullopt;
  archive_entry* entry = nullptr;
  for (;;) {
    int status = archive_read_next_header(a.get(), &entry);
    if (status == ARCHIVE_EOF || status < ARCHIVE_WARN) return std::nullopt;
    const char* entryName = archive_entry_pathname(entry);
    if (archive_entry_filetype(entry) == AE_IFREG && entryName != nullptr && name == entryName)
      break;
  }
  std::string bytes;
  char chunk[16 * 1024];
  for (;;) {
    la_ssize_t got = archive_read_data(a.get(), chunk, sizeof chunk);
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    // room cannot wrap, since bytes never grows past limit: with limit 20000 and 16384 bytes
    // taken, room is 3616, and a second 16384-byte chunk makes Read fail while ReadPrefix keeps
    // 3616 and stops at exactly 20000.
    size_t room = limit - bytes.size();
    if (static_cast<size_t>(got) > room) {
      // The entry holds more than its limit, whatever it declared: stop reading here.
      if (!truncate) return std::nullopt;
      bytes.append(chunk, room);
      break;
    }
    bytes.append(chunk, static_cast<size_t>(got));
    if (truncate && bytes.size() == limit) break;
  }
  return bytes;
}

bool WriteZipArchive(const std::string& path,
                     const std::vector<std::pair<std::string, std::string>>& files,
                     std::string& error) {
  struct WriteCloser {
    void operator()(archive* a) const { archive_write_free(a); }
  };
  std::unique_ptr<archive, WriteCloser> a(archive_write_new());
  if (!a || archive_write_set_format_zip(a.get()) != ARCHIVE_OK ||
      archive_write_open_filename(a.get(), path.c_str()) != ARCHIVE_OK) {
    // libarchive's reason is appended only when a handle was made to ask.
    error = "cannot create " + path + (a ? std::string(": ") + archive_error_string(a.get()) : "");
    return false;
  }
  for (const auto& [name, bytes] : files) {
    std::unique_ptr<archive_entry, void (*)(archive_entry*)> entry(archive_entry_new(),
                                                                   archive_entry_free);
    archive_entry_set_pathname(entry.get(), name.c_str());
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), 0644);
    archive_entry_set_size(entry.get(), static_cast<la_int64_t>(bytes.size()));
    if (archive_write_header(a.get(), entry.get()) != ARCHIVE_OK ||
        archive_write_data(a.get(), bytes.data(), bytes.size()) !=
            static_cast<la_ssize_t>(bytes.size())) {
      error = "cannot write " + path + ": " + archive_error_string(a.get());
      return false;
    }
  }
  // Closing writes the zip's central directory; a failure here leaves an archive that cannot be
  // listed.
  if (archive_write_close(a.get()) != ARCHIVE_OK) {
    error = "cannot write " + path + ": " + archive_error_string(a.get());
    return false;
  }
  return true;
}

}  // namespace rk
