/*
 * Runs the folder import, list import and list export through RunProgressTask, each with a worker
 * lambda and the list's status and flush callbacks. Before a task, each command measures its
 * progress maximum: entries in the folder, line feeds in the list file, or the row count. It
 * records the chosen path in gJob.inputPath, which later picks the folder of the next dialog's
 * default name. After a task, it reports failures and the unreadable inputs the import collected.
 */
#include "ui/list_tasks.h"

#include <QString>
#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/path_util.h"
#include "batch/input_collection.h"
#include "batch/progress_state.h"
#include "engine/conversion_job.h"
#include "i18n/string_table.h"
#include "ui/file_list.h"
#include "ui/list_export.h"
#include "ui/message_boxes.h"
#include "ui/progress_task.h"
#include "ui/requesters.h"

namespace rk {

namespace fs = std::filesystem;

namespace {

// At most this many unreadable inputs are named in the warning; the rest are counted.
constexpr size_t kUnreadableNamed = 5;

QString Text(const char* group, const char* key) {
  return QString::fromStdString(LookupText(group, key));
}

QString Formatted(const char* key, const std::string& argument) {
  return QString::fromStdString(FormatText(LookupText("Msg", key), argument));
}

void ResetResultCount() {
  std::lock_guard<std::mutex> lock(gProgress.mutex);
  gProgress.resultCount = 0;
}

// "Text Files|*.txt;*.lst|All Files (*.*)|*.*", the filter of import and export.
QString ListFilter() {
  std::string filter = LookupText("Dialog", "Text Files");
  filter += "|*.txt;*.lst|";
  filter += LookupText("Dialog", "All Files");
  filter += " (*.*)|*.*";
  return QtFilter(filter);
}

QString DefaultListName() {
  std::string name = FolderPart(gJob.inputPath);
  name += "list.txt";
  return QString::fromStdString(name);
}

// Entries directly in `folder`, "." and ".." aside; 0 when it cannot be listed.
int CountEntries(const std::string& folder) {
  std::error_code error;
  int count = 0;
  // An error at the start or midway ends the loop and keeps the count made so far.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    ++count;
  }
  return count;
}

// Line feeds in `path` plus one, read in blocks of 64 KiB; -1 when it cannot be read.
int CountListLines(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return -1;
  std::array<char, 65536> block{};
  // Starts at 1: "a\nb" has one line feed and counts 2, and a file ending in a line feed counts
  // one more than its paths.
  long long lines = 1;
  // The last read hits the end and fails the stream; gcount still gives the short final block.
  while (file) {
    file.read(block.data(), static_cast<std::streamsize>(block.size()));
    const std::streamsize got = file.gcount();
    for (std::streamsize i = 0; i < got; ++i) lines += block[static_cast<size_t>(i)] == '\n';
  }
  // Only bad() marks a real read error; the end-of-file failure of the last read is expected.
  if (file.bad()) return -1;
  // Capped at the largest int, since the count becomes a progress maximum.
  return static_cast<int>(std::min<long long>(lines, 0x7fffffff));
}

// Tells the user which inputs of the last import could not be read, leaving out `except`.
void ReportUnreadableInputs(const std::string& except = {}) {
  std::vector<const UnreadableInput*> inputs;
  for (const UnreadableInput& input : UnreadableInputs()) {
    // The list file itself is left out here, as ImportListFile reports it in its own error box.
    if (input.path != except) inputs.push_back(&input);
  }
  if (inputs.empty()) return;
  std::string text = "Some inputs could not be read and were left out:\n";
  for (size_t i = 0; i < inputs.size() && i < kUnreadableNamed; ++i) {
    text.append("\n").append(inputs[i]->path).append(": ").append(inputs[i]->reason);
  }
  if (inputs.size() > kUnreadableNamed) {
    // With 8 inputs, 5 are named and this adds "... and 3 more".
    text.append("\n... and ").append(std::to_string(inputs.size() - kUnreadableNamed));
    text.append(" more");
  }
  ShowWarning(text);
}

ProgressTaskOutcome RunTask(FileList& list, ProgressTaskKind kind, int maximum,
                            ProgressWorker worker) {
  return RunProgressTask(
      &list.window(), kind, maximum, std::move(worker),
      [&list](const QString& text) { list.SetStatus(text); }, [&list] { list.FlushAddedFiles(); });
}

}  // namespace

