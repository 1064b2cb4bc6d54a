#include "ui/message_boxes.h"

#include <QApplication>
#include <QMessageBox>
#include <utility>

#include "i18n/string_table.h"

namespace rk {

namespace {

MessageBoxAnswerer& Answerer() {
  static MessageBoxAnswerer answerer;
  return answerer;
}

QString BoxText(const std::string& text) {
  QString result = QString::fromStdString(text);
  result.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  return result;
}

// Builds the box and hands it to the answerer; returns the button pressed.
int Ask(QMessageBox::Icon icon, const std::string& title, const std::string& text,
        QMessageBox::StandardButtons buttons, bool selectable = false) {
  QMessageBox box(icon, BoxText(title), BoxText(text), buttons, QApplication::activeWindow());
  // Paths may hold "<" and "&": never read them as markup.
  box.setTextFormat(Qt::PlainText);
  if (selectable) {
    box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  }
  const MessageBoxAnswerer& answerer = Answerer();
  return answerer ? answerer(box) : box.exec();
}

std::string Warning() { return LookupText("Msg", "Warning"); }

}  // namespace

MessageBoxAnswerer SetMessageBoxAnswerer(MessageBoxAnswerer answerer) {
  return std::exchange(Answerer(), std::move(answerer));
}

void ShowWarning(const std::string& text) {
  Ask(QMessageBox::Warning, Warning(), text, QMessageBox::Ok);
}

void ShowInformation(const std::string& title, const std::string& text) {
  Ask(QMessageBox::Information, title, text, QMessageBox::Ok);
}

void ShowError(const std::string& text) {
  Ask(QMessageBox::Critical, LookupText("Msg", "Error"), text, QMessageBox::Ok);
}

bool AskQuestion(const std::string& title, const std::string& text) {
  return Ask(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No) ==
         QMessageBox::Yes;
}

bool AskWarning(const std::string& text) {
  return Ask(QMessageBox::Warning, Warning(), text, QMessageBox::Yes | QMessageBox::No) ==
         QMessageBox::Yes;
}

void ShowSelectableWarning(const std::string& text) {
  Ask(QMessageBox::Warning, Warning(), text, QMessageBox::Ok, /*selectable=*/true);
}

}  // namespace rk
