#pragma once

#include <string>
#include <vector>

namespace rk {

// The export worker: writes `rows` to `path` as a list file (UTF-8 byte-order mark, one path a
// line, each ended by CR LF), in order, while gProgress.running is set; a stopped export writes
// the rows taken so far. A row holding CR or LF would read back as other paths: it is left out
// and not counted. Each row taken is counted in gProgress.currentNumber, the rows written are
// added to gProgress.resultCount. The file is replaced whole or not at all: when it cannot be
// written, an existing file stays as it was, nothing is counted, and the result is false with
// the system's reason in `error`.
bool ExportListWorker(const std::string& path, const std::vector<std::string>& rows,
                      std::string& error);

}  // namespace rk
