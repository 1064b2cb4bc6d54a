#pragma once

#include <QDialog>
#include <QString>
#include <memory>
#include <optional>
#include <string>

namespace rk {

// One extension field as the search takes it: lower case, cut to its first 12 characters, then
// only the characters 0-9 and a-z kept (others, non-ASCII letters too, are dropped).
QString ConverterSearchField(const QString& text);

// The maker's search page for converting `from` into `to` ("/find/<from>-<to>/"), each field
// taken as ConverterSearchField does; nothing when either comes out empty.
std::optional<std::string> ConverterSearchAddress(const QString& from, const QString& to);

// The Find a File Converter window over `owner`, 370 x 60: From and To fields and Search.
// Search (or Return) with two usable fields opens the search page and closes the window;
// otherwise it warns and the window stays with its texts. Escape and the close box close it.
std::unique_ptr<QDialog> MakeFindConverterWindow(QWidget* owner);

// Shows that window modally, centred on `owner`, with the caret in the first field.
void RunFindConverterWindow(QWidget* owner);

}  // namespace rk
