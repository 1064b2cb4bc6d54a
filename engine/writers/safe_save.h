#pragma once

#include <functional>
#include <set>
#include <string>

namespace rk {

// Outputs are written under a temporary name in their destination folder and renamed over the
// final name only once they are complete and on the disk. Whoever reserves a temporary name owns
// it: it renames it into place or removes it, and nothing else is ever deleted.

using FileWriter = std::function<bool(const std::string& path, std::string& error)>;

// Creates a fresh, empty temporary file under a name from `newName` (exclusively: a name that
// exists, file or link, draws another name; nothing existing is touched). `path` gets the name.
// `error` gets the system's reason when no file could be created.
bool ReserveTemporaryFile(const std::function<std::string()>& newName, std::string& path,
                          std::string& error);

// Runs `write` on the reserved `temporaryPath`. A writer that fails, throws, or reports success
// but leaves an empty file fails with a short reason; the file stays for its owner to remove.
bool WriteTemporaryFile(const std::string& temporaryPath, const FileWriter& write,
                        std::string& error);

// Renames the complete `temporaryPath` over `finalPath` durably (the file flushed before, the
// folder after). A folder at `finalPath` is never replaced; a read-only file is. On failure the
// temporary file is removed and anything at `finalPath` stays as it was. With
// `unflushedFolders` the folders are not flushed here but added to the set for the caller to
// flush once for many files (see ReplaceFlushingFoldersLater).
bool CommitTemporaryFile(const std::string& temporaryPath, const std::string& finalPath,
                         std::string& error, std::set<std::string>* unflushedFolders = nullptr);

// Removes a temporary file that its owner reserved and will not commit. Never a folder.
void DiscardTemporaryFile(const std::string& temporaryPath);

// The three steps for a caller that owns the whole save: reserve a name from `newName`, write it
// with `write`, commit it over `finalPath`; any failure removes the temporary file and leaves an
// earlier file at `finalPath` untouched.
bool SaveAtomically(const std::string& finalPath, const std::function<std::string()>& newName,
                    const FileWriter& write, std::string& error);

}  // namespace rk
