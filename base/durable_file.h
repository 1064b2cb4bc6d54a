#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace rk {

// Files that must survive a crash or a power cut whole: either the older file or the complete
// new one is found under the final name afterwards, never an empty or cut-off file.

// Flushes the file's data to the disk. `error` gets the system's reason on failure.
bool SyncFile(const std::string& path, std::string& error);

// Flushes the folder holding `path`, so that a rename or a new entry in it is on the disk too.
// Folders that cannot be opened for reading are left alone (true).
bool SyncFolderOf(const std::string& path, std::string& error);

// Renames the complete file `temporary` over `final` in one step: the temporary file is flushed
// first, both folders afterwards. A file replaced at `final` hands on its mode (read, write and
// execute bits) and, where the system lets us, its owner and group. On failure `temporary` stays
// where it is (its owner removes it) and `error` gets the system's reason.
bool ReplaceDurably(const std::string& temporary, const std::string& final, std::string& error);

// As ReplaceDurably, but the folders are not flushed here: their names are added to
// `unflushedFolders` for the caller to flush with SyncFolders, once for many files. The new file
// is whole on the disk before its name appears, so a crash in between leaves the older file or
// the new one under the final name, never a cut-off file; only the rename itself may be lost.
bool ReplaceFlushingFoldersLater(const std::string& temporary, const std::string& final,
                                 std::set<std::string>& unflushedFolders, std::string& error);

// Flushes each folder of `folders` (as SyncFolderOf does for a file in it) and empties the set.
// Returns the folders that could not be flushed, each with the system's reason.
std::vector<std::pair<std::string, std::string>> SyncFolders(std::set<std::string>& folders);

// Writes `bytes` to a fresh temporary file next to `path` (created exclusively, never one that
// exists or a link planted there), checks every byte, then replaces `path` with it durably. A
// `path` that is a link keeps the link and replaces the file it leads to. On failure nothing
// under `path` changes, the temporary file is gone, and `error` gets the system's reason. The
// replaced file's mode and owner are kept as ReplaceDurably keeps them (the new contents are
// never readable by more users than the old); a file this process may not write is refused
// with the system's reason, as writing it in place would be.
bool WriteFileAtomically(const std::string& path, const std::string& bytes, std::string& error);

}  // namespace rk
