#pragma once

class QDialog;

namespace rk {

// Return and Enter click the push button or tool button that has the focus in `dialog`, as
// Space does, instead of going to the default button (a tool button takes no Return of its own,
// and a push button without auto-default leaves it to the default one). Elsewhere, in a text
// field or on a check box, they still go to the default button.
void ClickFocusedButtonOnReturn(QDialog& dialog);

}  // namespace rk
