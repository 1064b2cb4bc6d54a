#include "ui/file_drop.h"

#include <QCoreApplication>
#include <QMimeData>
#include <QUrl>
#include <mutex>

#include "base/path_util.h"
#include "batch/input_collection.h"
#include "batch/progress_state.h"
#include "ui/list_tasks.h"

namespace rk {

QStringList DroppedLocalPaths(const QMimeData& data) {
  QStringList paths;
  for (const QUrl& url : data.urls()) {
    if (url.isLocalFile() && !url.toLocalFile().isEmpty()) paths.append(url.toLocalFile());
  }
  return paths;
}

void AddDroppedPaths(FileList& list, const QStringList& paths) {
  if (paths.isEmpty()) return;
  {
    std::lock_guard<std::mutex> lock(gProgress.mutex);
    gProgress.resultCount = 0;
  }
  for (const QString& name : paths) {
    const std::string path = name.toStdString();
    switch (KindOf(path)) {
      case PathKind::kFolder:
        gInputBaseFolder = WithTrailingSeparator(path);
        FolderImport(list);
        break;
      case PathKind::kFile:
        AddInputFile(path);
        break;
      case PathKind::kMissing:
        // A name that is gone by now (moved or deleted after the drag began) is never queued:
        // the queue takes only existing files.
        break;
    }
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 2);
  }
}

}  // namespace rk
