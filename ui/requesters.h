#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <functional>
#include <string>

class QWidget;

namespace rk {

// A font as the font requester takes and gives it: the family, the size in points and the style
// code (256 bold, 512 italic, 768 both). `chosen` is false when the user cancelled.
struct FontChoice {
  QString family;
  int pointSize = 0;
  int style = 0;
  bool chosen = false;
};

// The file, folder, colour and font requesters of the window face. Each is a function object so
// that tests can answer in place of the user; by default they open the Qt dialogs. `filter` is in
// Qt's form
// ("Name (*.a *.b);;All Files (*)"); an empty result means the user cancelled.
struct Requesters {
  std::function<QStringList(QWidget* owner, const QString& title, const QString& start,
                            const QString& filter)>
      openFiles;
  std::function<QString(QWidget* owner, const QString& title, const QString& start,
                        const QString& filter)>
      openFile;
  std::function<QString(QWidget* owner, const QString& title, const QString& start,
                        const QString& filter)>
      saveFile;
  std::function<QString(QWidget* owner, const QString& title, const QString& start)> folder;
  // QColorDialog; an invalid colour when the user cancelled.
  std::function<QColor(QWidget* owner, const QColor& initial)> colour;
  // QFontDialog opened on `initial`; its effects (underline, strikeout) are not reported.
  std::function<FontChoice(QWidget* owner, const FontChoice& initial)> font;
};

extern Requesters gRequesters;

// Puts the QFileDialog requesters back.
void UseStandardRequesters();

// A filter written as "Name|*.a;*.b|Other|*.c|" in Qt's form "Name (*.a *.b);;Other (*.c)".
// Every pattern is listed in lower and upper case as well as given, so that "*.tga" also lists
// "A.TGA" on a file system that tells letter case apart.
QString QtFilter(const std::string& filter);

// The folder requester's choice as a folder text ending with the separator; empty when the user
// cancelled.
std::string RequestFolder(QWidget* owner, const QString& title, const std::string& start);

}  // namespace rk
