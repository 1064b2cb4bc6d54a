#pragma once

#include <QDialog>
#include <QPixmap>
#include <memory>
#include <string>

namespace rk {

// The About window over `owner`, 360 x 240: our banner, `title`, the notice line and the links
// to the maker's web site and support address (in blue, opened through OpenWithShell, the
// window staying open). OK, Return, Escape and the close box close it.
std::unique_ptr<QDialog> MakeAboutWindow(QWidget* owner, const std::string& title);

// Shows the About window modally, centred on `owner`, until it is closed.
void RunAboutWindow(QWidget* owner, const std::string& title);

// Our banner at the top of the About window, 360 x 40, drawn for `pixelRatio`.
QPixmap AboutBanner(const std::string& title, qreal pixelRatio);

}  // namespace rk
