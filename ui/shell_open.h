#pragma once

#include <QUrl>
#include <functional>
#include <string>

namespace rk {

// Hands `target` to the system's "open" action: an address with a scheme ("https:", "mailto:")
// as it is, anything else as a local file (relative to the current folder). When no program can
// be started to open it, a warning says so with the path or address as selectable text. An
// empty or malformed target does nothing.
void OpenWithShell(const std::string& target);

// Opens an address and says whether a program was started for it; the default is
// QDesktopServices::openUrl, tests put in one that records.
using ShellOpener = std::function<bool(const QUrl& address)>;
// Replaces the opener; an empty function brings the default back. Returns the previous one.
ShellOpener SetShellOpener(ShellOpener opener);

// The user manual: rasterkit.html in `programFolder` (ending with the separator), else in the
// installed documentation folder; empty when neither exists.
std::string ManualPath(const std::string& programFolder);

// The mail link of Send Feedback: the support address with the subject `title` + " Feedback",
// encoded for the address.
std::string FeedbackAddress(const std::string& title);

// The maker's web site ("https://" and the host, no trailing "/").
std::string MakerSiteAddress();

// The page at `path` (beginning with "/") of the maker's web site.
std::string MakerPageAddress(const std::string& path);

// The program's page on the maker's web site.
std::string HomepageAddress();

// The support e-mail address, without "mailto:".
std::string SupportMailAddress();

// Where the update check reads the latest version number: the maker's update-information file,
// or the address in the environment variable RASTERKIT_UPDATE_URL when that is set.
std::string UpdateInfoAddress();

}  // namespace rk
