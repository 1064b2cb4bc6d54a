#pragma once

#include <QStringList>

class QMimeData;

namespace rk {

class FileList;

// The local paths of dropped items, in the order delivered; other URLs are left out.
QStringList DroppedLocalPaths(const QMimeData& data);

// Adds dropped paths in order: a folder is imported with all its subfolders behind the progress
// window, anything else is offered as a file. One result count covers the whole drop.
void AddDroppedPaths(FileList& list, const QStringList& paths);

}  // namespace rk
