/*
 * Keeps the recent output folders as one TAB-separated settings text and shows them in the
 * output-folder box. OutputFolderHistory parses that text, PushOutputFolder rewrites it with a
 * folder at the head, and RefreshOutputFolderBox rebuilds the box from it. SelectOutputFolder
 * chains asking, pushing, setting gJob's folder and refreshing, while FollowOutputFolderBox copies
 * the user's pick into gJob without touching the history.
 */
#include "ui/output_history.h"

#include <QComboBox>
#include <QIcon>
#include <QPixmap>
#include <QStringList>

#include "base/path_util.h"
#include "engine/conversion_job.h"
#include "i18n/string_table.h"
#include "settings/app_settings.h"
#include "ui/requesters.h"
#include "ui/window_icons.h"

namespace rk {

namespace {

// Never below 1, so a stored zero or negative count still keeps the folder just pushed.
size_t HistoryLimit() {
  return static_cast<size_t>(std::max<int>(1, gSettings.advanced.outFoldersNumber));
}

// Two history entries are the same folder. On Windows letter case does not tell folders apart;
// elsewhere only equal texts are one folder, so two distinct folders never merge.
bool SameFolder(const std::string& a, const std::string& b) {
#ifdef _WIN32
  return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
#else
  return a == b;
#endif
}

// Strips spaces only, not tabs or other blanks; an all-space field becomes empty and is then left
// out.
std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

std::vector<std::string> OutputFolderHistory(size_t limit) {
  std::vector<std::string> entries;
  const std::string& stored = gSettings.file.recentOutFolders;
  size_t start = 0;
  // Only the first `limit` fields count, empty ones included, as they are stored.
  for (size_t field = 0; field < limit && start <= stored.size(); ++field) {
    size_t end = stored.find('\t', start);
    if (end == std::string::npos) end = stored.size();
    std::string entry = Trimmed(stored.substr(start, end - start));
    if (!entry.empty()) entries.push_back(std::move(entry));
    // Past the last field, start becomes size + 1 and the loop stops; a trailing TAB leaves start
    // at size for one more, empty, field. With limit 2, "a\t\tb" yields only "a".
    start = end + 1;
  }
  return entries;
}

bool PushOutputFolder(const std::string& folder) {
  if (folder.empty()) return false;
  const size_t limit = HistoryLimit();
  std::string history = folder;
  // The new folder counts as the first kept entry. With limit 3 and history "B\tA\tC", pushing "A"
  // gives "A\tB\tC".
  size_t kept = 1;
  for (const std::string& entry : OutputFolderHistory(limit)) {
    if (kept >= limit) break;
    if (SameFolder(entry, folder)) continue;
    history.append(1, '\t').append(entry);
    ++kept;
  }
  gSettings.file.recentOutFolders = history;
  return true;
}

void RefreshOutputFolderBox(QComboBox& box) {
  if (gSettings.file.recentOutFolders.empty()) return;
  // Keeps the box from signalling the passing selections while it is cleared and refilled.
  const QSignalBlocker quiet(box);
  box.clear();
  const QIcon icon = MenuIcon(CurrentWindowIcons(), "FavFolder");
  int chosen = 0;
  for (const std::string& entry : OutputFolderHistory(HistoryLimit())) {
    // An exact text match, unlike SameFolder; without one the first item stays chosen.
    if (entry == gJob.outputFolder) chosen = box.count();
    box.addItem(icon, QString::fromStdString(entry));
  }
  box.setCurrentIndex(box.count() > 0 ? chosen : -1);
}

void FollowOutputFolderBox(QComboBox& box) {
  // activated fires only on the user's choice, not when RefreshOutputFolderBox refills the box.
  QObject::connect(&box, &QComboBox::activated, &box,
                   [&box](int) { gJob.outputFolder = box.currentText().toStdString(); });
}

void SelectOutputFolder(QWidget* owner, QComboBox& box) {
  std::string start = gJob.outputFolder;
  if (!box.currentText().isEmpty()) start = FolderPart(box.currentText().toStdString());
  const std::string chosen = RequestFolder(
      owner, QString::fromStdString(LookupText("Dialog", "Select Output Folder")), start);
  // A cancelled request, or a path that is not a folder, changes nothing.
  if (chosen.empty() || KindOf(chosen) != PathKind::kFolder) return;
  PushOutputFolder(chosen);
  gJob.outputFolder = chosen;
  RefreshOutputFolderBox(box);
}

}  // namespace rk
