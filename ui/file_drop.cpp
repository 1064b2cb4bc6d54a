#include "ui/file_drop.h"

#include <QCoreApplication>
#include <QMimeData>
#include <QUrl>
#include <mutex>

#include "base/path_util.h"
#include "batch/file_queue.h"
#include "batch/input_collection.h"
#include "batch/progress_state.h"
#include "i18n/string_table.h"
#include "ui/file_list.h"
#include "ui/list_tasks.h"
#include "ui/progress_task.h"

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
  const size_t before = gFileQueue.Size();
  const QString stoppedText = QString::fromStdString(
      LookupText("Msg", ProgressTaskTexts(ProgressTaskKind::kFolderImport).stoppedKey));
  bool stopped = false;
  for (const QString& name : paths) {
    const std::string path = name.toStdString();
    switch (KindOf(path)) {
      case PathKind::kFolder:
        gInputBaseFolder = WithTrailingSeparator(path);
        FolderImport(list);
        if (list.Status() == stoppedText) stopped = true;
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
  list.FlushAddedFiles();
  // One count for the whole drop, files and folders alike: the rows it added. A stopped folder
  // import keeps its stopped text, which is what the user needs to know first.
  if (stopped) {
    list.SetStatus(stoppedText);
    return;
  }
  const std::string added = std::to_string(gFileQueue.Size() - before);
  list.SetStatus(QString::fromStdString(FormatText(
      LookupText("Msg", ProgressTaskTexts(ProgressTaskKind::kFolderImport).finishedKey), added)));
}

}  // namespace rk
