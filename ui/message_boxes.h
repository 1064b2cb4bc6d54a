#pragma once

#include <functional>
#include <string>

class QMessageBox;

namespace rk {

// The message boxes of the window face. Each is modal over the active window and returns when
// the user has answered. Texts are plain text; a CR LF inside them is a line break.
void ShowWarning(const std::string& text);                                // "Warning", OK
void ShowInformation(const std::string& title, const std::string& text);  // OK
void ShowError(const std::string& text);                                  // "Error", OK
bool AskQuestion(const std::string& title, const std::string& text);      // Yes / No; true on Yes
bool AskWarning(const std::string& text);                                 // "Warning", Yes / No
// "Warning", OK, with text the user can select and copy (a path or an address to use elsewhere).
void ShowSelectableWarning(const std::string& text);

// Shows a prepared box and returns the button pressed (a QMessageBox::StandardButton). The
// default runs the box; tests put in one that reads the box and answers without waiting.
using MessageBoxAnswerer = std::function<int(QMessageBox& box)>;

// Replaces the answerer; an empty function brings the default back. Returns the previous one.
MessageBoxAnswerer SetMessageBoxAnswerer(MessageBoxAnswerer answerer);

}  // namespace rk
