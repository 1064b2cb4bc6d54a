#pragma once

#include <string>

namespace rk {

class FileList;

// The file-list commands that run on a worker thread behind a progress window. Each sets the
// status bar to its finished or stopped text.

// Imports gInputBaseFolder and all its subfolders; the result count is left as the caller set
// it. Tells which inputs could not be read.
void FolderImport(FileList& list);

// Asks for a list file and imports the paths it names. True when a file was chosen.
bool ImportList(FileList& list);

// Imports the paths the list file `path` names, as ImportList does after its question. False
// when `path` is a folder, empty or missing (nothing is done).
bool ImportListFile(FileList& list, const std::string& path);

// Asks for a file name and writes the list's rows to it. True when the export ran.
bool ExportList(FileList& list);

}  // namespace rk
