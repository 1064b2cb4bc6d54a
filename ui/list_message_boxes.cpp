/*
 * Wraps Qt's static message boxes, titled from the string table's Msg group.
 */
#include "ui/list_message_boxes.h"

#include <QMessageBox>

#include "i18n/string_table.h"

namespace rk {

namespace {

QString Title(const char* key) { return QString::fromStdString(LookupText("Msg", key)); }

// Texts of the table break lines with CR LF.
QString Lines(const QString& text) {
  QString lines = text;
  // Only the CR LF pair is replaced; a lone CR or LF stays as it is.
  lines.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  return lines;
}

}  // namespace

void WarningBox(QWidget* owner, const QString& text) {
  QMessageBox::warning(owner, Title("Warning"), Lines(text));
}

void ErrorBox(QWidget* owner, const QString& text) {
  QMessageBox::critical(owner, Title("Error"), Lines(text));
}

bool AskWarningBox(QWidget* owner, const QString& text) {
  // No is the default button, so a plain Enter answers false.
  return QMessageBox::warning(owner, Title("Warning"), Lines(text),
                              QMessageBox::Yes | QMessageBox::No,
                              QMessageBox::No) == QMessageBox::Yes;
}

}  // namespace rk
