#pragma once

#include <string>
#include <vector>

class QComboBox;
class QWidget;

namespace rk {

// The recent output folders (`File`/`Recent Out Folders`, TAB-separated, most recent first) and
// the output-folder box that shows them.

// The stored history's entries, blanks trimmed, empty ones left out, at most `limit`.
std::vector<std::string> OutputFolderHistory(size_t limit);

// Puts `folder` at the head of the history, drops its earlier copy and keeps at most
// `Advanced`/`Out Folders Number` entries. Folders are one entry only when they name the same
// text (letter case counts where the file system tells it apart). False for an empty folder.
bool PushOutputFolder(const std::string& folder);

// Refills `box` with the history and selects the output folder of gJob, else the first item.
// An empty history leaves the box as it is.
void RefreshOutputFolderBox(QComboBox& box);

// Makes the user's choice in `box` the output folder of gJob.
void FollowOutputFolderBox(QComboBox& box);

// Select Output Folder: asks for a folder (starting at the one shown, else gJob's) and makes an
// existing choice the output folder, at the head of the history and the box.
void SelectOutputFolder(QWidget* owner, QComboBox& box);

}  // namespace rk
