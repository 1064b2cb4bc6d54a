#pragma once

#include <FreeImage.h>

#include <filesystem>
#include <string>
#include <vector>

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

// Path of the built rasterkit executable.
std::string BinaryPath();

// Writes bytes to a file, creating missing folders.
void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);

// The names of the entries directly in `folder`, in name order.
std::vector<std::string> EntryNames(const std::filesystem::path& folder);

// A test image: width x height at 24 or 32 bits with a smooth colour pattern; at 32 bits the
// alpha falls from 255 at the left edge to 0 at the right edge.
FIBITMAP* MakePatternImage(unsigned width, unsigned height, unsigned bpp);

// Saves `image` as an uncompressed Targa file at `path`.
void SaveTarga(FIBITMAP* image, const std::string& path);

// Largest difference of any channel between two images of the same size, both converted to
// 32-bit RGBA first; -1 when the sizes differ.
int MaxChannelDifference(FIBITMAP* a, FIBITMAP* b);

}  // namespace rk::test
