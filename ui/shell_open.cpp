#include "ui/shell_open.h"

#include <QByteArray>
#include <QDesktopServices>
#include <QRegularExpression>
#include <filesystem>
#include <system_error>
#include <utility>

#include "i18n/string_table.h"
#include "ui/message_boxes.h"

#ifndef RK_DATA_DIR
#define RK_DATA_DIR "/usr/local/share"
#endif

namespace rk {

namespace {

// The maker's web site, fixed when the program is built; every page of it hangs off this.
constexpr char kMakerSite[] = "https://www.brightwell-software.example";
constexpr char kSupportAddress[] = "support@brightwell-software.example";
// Read instead of the update-information file's address when set and not empty, so that a
// test can point the check at a server of its own.
constexpr char kUpdateAddressVariable[] = "RASTERKIT_UPDATE_URL";
constexpr char kManualName[] = "rasterkit.html";

ShellOpener& Opener() {
  static ShellOpener opener;
  return opener;
}

bool IsFile(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

// "scheme:" at the start, as in "https://..." and "mailto:..."; at least two letters, so that a
// Windows drive letter is not taken for one.
bool HasScheme(const QString& target) {
  static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
  return scheme.match(target).hasMatch();
}

}  // namespace

ShellOpener SetShellOpener(ShellOpener opener) {
  return std::exchange(Opener(), std::move(opener));
}

void OpenWithShell(const std::string& target) {
  const QString text = QString::fromStdString(target);
  if (text.isEmpty()) return;
  QUrl address;
  if (HasScheme(text)) {
    address = QUrl(text, QUrl::StrictMode);
  } else {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(target, ec);
    if (ec) return;
    address = QUrl::fromLocalFile(QString::fromStdString(absolute.string()));
  }
  if (!address.isValid()) return;
  const ShellOpener& opener = Opener();
  const bool opened = opener ? opener(address) : QDesktopServices::openUrl(address);
  if (opened) return;
  // No launcher (no xdg-open, no browser or mail program it knows): say so, and give the user
  // the path or address to take elsewhere.
  const std::string shown = address.isLocalFile() ? address.toLocalFile().toStdString()
                                                  : address.toString().toStdString();
  ShowSelectableWarning(FormatText(LookupText("Msg", "No program to open"), shown));
}

std::string ManualPath(const std::string& programFolder) {
  std::string beside = programFolder;
  beside.append(kManualName);
  if (!programFolder.empty() && IsFile(beside)) return beside;
  std::string installed = RK_DATA_DIR;
  installed.append("/doc/rasterkit/").append(kManualName);
  if (IsFile(installed)) return installed;
  return {};
}

std::string FeedbackAddress(const std::string& title) {
  std::string subject = title;
  subject.append(" Feedback");
  std::string address = "mailto:";
  address.append(kSupportAddress).append("?subject=");
  address.append(QUrl::toPercentEncoding(QString::fromStdString(subject)).toStdString());
  return address;
}

std::string MakerSiteAddress() { return kMakerSite; }

std::string MakerPageAddress(const std::string& path) {
  std::string address = kMakerSite;
  address.append(path);
  return address;
}

std::string HomepageAddress() { return MakerPageAddress("/rasterkit/"); }

std::string SupportMailAddress() { return kSupportAddress; }

std::string UpdateInfoAddress() {
  const QByteArray custom = qgetenv(kUpdateAddressVariable);
  if (!custom.isEmpty()) return custom.toStdString();
  return MakerPageAddress("/files/rasterkit.dat");
}

}  // namespace rk
