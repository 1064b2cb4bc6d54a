/*
 * Text helpers that split and join paths on kPathSeparator, plus two that ask the file system:
 * ResolvedFolder through std::filesystem::canonical and KindOf through stat.
 */
#include "base/path_util.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace rk {

std::string WithTrailingSeparator(std::string_view folder) {
  std::string out(folder);
  if (out.empty() || out.back() != kPathSeparator) out += kPathSeparator;
  return out;
}

std::string FileNamePart(std::string_view path) {
  const size_t slash = path.find_last_of(kPathSeparator);
  // A path ending in a separator, such as "a/b/", has an empty file part.
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string FolderPart(std::string_view path) {
  const size_t slash = path.find_last_of(kPathSeparator);
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

std::string NameWithoutExtension(std::string_view path) {
  std::string name = FileNamePart(path);
  const size_t dot = name.find_last_of('.');
  // Only the last dot counts: "x.tar.gz" gives "x.tar", and ".bashrc" gives an empty name.
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

std::string ExtensionOf(std::string_view path) {
  const std::string name = FileNamePart(path);
  const size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string ResolvedFolder(const std::string& folder) {
  std::error_code error;
  // canonical needs the folder to exist, so a missing folder gives the empty result.
  const std::filesystem::path resolved = std::filesystem::canonical(folder, error);
  return error ? std::string() : WithTrailingSeparator(resolved.string());
}

PathKind KindOf(const std::string& path) {
  struct stat info {};
  // stat follows links, and any entry that is not a folder, devices included, is reported as a
  // file.
  if (::stat(path.c_str(), &info) != 0) return PathKind::kMissing;
  return S_ISDIR(info.st_mode) ? PathKind::kFolder : PathKind::kFile;
}

}  // namespace rk
