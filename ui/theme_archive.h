#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Zip archives of icon themes, read through libarchive. Archives are untrusted: the sizes they
// declare only decide what is listed and what is skipped early; reads never allocate by them and
// stop as soon as an entry grows past the caller's limit.
namespace rk {

class ThemeArchive {
 public:
  // Opens the zip archive at `path` and lists its file entries; false when it is no readable zip.
  bool Open(const std::string& path);

  // Entry name -> declared uncompressed size (-1 when the archive declares none); entries that
  // declare size 0 are left out.
  const std::map<std::string, int64_t>& entries() const { return entries_; }
  bool Has(const std::string& name) const { return entries_.count(name) != 0; }

  // The bytes of the entry named exactly `name`; nothing when it is absent, unreadable, or
  // declares or holds more than `maxBytes`.
  std::optional<std::string> Read(const std::string& name, size_t maxBytes) const;
  // At most the first `count` bytes of the entry; nothing when it is absent or unreadable.
  std::optional<std::string> ReadPrefix(const std::string& name, size_t count) const;

 private:
  std::optional<std::string> ReadBounded(const std::string& name, size_t limit,
                                         bool truncate) const;

  std::string path_;
  std::map<std::string, int64_t> entries_;
};

// Writes a zip archive at `path` holding `files` (name, bytes) in order; false with the reason in
// `error` when it cannot be written.
bool WriteZipArchive(const std::string& path,
                     const std::vector<std::pair<std::string, std::string>>& files,
                     std::string& error);

}  // namespace rk
