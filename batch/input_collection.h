#pragma once

#include <functional>
#include <string>

namespace rk {

// Folder that the subfolders of queued files are taken relative to; ends with the separator or
// is empty.
extern std::string gInputBaseFolder;
// Set by the console face when an input is given: added files are then not shown in a window.
extern bool gInputGiven;

// Set by the window face to show each added file in its list; null while no window exists.
extern std::function<void(const std::string& path)> gShowAddedFile;

// Adds a non-empty file with an accepted extension that is not yet queued. True when added.
bool AddInputFile(const std::string& path);

// The folder part of `path` with every occurrence of `base` removed, when it contains `base`;
// empty otherwise or when either is empty.
std::string RelativeSubfolder(const std::string& path, const std::string& base);

// Adds every file of `folder` (ending with the separator) and of all its subfolders. Returns
// the number of files added.
int ScanFolder(const std::string& folder);

// Worker bodies; they honour gProgress.running between items and add their count to
// gProgress.resultCount at the end.
void FolderImportWorker();
void ListImportWorker(const std::string& listPath);

// Empties the queue and the job texts, restarts the mask counter at 1, draws a new random
// number, clears gInputBaseFolder and gInputGiven, rebuilds AcceptedInputExtensions.
void ResetProjectState();

}  // namespace rk
