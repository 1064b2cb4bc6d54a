#include "batch/input_collection.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <system_error>
#include <vector>

#include "batch/file_queue.h"
#include "batch/progress_state.h"
#include "batch/random_number.h"
#include "engine/conversion_job.h"
#include "engine/format_registry.h"
#include "engine/path_util.h"

namespace rk {

std::string gInputBaseFolder;
bool gInputGiven = false;
std::function<void(const std::string& path)> gShowAddedFile;

namespace fs = std::filesystem;

namespace {

// Size in bytes; -1 for a missing path, -2 for a folder, -3 for anything else that is not a
// regular file (a pipe, socket or device would block or never end when read).
long long FileSize(const std::string& path) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (fs::is_directory(status)) return -2;
  if (error || !fs::exists(status)) return -1;
  if (!fs::is_regular_file(status)) return -3;
  const auto size = fs::file_size(path, error);
  return error ? -1 : static_cast<long long>(size);
}

void CountItem() {
  std::lock_guard<std::mutex> lock(gProgress.mutex);
  ++gProgress.currentNumber;
}

void AddToResult(int added) {
  std::lock_guard<std::mutex> lock(gProgress.mutex);
  gProgress.resultCount += added;
}

struct FolderEntry {
  std::string name;
  bool folder;
};

// The entries of `folder` sorted by name, so that files are queued in the same order on every
// file system; a folder that cannot be read has no entries.
std::vector<FolderEntry> ListFolder(const std::string& folder) {
  std::vector<FolderEntry> entries;
  std::error_code error;
  fs::directory_iterator it(folder, error);
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    std::error_code kindError;
    entries.push_back({it->path().filename().string(), it->is_directory(kindError)});
  }
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return entries;
}

// Folders already scanned in this walk, by their resolved path: a link that leads back to a
// folder above it would otherwise be descended forever.
int ScanFolderOnce(const std::string& folder, std::set<std::string>& visited) {
  std::error_code error;
  const std::string resolved = fs::canonical(folder, error).string();
  if (error || !visited.insert(resolved).second) return 0;
  int count = 0;
  for (const FolderEntry& entry : ListFolder(folder)) {
    if (entry.folder) {
      count += ScanFolderOnce(WithTrailingSeparator(folder + entry.name), visited);
    } else {
      count += AddInputFile(folder + entry.name) ? 1 : 0;
    }
  }
  return count;
}

std::string TrimBlanks(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// A list path as a full path: relative paths are taken from the current folder.
std::string FullPath(const std::string& path) {
  std::error_code error;
  const fs::path full = fs::absolute(path, error);
  return error ? path : full.lexically_normal().string();
}

}  // namespace

bool AddInputFile(const std::string& path) {
  // A missing path passes this step (callers offer existing paths); an empty file, a folder, a
  // pipe or a device never become entries.
  const long long size = FileSize(path);
  if (size == 0 || size == -2 || size == -3) return false;
  if (!IsAcceptedInputExtension(ToLower(ExtensionOf(path)))) return false;
  if (!gFileQueue.Add(path, RelativeSubfolder(path, gInputBaseFolder))) return false;
  if (!gInputGiven && gShowAddedFile) gShowAddedFile(path);
  return true;
}

std::string RelativeSubfolder(const std::string& path, const std::string& base) {
  if (path.empty() || base.empty()) return {};
  const std::string folder = FolderPart(path);
  // Only a leading base is removed: a folder name that repeats deeper in the path is part of
  // the subfolder, not a second copy of the base.
  if (folder.compare(0, base.size(), base) != 0) return {};
  return folder.substr(base.size());
}

int ScanFolder(const std::string& folder) {
  std::set<std::string> visited;
  return ScanFolderOnce(WithTrailingSeparator(folder), visited);
}

void FolderImportWorker() {
  const std::string base = WithTrailingSeparator(gInputBaseFolder);
  int added = 0;
  for (const FolderEntry& entry : ListFolder(base)) {
    WaitWhilePaused();
    if (!gProgress.running) break;
    CountItem();
    if (entry.folder) {
      added += ScanFolder(WithTrailingSeparator(base + entry.name));
    } else {
      added += AddInputFile(base + entry.name) ? 1 : 0;
    }
  }
  AddToResult(added);
}

void ListImportWorker(const std::string& listPath) {
  int added = 0;
  std::ifstream list(listPath, std::ios::binary);
  if (list) {
    const std::string content((std::istreambuf_iterator<char>(list)),
                              std::istreambuf_iterator<char>());
    size_t position = content.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (position < content.size()) {
      WaitWhilePaused();
      if (!gProgress.running) break;
      // Lines end with LF, CR LF or a lone CR.
      size_t end = content.find_first_of("\r\n", position);
      if (end == std::string::npos) end = content.size();
      const std::string line = TrimBlanks(content.substr(position, end - position));
      position = end;
      if (position < content.size() && content[position] == '\r') ++position;
      if (position < content.size() && content[position] == '\n') ++position;
      if (line.empty()) continue;
      const std::string path = FullPath(line);
      const PathKind kind = KindOf(path);
      if (kind == PathKind::kMissing) continue;
      CountItem();
      if (kind == PathKind::kFolder) {
        added += ScanFolder(WithTrailingSeparator(path));
      } else {
        added += AddInputFile(path) ? 1 : 0;
      }
    }
  }
  AddToResult(added);
}

void ResetProjectState() {
  gJob = ConversionJob{};
  gJob.counter = 1;
  gJob.randomNumber = DrawRandomNumber();
  gInputBaseFolder.clear();
  gInputGiven = false;
  gFileQueue.Clear();
  BuildAcceptedInputExtensions();
}

}  // namespace rk
