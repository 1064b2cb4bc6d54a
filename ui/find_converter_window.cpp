/*
 * Builds the modal Find a File Converter dialog and turns its two texts into a search address. The
 * Search button's handler passes both field texts to ConverterSearchAddress. That function cleans
 * each text with ConverterSearchField and joins the results into the path handed to
 * MakerPageAddress. The handler then either warns or opens the address with the shell and accepts.
 * RunFindConverterWindow owns the dialog only for the length of its exec loop.
 */
#include "ui/find_converter_window.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "i18n/string_table.h"
#include "ui/message_boxes.h"
#include "ui/shell_open.h"

namespace rk {

namespace {

constexpr int kFieldLength = 12;  // characters of a field that count

QString Text(const char* group, const char* key) {
  return QString::fromStdString(LookupText(group, key));
}

bool IsAsciiLetterOrDigit(char32_t c) {
  return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}

}  // namespace

QString ConverterSearchField(const QString& text) {
  // Counted in characters, so a character outside the basic plane is one, not two.
  const QList<uint> characters = text.toLower().toUcs4();
  QString kept;
  // The cut happens before filtering, so dropped characters still use up the 12. For example,
  // "My-File-Format" lowercases and is cut to "my-file-form", which keeps "myfileform".
  for (qsizetype i = 0; i < characters.size() && i < kFieldLength; ++i) {
    const auto c = static_cast<char32_t>(characters[i]);
    // The narrowing cast is exact, since only ASCII code points reach it.
    if (IsAsciiLetterOrDigit(c)) kept.append(QChar(static_cast<char16_t>(c)));
  }
  return kept;
}

std::optional<std::string> ConverterSearchAddress(const QString& from, const QString& to) {
  const QString source = ConverterSearchField(from);
  const QString target = ConverterSearchField(to);
  // A text made only of dropped characters, such as "..." or "é", counts as empty here. The caller
  // then shows the warning.
  if (source.isEmpty() || target.isEmpty()) return std::nullopt;
  std::string path = "/find/";
  path.append(source.toStdString()).append("-").append(target.toStdString()).append("/");
  return MakerPageAddress(path);
}

std::unique_ptr<QDialog> MakeFindConverterWindow(QWidget* owner) {
  auto window = std::make_unique<QDialog>(owner);
  QDialog& w = *window;
  w.setObjectName("findConverterWindow");
  w.setWindowTitle(Text("Custom-Converter", "Title"));
  w.setFixedSize(370, 60);
  w.setModal(true);

  (new QLabel(Text("Custom-Converter", "From"), &w))->setGeometry(10, 23, 40, 20);
  auto* from = new QLineEdit(&w);
  from->setObjectName("fromField");
  from->setGeometry(50, 20, 80, 20);
  (new QLabel(Text("Custom-Converter", "To"), &w))->setGeometry(150, 23, 30, 20);
  auto* to = new QLineEdit(&w);
  to->setObjectName("toField");
  to->setGeometry(180, 20, 80, 20);
  auto* search = new QPushButton(Text("Custom-Converter", "Search"), &w);
  search->setObjectName("searchButton");
  search->setGeometry(280, 18, 80, 25);
  // Return in either field presses the default button.
  search->setDefault(true);

  // `w` is captured by reference. This holds because the lambda is connected with `&w` as its
  // context, so the connection ends when the dialog is destroyed.
  QObject::connect(search, &QPushButton::clicked, &w, [&w, from, to] {
    const std::optional<std::string> address = ConverterSearchAddress(from->text(), to->text());
    if (!address) {
      ShowWarning(LookupText("Msg", "Empty extensions"));
      return;
    }
    // The window leaves the screen before the shell call. accept then ends exec with Accepted.
    w.hide();
    OpenWithShell(*address);
    w.accept();
  });
  from->setFocus();
  return window;
}

void RunFindConverterWindow(QWidget* owner) {
  // The unique_ptr deletes the dialog, and with it its child widgets, once exec returns.
  const std::unique_ptr<QDialog> window = MakeFindConverterWindow(owner);
  window->exec();
}

}  // namespace rk
