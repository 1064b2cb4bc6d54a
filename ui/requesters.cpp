/*
 * Supplies the program's file, folder, colour and font dialogs through gRequesters, a table of
 * functions set to the standard Qt dialogs at startup and reset to them by UseStandardRequesters.
 * The file dialogs share one runner that matches name filters without regard to case and leaves
 * overwrite questions to the caller. QtFilter turns a "name|patterns|name|patterns" string into
 * Qt's filter syntax, and RequestFolder returns the chosen folder with a trailing separator.
 */
#include "ui/requesters.h"

#include <QColorDialog>
#include <QDir>
#include <QFileDialog>
#include <QFontDialog>

#include "base/path_util.h"

namespace rk {

namespace {

// Runs a dialog whose name filters match without regard to letter case.
QStringList RunFileDialog(QWidget* owner, const QString& title, const QString& start,
                          const QString& filter, QFileDialog::FileMode mode,
                          QFileDialog::AcceptMode accept) {
  QFileDialog dialog(owner, title, start, filter);
  dialog.setFileMode(mode);
  dialog.setAcceptMode(accept);
  dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
  // Our own question asks before an export replaces a file.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  // A cancelled dialog gives an empty list, which First turns into an empty string.
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.selectedFiles();
}

QString First(const QStringList& list) { return list.isEmpty() ? QString() : list.first(); }

Requesters StandardRequesters() {
  Requesters r;
  r.openFiles = [](QWidget* owner, const QString& title, const QString& start,
                   const QString& filter) {
    return RunFileDialog(owner, title, start, filter, QFileDialog::ExistingFiles,
                         QFileDialog::AcceptOpen);
  };
  r.openFile = [](QWidget* owner, const QString& title, const QString& start,
                  const QString& filter) {
    return First(RunFileDialog(owner, title, start, filter, QFileDialog::ExistingFile,
                               QFileDialog::AcceptOpen));
  };
  r.saveFile = [](QWidget* owner, const QString& title, const QString& start,
                  const QString& filter) {
    return First(
        RunFileDialog(owner, title, start, filter, QFileDialog::AnyFile, QFileDialog::AcceptSave));
  };
  // Folders use Qt's own static dialog, so they skip the filter and overwrite settings above.
  r.folder = [](QWidget* owner, const QString& title, const QString& start) {
    return QFileDialog::getExistingDirectory(owner, title, start);
  };
  r.colour = [](QWidget* owner, const QColor& initial) {
    return QColorDialog::getColor(initial, owner);
  };
  r.font = [](QWidget* owner, const FontChoice& initial) {
    QFont start(initial.family);
    // A point size of zero or less keeps the QFont default size.
    if (initial.pointSize > 0) start.setPointSize(initial.pointSize);
    // Bit 256 of the style becomes bold and bit 512 italic: a style of 768 opens the dialog with
    // bold italic.
    start.setBold((initial.style & 256) != 0);
    start.setItalic((initial.style & 512) != 0);
    bool ok = false;
    const QFont font = QFontDialog::getFont(&ok, start, owner);
    FontChoice result;
    // On cancel the choice keeps its defaults, with chosen false.
    if (!ok) return result;
    result.family = font.family();
    result.pointSize = font.pointSize();
    // Only the two bits are written back; any other bits of the initial style are lost.
    result.style = (font.bold() ? 256 : 0) | (font.italic() ? 512 : 0);
    result.chosen = true;
    return result;
  };
  return r;
}

}  // namespace

Requesters gRequesters = StandardRequesters();

void UseStandardRequesters() { gRequesters = StandardRequesters(); }

QString QtFilter(const std::string& filter) {
  const QStringList fields = QString::fromStdString(filter).split(QLatin1Char('|'));
  QStringList entries;
  // Fields are read in name/patterns pairs; a trailing name with no patterns is dropped.
  for (qsizetype i = 0; i + 1 < fields.size(); i += 2) {
    QStringList patterns;
    for (QString pattern : fields[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      // "*.*" means every file, those without a dot in their name included.
      if (pattern == QLatin1String("*.*")) pattern = QStringLiteral("*");
      // Each pattern is listed as given, lowered and uppered, skipping duplicates:
      // "Images|*.png;*.JPG|All Files (*.*)|*.*" gives "Images (*.png *.PNG *.JPG *.jpg);;All
      // Files (*)".
      for (const QString& variant : {pattern, pattern.toLower(), pattern.toUpper()}) {
        if (!patterns.contains(variant)) patterns.append(variant);
      }
    }
    QString name = fields[i];
    // A name that already shows its patterns ("All Files (*.*)") keeps them once.
    const qsizetype open = name.lastIndexOf(QLatin1String(" ("));
    if (open >= 0 && name.endsWith(QLatin1Char(')'))) name.truncate(open);
    entries.append(name + QLatin1String(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')'));
  }
  return entries.join(QLatin1String(";;"));
}

std::string RequestFolder(QWidget* owner, const QString& title, const std::string& start) {
  const QString chosen = gRequesters.folder(owner, title, QString::fromStdString(start));
  // A cancelled choice returns an empty string, without a separator.
  if (chosen.isEmpty()) return {};
  return WithTrailingSeparator(chosen.toStdString());
}

}  // namespace rk
