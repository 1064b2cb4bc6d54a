#pragma once

#include <functional>
#include <string>
#include <vector>

namespace rk {

// Folder that the subfolders of queued files are taken relative to; ends with the separator or
// is empty.
extern std::string gInputBaseFolder;
// Set by the console face when an input is given: added files are then not shown in a window.
extern bool gInputGiven;

// Set by the window face to show each added file in its list; null while no window exists.
extern std::function<void(const std::string& path)> gShowAddedFile;

// Adds a non-empty file with an accepted extension that is not yet queued, with its
// RelativeSubfolder under gInputBaseFolder, and shows it through gShowAddedFile unless
// gInputGiven. Folders are refused. True when added.
bool AddInputFile(const std::string& path);

// The folder part of `path` relative to `base` (compared exactly, letter case included), ending
// with the separator: "/in/a/b/x.tga" under "/in/" gives "a/b/". Empty for a file directly in
// `base`, a file outside it, or when either is empty.
std::string RelativeSubfolder(const std::string& path, const std::string& base);

// Adds every file of `folder` (ending with the separator) and of all its subfolders, each
// folder's entries in name order. A real folder is scanned once, under the first path that
// reaches it, however many links lead to it. The output folder of gJob and everything below it,
// under whatever path the scan meets them, are left out (so that earlier outputs are not
// converted again) unless `folder` itself lies in the output folder.
// What cannot be read is recorded in UnreadableInputs. Returns the number of files added.
int ScanFolder(const std::string& folder);

// The resolved output folder of gJob when a scan (or a watch) starting at `start` must leave it
// out: always, unless `start` itself lies in the output folder (the user then asked for exactly
// those files). Empty when nothing is left out.
std::string ExcludedFolderFor(const std::string& start);

// Worker bodies; they count each top-level item (folder import) or each existing listed path
// (list import) in gProgress.currentNumber, honour gProgress.running and gProgress.paused
// between items and add their count to gProgress.resultCount at the end. Each import scans a
// real folder once, as ScanFolder does, across all its items. A list file is a regular file,
// UTF-8 with or without a byte-order mark, one path per line (LF, CR LF or CR), blanks around
// a path ignored; relative paths are taken from the current folder.
void FolderImportWorker();
void ListImportWorker(const std::string& listPath);

// An input that could not be read: a folder that cannot be listed, an entry whose kind cannot
// be told (its path is too long for the system, a link loop), a list file that cannot be read.
struct UnreadableInput {
  std::string path;    // folders end with the separator
  std::string reason;  // the system's words, "Permission denied"
};

// What the last import could not read, in the order met; emptied when an import worker starts
// and by ResetProjectState.
const std::vector<UnreadableInput>& UnreadableInputs();

// `path` made absolute against the current folder, with "." and ".." resolved: by the text when
// the result names the same file as `path` does (or neither exists), through the file system
// otherwise (a ".." after a link leads out of the link's target).
std::string AbsolutePath(const std::string& path);

// Empties the queue and the job texts, restarts the mask counter at 1, draws a new random
// number, clears gInputBaseFolder and gInputGiven, rebuilds AcceptedInputExtensions.
void ResetProjectState();

}  // namespace rk
