#include "ui/developer_queue.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "batch/input_collection.h"
#include "batch/progress_state.h"

namespace rk {

int QueueFromEnvironment() {
  const char* value = std::getenv("RASTERKIT_QUEUE");
  if (value == nullptr || value[0] == '\0') return 0;
  std::string path = AbsolutePath(value);
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    if (path.back() != '/') path += '/';
    gInputBaseFolder = path;
    return ScanFolder(path);
  }
  if (AddInputFile(path)) return 1;
  // Anything else is read as a list of paths, one a line.
  ResetProgress();
  ListImportWorker(path);
  gProgress.running = false;
  return ResultCount();
}

}  // namespace rk
