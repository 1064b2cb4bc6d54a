#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <string>

class QWidget;

namespace rk {

// The file and folder requesters of the window face. Each is a function object so that tests
// can answer in place of the user; by default they open QFileDialog. `filter` is in Qt's form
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
