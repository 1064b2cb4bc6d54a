#pragma once

#include <QString>

class QWidget;

namespace rk {

// The message boxes the file-list commands need: modal, returning once answered.

// Title `Msg`/`Warning`, warning icon, OK.
void WarningBox(QWidget* owner, const QString& text);
// Title `Msg`/`Error`, error icon, OK.
void ErrorBox(QWidget* owner, const QString& text);
// Title `Msg`/`Warning`, warning icon, Yes and No; true for Yes.
bool AskWarningBox(QWidget* owner, const QString& text);

}  // namespace rk
