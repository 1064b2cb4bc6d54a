#include "batch/input_collection.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>
#include <vector>

#include "base/file_io.h"
#include "base/path_util.h"
#include "base/random_source.h"
#include "batch/file_queue.h"
#include "batch/progress_state.h"
#include "engine/conversion_job.h"
#include "engine/format_registry.h"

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

std::vector<UnreadableInput> gUnreadable;

void RecordUnreadable(const std::string& path, const std::string& reason) {
  gUnreadable.push_back({path, reason});
}

// A missing path (a link whose target is gone) is not unreadable: it is offered like any file.
bool IsMissingError(int error) { return error == ENOENT || error == ENOTDIR; }

enum class EntryKind { kFile, kFolder, kUnreadable };

struct FolderEntry {
  std::string name;
  EntryKind kind;
  std::string reason;  // why it is unreadable
};

// The entries of `folder` sorted by name, so that files are queued in the same order on every
// file system, each with its kind (links followed). Returns false with the system's words in
// `reason` when the folder cannot be listed, or not to the end; `entries` holds what was read.
bool ListFolder(const std::string& folder, std::vector<FolderEntry>& entries, std::string& reason) {
  std::error_code error;
  fs::directory_iterator it(folder, error);
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    const std::string name = it->path().filename().string();
    struct stat info {};
    if (::stat((folder + name).c_str(), &info) == 0) {
      entries.push_back({name, S_ISDIR(info.st_mode) ? EntryKind::kFolder : EntryKind::kFile, {}});
    } else if (IsMissingError(errno)) {
      entries.push_back({name, EntryKind::kFile, {}});
    } else {
      entries.push_back({name, EntryKind::kUnreadable, std::strerror(errno)});
    }
  }
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  if (error) reason = error.message();
  return !error;
}

bool IsAtOrBelow(const std::string& folder, const std::string& top) {
  return !top.empty() && folder.compare(0, top.size(), top) == 0;
}

// One import's walk over folders.
struct Walk {
  // Folders already scanned, by device and inode: each real folder once, however many links
  // lead to it (a link back up would otherwise be descended forever).
  std::set<std::pair<dev_t, ino_t>> scanned;
};

}  // namespace

std::string ExcludedFolderFor(const std::string& start) {
  if (gJob.outputFolder.empty()) return {};
  const std::string output = ResolvedFolder(gJob.outputFolder);
  if (output.empty() || IsAtOrBelow(ResolvedFolder(start), output)) return {};
  return output;
}

namespace {

// Marks `folder` as scanned; false when it was scanned already or cannot be looked at (then it
// is recorded as unreadable).
bool EnterFolder(const std::string& folder, Walk& walk) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) {
    RecordUnreadable(folder, std::strerror(errno));
    return false;
  }
  return walk.scanned.insert({info.st_dev, info.st_ino}).second;
}

bool AddFoundFile(const std::string& path);

