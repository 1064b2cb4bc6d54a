#pragma once

#include <functional>
#include <string>

namespace rk {

// Runs `write` on `temporaryPath` and renames the result over `finalPath` only when the write
// succeeded. A failed write removes its temporary file and leaves any earlier file at
// `finalPath` untouched. A read-only file at `finalPath` is replaced. `error` gets a short
// reason (with the system's error text) on failure.
bool SaveAtomically(const std::string& finalPath, const std::string& temporaryPath,
                    const std::function<bool(const std::string& path, std::string& error)>& write,
                    std::string& error);

}  // namespace rk
