#include "ui/message_boxes.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QStyle>
#include <utility>

#include "i18n/string_table.h"
#include "ui/icon_themes.h"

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

// The style's own message pictures are small bitmaps, blurred when a scale of 2 enlarges them:
// the box shows our picture of its kind instead, drawn for the screen's pixels. The kind itself
// (icon()) stays, for whoever reads it.
void UseCrispPicture(QMessageBox& box, QMessageBox::Icon icon) {
  const char* name = nullptr;
  switch (icon) {
    case QMessageBox::Information:
      name = "BoxInformation";
      break;
    case QMessageBox::Warning:
      name = "BoxWarning";
      break;
    case QMessageBox::Critical:
      name = "BoxError";
      break;
    case QMessageBox::Question:
      name = "BoxQuestion";
      break;
    case QMessageBox::NoIcon:
      return;
  }
  auto* picture = box.findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label"));
  if (picture == nullptr) return;  // another layout of the box: keep the style's picture
  const int side = box.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &box);
  picture->setPixmap(QPixmap::fromImage(RenderBuiltInIcon(name, side, box.devicePixelRatioF())));
}

// Builds the box and hands it to the answerer; returns the button pressed.
int Ask(QMessageBox::Icon icon, const std::string& title, const std::string& text,
        QMessageBox::StandardButtons buttons, bool selectable = false) {
  QMessageBox box(icon, BoxText(title), BoxText(text), buttons, QApplication::activeWindow());
  // Paths may hold "<" and "&": never read them as markup.
  box.setTextFormat(Qt::PlainText);
  UseCrispPicture(box, icon);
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
