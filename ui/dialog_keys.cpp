/*
 * Makes Return and Enter click the focused button of a dialog: an event filter, created as a child
 * of the dialog and so freed with it, takes only key presses delivered to the dialog itself and
 * clicks the focused push or tool button when it is enabled and visible. Every other key event
 * passes on unchanged.
 */
#include "ui/dialog_keys.h"

#include <QDialog>
#include <QKeyEvent>
#include <QPushButton>
#include <QToolButton>

namespace rk {

namespace {

// Sees the Return a focused button left unhandled on its way up to the dialog.
class ReturnClicksFocusedButton : public QObject {
 public:
  explicit ReturnClicksFocusedButton(QDialog& dialog) : QObject(&dialog), dialog_(dialog) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != &dialog_ || event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
    // Keypad Enter carries the keypad modifier and still counts; Return with Shift, Ctrl or Alt
    // passes on.
    if (key->modifiers() & ~Qt::KeypadModifier) return false;
    QWidget* focused = dialog_.focusWidget();
    auto* button = qobject_cast<QAbstractButton*>(focused);
    const bool clickable =
        qobject_cast<QPushButton*>(focused) != nullptr || qobject_cast<QToolButton*>(focused);
    if (button == nullptr || !clickable || !button->isEnabled() || !button->isVisible()) {
      return false;
    }
    button->click();
    return true;
  }

 private:
  QDialog& dialog_;
};

}  // namespace

void ClickFocusedButtonOnReturn(QDialog& dialog) {
  dialog.installEventFilter(new ReturnClicksFocusedButton(dialog));
}

}  // namespace rk
