#pragma once

#include <filesystem>
#include <string>
#include <vector>

// File helpers every suite may use; they depend on nothing of ours, so a suite of the lowest
// layer can link them without pulling in the layers above it.
namespace rk::test {

// A fresh folder under the system's temp folder, removed with everything in it at the end.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The folder with a trailing separator, as the engine expects folders.
  std::string folder() const;
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Path of a file under tests/data.
std::string DataPath(const std::string& relative);

// Writes bytes to a file, creating missing folders.
void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);

// An uncompressed true-colour Targa file of `width` x `height` pixels: the 18-byte header, then
// `pixels` (3 bytes a pixel, blue first, bottom row first).
std::string UncompressedTarga(unsigned width, unsigned height, const std::string& pixels);

// The names of the entries directly in `folder`, in name order.
std::vector<std::string> EntryNames(const std::filesystem::path& folder);

// The regular files below `folder` (links followed), relative to it, in name order, without the
// record of what made the outputs that every run keeps in its output folder.
std::vector<std::string> OutputFilesBelow(const std::filesystem::path& folder);

}  // namespace rk::test
