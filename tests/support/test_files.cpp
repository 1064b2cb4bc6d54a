/*
 * Helpers for tests' files: a temporary folder that deletes itself, a minimal Targa builder,
 * whole-file reads and writes, and folder listings. Listings are sorted, so tests can compare them
 * with fixed expectations whatever order the file system returns.
 */
#include "tests/support/test_files.h"

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>

namespace rk::test {

// create_directory returns false when the name is already taken, so the loop draws names until it
// makes a new folder.
TempFolder::TempFolder() {
  std::random_device seed;
  std::mt19937 random(seed());
  for (;;) {
    path_ = std::filesystem::temp_directory_path() /
            ("rk-test-" + std::to_string(random() % 100000000));
    if (std::filesystem::create_directory(path_)) break;
  }
}

// Restores the owner's rights on the folder itself first, so a test that took them away still gets
// the folder removed. The error_code overloads keep the destructor from throwing.
TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::string TempFolder::folder() const { return path_.string() + "/"; }

// Byte 2 = 2 means uncompressed true-colour. Bytes 12..15 hold width and height little-endian, so
// 300 becomes 0x2C 0x01. Byte 16 gives 24 bits; the zero bytes mean no ID, no colour map and a
// bottom-left origin.
std::string UncompressedTarga(unsigned width, unsigned height, const std::string& pixels) {
  std::string bytes(18, '\0');
  bytes[2] = 2;
  bytes[12] = static_cast<char>(width & 0xFF);
  bytes[13] = static_cast<char>((width >> 8) & 0xFF);
  bytes[14] = static_cast<char>(height & 0xFF);
  bytes[15] = static_cast<char>((height >> 8) & 0xFF);
  bytes[16] = 24;
  return bytes + pixels;
}

// RK_TEST_DATA_DIR is a macro that the build must define.
std::string DataPath(const std::string& relative) {
  return std::string(RK_TEST_DATA_DIR) + "/" + relative;
}

// Replaces any existing file at `path`.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// Names only, not paths, sorted byte-wise.
std::vector<std::string> EntryNames(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> OutputFilesBelow(const std::filesystem::path& folder) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    // The `.rasterkit-outputs` record is skipped at any depth, not only at the top.
    if (entry.is_regular_file() && entry.path().filename() != ".rasterkit-outputs") {
      files.push_back(std::filesystem::relative(entry.path(), folder).string());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// A missing file reads as an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace rk::test