int ScanFolderOnce(const std::string& folder, Walk& walk, const std::string& excluded) {
  if (!excluded.empty() && IsAtOrBelow(ResolvedFolder(folder), excluded)) return 0;
  if (!EnterFolder(folder, walk)) return 0;
  std::vector<FolderEntry> entries;
  std::string reason;
  if (!ListFolder(folder, entries, reason)) RecordUnreadable(folder, reason);
  int count = 0;
  for (const FolderEntry& entry : entries) {
    switch (entry.kind) {
      case EntryKind::kFolder:
        count += ScanFolderOnce(WithTrailingSeparator(folder + entry.name), walk, excluded);
        break;
      case EntryKind::kFile:
        count += AddFoundFile(folder + entry.name) ? 1 : 0;
        break;
      case EntryKind::kUnreadable:
        RecordUnreadable(folder + entry.name, entry.reason);
        break;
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

// The folder named in a list while the list import scans it: the root of the files found there.
thread_local std::string tScanRoot;

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

namespace {

// Queues `path` as AddInputFile does; an empty file is queued only when `takeEmpty`.
bool AddFile(const std::string& path, bool takeEmpty) {
  // A missing path passes this step (callers offer existing paths); a folder, a pipe or a
  // device never become entries.
  const long long size = FileSize(path);
  if ((size == 0 && !takeEmpty) || size == -2 || size == -3) return false;
  if (!IsAcceptedInputExtension(ToLower(ExtensionOf(path)))) return false;
  const std::string& root = tScanRoot.empty() ? gInputBaseFolder : tScanRoot;
  if (!gFileQueue.Add(path, RelativeSubfolder(path, gInputBaseFolder), root)) return false;
  if (!gInputGiven && gShowAddedFile) gShowAddedFile(path);
  return true;
}

// A Targa file found inside a folder is queued even when it is empty, so that it fails with its
// reason and is counted like any broken file instead of vanishing from the run.
bool AddFoundFile(const std::string& path) { return AddFile(path, true); }

}  // namespace

bool AddInputFile(const std::string& path) { return AddFile(path, false); }

std::string RelativeSubfolder(const std::string& path, const std::string& base) {
  if (path.empty() || base.empty()) return {};
  const std::string folder = FolderPart(path);
  // Only a leading base is removed: a folder name that repeats deeper in the path is part of
  // the subfolder, not a second copy of the base.
  if (folder.compare(0, base.size(), base) != 0) return {};
  return folder.substr(base.size());
}

int ScanFolder(const std::string& folder) {
  Walk walk;
  const std::string start = WithTrailingSeparator(folder);
  return ScanFolderOnce(start, walk, ExcludedFolderFor(start));
}

void FolderImportWorker() {
  gUnreadable.clear();
  const std::string base = WithTrailingSeparator(gInputBaseFolder);
  const std::string excluded = ExcludedFolderFor(base);
  Walk walk;
  int added = 0;
  std::vector<FolderEntry> entries;
  std::string reason;
  if (EnterFolder(base, walk) && !ListFolder(base, entries, reason)) {
    RecordUnreadable(base, reason);
  }
  for (const FolderEntry& entry : entries) {
    WaitWhilePaused();
    if (!gProgress.running) break;
    CountItem();
    switch (entry.kind) {
      case EntryKind::kFolder:
        added += ScanFolderOnce(WithTrailingSeparator(base + entry.name), walk, excluded);
        break;
      case EntryKind::kFile:
        added += AddInputFile(base + entry.name) ? 1 : 0;
        break;
      case EntryKind::kUnreadable:
        RecordUnreadable(base + entry.name, entry.reason);
        break;
    }
  }
  AddToResult(added);
}

void ListImportWorker(const std::string& listPath) {
  gUnreadable.clear();
  int added = 0;
  std::string content;
  std::string error;
  if (!ReadRegularFile(listPath, content, error)) {
    RecordUnreadable(listPath, error);
    content.clear();
  }
  Walk walk;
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
    const std::string path = AbsolutePath(line);
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
      // A path that names nothing is skipped; one that cannot be looked at is told.
      if (!IsMissingError(errno)) RecordUnreadable(path, std::strerror(errno));
      continue;
    }
    CountItem();
    if (S_ISDIR(info.st_mode)) {
      const std::string folder = WithTrailingSeparator(path);
      tScanRoot = folder;
      added += ScanFolderOnce(folder, walk, ExcludedFolderFor(folder));
      tScanRoot.clear();
    } else {
      added += AddFoundFile(path) ? 1 : 0;
    }
  }
  AddToResult(added);
}

const std::vector<UnreadableInput>& UnreadableInputs() { return gUnreadable; }

std::string AbsolutePath(const std::string& path) {
  if (path.empty()) return path;
  std::error_code error;
  const fs::path absolute = fs::absolute(path, error);
  if (error) return path;
  const fs::path lexical = absolute.lexically_normal();
  struct stat given {};
  struct stat normal {};
  const bool givenExists = ::stat(absolute.c_str(), &given) == 0;
  const bool normalExists = ::stat(lexical.c_str(), &normal) == 0;
  if (givenExists == normalExists && (!givenExists || SameFile(given, normal))) {
    return lexical.string();
  }
  // A ".." behind a link: the folders are resolved through the file system, the last name is
  // kept as given (a file reached through a link keeps the name the user sees).
  const bool folderText = path.back() == kPathSeparator;
  fs::path trimmed = absolute;
  while (trimmed.has_relative_path() && trimmed.filename().empty()) trimmed = trimmed.parent_path();
  const fs::path name = trimmed.filename();
  fs::path resolved;
  if (name == "." || name == "..") {
    resolved = fs::canonical(trimmed, error);
  } else {
    resolved = fs::canonical(trimmed.parent_path(), error) / name;
  }
  if (error) return absolute.string();
  return folderText ? WithTrailingSeparator(resolved.string()) : resolved.string();
}

void ResetProjectState() {
  gUnreadable.clear();
  gJob = ConversionJob{};
  gJob.counter = 1;
  gJob.randomNumber = DrawRandomNumber();
  gInputBaseFolder.clear();
  gInputGiven = false;
  gFileQueue.Clear();
  BuildAcceptedInputExtensions();
}

}  // namespace rk