void FolderImport(FileList& list) {
  // Only the base folder's direct entries are counted, so subfolders add nothing to the maximum.
  const int maximum = CountEntries(gInputBaseFolder);
  RunTask(list, ProgressTaskKind::kFolderImport, maximum, [] {
    // The worker always reports success; its unreadable inputs are told afterwards.
    FolderImportWorker();
    return true;
  });
  ReportUnreadableInputs();
}

bool ImportList(FileList& list) {
  const QString chosen = gRequesters.openFile(&list.window(), Text("Dialog", "Import Input Files"),
                                              DefaultListName(), ListFilter());
  if (chosen.isEmpty()) return false;
  return ImportListFile(list, chosen.toStdString());
}

bool ImportListFile(FileList& list, const std::string& path) {
  std::error_code error;
  // With an error code, file_size returns -1 cast to unsigned, not 0, so the trailing error check
  // is what rejects a missing path.
  if (fs::is_directory(path, error) || fs::file_size(path, error) == 0 || error) return false;
  ResetResultCount();
  // Set before the count so that DefaultListName opens the next dialog in this file's folder, even
  // when the read below fails.
  gJob.inputPath = path;

  // A path that is not a regular file counts as unreadable.
  const int lines = fs::is_regular_file(path, error) ? CountListLines(path) : -1;
  if (lines < 0) {
    list.SetStatus(Text("Msg", ProgressTaskTexts(ProgressTaskKind::kListImport).stoppedKey));
    ShowError(Formatted("Unable to open file", path).toStdString());
    // True even on failure: a file was chosen, as ImportList promises.
    return true;
  }
  const ProgressTaskOutcome outcome = RunTask(list, ProgressTaskKind::kListImport, lines, [path] {
    ListImportWorker(path);
    // The list file itself unreadable: the import failed as a whole.
    for (const UnreadableInput& input : UnreadableInputs()) {
      if (input.path == path) return false;
    }
    return true;
  });
  if (outcome.failed) ShowError(Formatted("Unable to open file", path).toStdString());
  ReportUnreadableInputs(path);
  return true;
}

bool ExportList(FileList& list) {
  if (list.Rows().empty()) {
    ShowWarning(LookupText("Msg", "Empty input files"));
    return false;
  }
  const QString chosen = gRequesters.saveFile(&list.window(), Text("Dialog", "Export Input Files"),
                                              DefaultListName(), ListFilter());
  if (chosen.isEmpty()) return false;
  std::string path = chosen.toStdString();
  // "out" becomes "out.txt"; a name that already has an extension keeps it.
  if (ExtensionOf(path).empty()) path += ".txt";
  std::error_code error;
  // Only an existing non-empty file asks first; a new or empty file is replaced silently.
  if (fs::exists(path, error) && !fs::is_directory(path, error) && fs::file_size(path, error) > 0 &&
      !AskWarning(LookupText("Msg", "Ask overwrite file"))) {
    return false;
  }
  ResetResultCount();
  gJob.inputPath = path;
  // Shared so that the worker lambda, moved into the task, and this function read the same string.
  auto reason = std::make_shared<std::string>();
  const ProgressTaskOutcome outcome =
      RunTask(list, ProgressTaskKind::kExport, static_cast<int>(list.Rows().size()),
              [path, rows = list.Rows(), reason] { return ExportListWorker(path, rows, *reason); });
  if (outcome.failed) {
    QString text = Formatted("Unable to save file", path);
    if (!reason->empty()) text += QLatin1String("\n\n") + QString::fromStdString(*reason);
    ShowError(text.toStdString());
  }
  return true;
}

}  // namespace rk
