/*
 * Turns an RGB colour into display text and a swatch icon for the preferences screens, and splits
 * or cleans text fields. HexText gives six upper-case hex digits. ColourName matches them against
 * a fixed table of named colours, whose names come from the "Preferences" text group, and
 * otherwise gives the "Color" text with " #" and the digits.
 */
#include "prefs_ui/colour_items.h"

#include <QPainter>
#include <QPixmap>

#include "i18n/string_table.h"

namespace rk {
namespace {

// The hex is upper case so it compares equal to HexText's output.
struct NamedColour {
  const char* hex;
  const char* key;  // `Preferences` text key
};

// clang-format off
constexpr NamedColour kNamedColours[] = {
    {"000000", "Black"},  {"C0C0C0", "Silver"},  {"808080", "Gray"},   {"FFFFFF", "White"},
    {"800000", "Maroon"}, {"FF0000", "Red"},     {"800080", "Purple"}, {"FF00FF", "Fuchsia"},
    {"008000", "Green"},  {"00FF00", "Lime"},    {"808000", "Olive"},  {"FFFF00", "Yellow"},
    {"000080", "Navy"},   {"0000FF", "Blue"},    {"008080", "Teal"},   {"00FFFF", "Aqua"},
    {"FF8000", "Orange"}, {"804000", "Brown"},   {"8000FF", "Violet"},
};
// clang-format on

std::string_view Trimmed(std::string_view text) {
  // Only spaces are trimmed, not tabs; an empty or all-space text gives an empty view.
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

// Red 255, green 128, blue 0 gives "FF8000".
std::string HexText(Rgb colour) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (const uint8_t part : {colour.red, colour.green, colour.blue}) {
    text += kDigits[part >> 4];
    text += kDigits[part & 15];
  }
  return text;
}

QString ColourName(Rgb colour) {
  const std::string hex = HexText(colour);
  for (const NamedColour& named : kNamedColours) {
    if (hex == named.hex) return QString::fromStdString(LookupText("Preferences", named.key));
  }
  std::string name = LookupText("Preferences", "Color");
  name += " #";
  name += hex;
  return QString::fromStdString(name);
}

QIcon ColourSwatch(Rgb colour, int width, int height) {
  QPixmap pixmap(width, height);
  pixmap.fill(QColor(colour.red, colour.green, colour.blue));
  // A thin dark edge, so that a white swatch stays visible on a white list.
  QPainter painter(&pixmap);
  painter.setPen(QColor(96, 96, 96));
  // Width - 1 and height - 1 keep the one-pixel edge inside the pixmap.
  painter.drawRect(0, 0, width - 1, height - 1);
  painter.end();
  return QIcon(pixmap);
}

// Empty and all-space fields are dropped, so " a, ,b ," gives {"a", "b"}.
std::vector<std::string> ListFields(std::string_view list) {
  std::vector<std::string> fields;
  while (true) {
    const size_t comma = list.find(',');
    const std::string_view field = Trimmed(list.substr(0, comma));
    if (!field.empty()) fields.emplace_back(field);
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return fields;
}

// Tabs are removed even inside the text: "\t a\tb \r\n" gives "ab".
std::string CleanedLine(std::string_view text) {
  std::string kept;
  for (const char c : text) {
    if (c != '\t' && c != '\r' && c != '\n') kept += c;
  }
  return std::string(Trimmed(kept));
}

}  // namespace rk
