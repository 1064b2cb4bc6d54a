/*
 * Builds the whole list file in memory while counting and checking for a stop per row, then writes
 * it in one atomic call, so the disk is touched only once, at the end.
 */
#include "ui/list_export.h"

#include <mutex>

#include "base/durable_file.h"
#include "batch/progress_state.h"

namespace rk {

bool ExportListWorker(const std::string& path, const std::vector<std::string>& rows,
                      std::string& error) {
  std::string bytes = "\xEF\xBB\xBF";
  int32_t written = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    WaitWhilePaused();
    if (!gProgress.running) break;
    {
      std::lock_guard<std::mutex> lock(gProgress.mutex);
      // Set before the row is checked, so a row left out for a line break still advances the
      // count: the third row shows 3 either way.
      gProgress.currentNumber = static_cast<int32_t>(i + 1);
    }
    const std::string& row = rows[i];
    if (row.find_first_of("\r\n") != std::string::npos) continue;
    bytes.append(row).append("\r\n");
    ++written;
  }
  if (!WriteFileAtomically(path, bytes, error)) return false;
  std::lock_guard<std::mutex> lock(gProgress.mutex);
  gProgress.resultCount += written;
  return true;
}

}  // namespace rk
