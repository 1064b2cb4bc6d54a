#include "ui/icon_themes.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "base/text_case.h"
#include "ui/icon_artwork.h"
#include "ui/theme_archive.h"

#ifndef RK_DATA_DIR
#define RK_DATA_DIR "/usr/local/share"
#endif

namespace rk {

const std::vector<std::string_view> kButtonImageNames = {"Convert", "InFiles", "InFolder"};
const std::vector<std::string_view> kMenuIconNames = {
    "New",  "Add",   "OutFolder", "OutFormat", "FavFolder", "ImportFiles", "ExportFiles",
    "Exit", "Copy",  "Delete",    "SelectAll", "Convert",   "Preferences", "CustomConverter",
    "Help", "Email", "Web",       "Updates",   "About"};

namespace {

namespace fs = std::filesystem;

bool IsNonEmptyFile(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec) && fs::file_size(path, ec) > 0 && !ec;
}

// Position of `needle` in `text` at or after `from`, ignoring ASCII letter case.
size_t FindIgnoringCase(std::string_view text, std::string_view needle, size_t from = 0) {
  if (from > text.size() || needle.size() > text.size() - from) return std::string_view::npos;
  for (size_t i = from; i + needle.size() <= text.size(); ++i) {
    bool same = true;
    for (size_t j = 0; j < needle.size() && same; ++j)
      same = AsciiLower(text[i + j]) == AsciiLower(needle[j]);
    if (same) return i;
  }
  return std::string_view::npos;
}

// Removes every `c` from both ends of `text`.
void TrimChar(std::string& text, char c) {
  size_t first = text.find_first_not_of(c);
  if (first == std::string::npos) {
    text.clear();
    return;
  }
  text = text.substr(first, text.find_last_not_of(c) - first + 1);
}

bool IsValidUtf8(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    size_t extra = 0;
    uint32_t code = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1;
      code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      code = c & 0x07;
    } else {
      return false;
    }
    if (i + extra >= bytes.size()) return false;
    for (size_t k = 1; k <= extra; ++k) {
      unsigned char d = static_cast<unsigned char>(bytes[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      code = (code << 6) | (d & 0x3F);
    }
    static constexpr uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
      return false;
    i += extra + 1;
  }
  return true;
}

void AppendUtf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Windows-1252 characters of the bytes 0x80..0x9F; the five unassigned bytes map to themselves.
// clang-format off
constexpr uint16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};
// clang-format on

// The entry an image value names: the value itself when it holds ".png", else the stem with
// "_", the size and ".png" appended.
std::string ImageEntryName(const std::string& value, int size) {
  if (FindIgnoringCase(value, ".png") != std::string::npos) return value;
  return value + "_" + std::to_string(size) + ".png";
}

// Decodes an image entry, refusing images larger than the side limit before decoding them.
QImage DecodeThemeImage(const std::string& bytes) {
  QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  QSize size = reader.size();
  if (size.isValid() && (size.width() > kMaxThemeImageSide || size.height() > kMaxThemeImageSide))
    return {};
  QImage image = reader.read();
  if (image.width() > kMaxThemeImageSide || image.height() > kMaxThemeImageSide) return {};
  return image;
}

// The entry of the picture of `entry` at twice the pixels: "@2x" before the final ".png".
std::string DoubledEntryName(const std::string& entry) {
  std::string doubled = entry;
  doubled.insert(doubled.size() - 4, "@2x");
  return doubled;
}

// Reads and decodes an entry within the size limits; a null image when it cannot.
QImage ReadThemeImage(const ThemeArchive& archive, const std::string& entry) {
  if (!archive.Has(entry)) return {};
  std::optional<std::string> bytes = archive.Read(entry, kMaxThemeImageBytes);
  return bytes ? DecodeThemeImage(*bytes) : QImage();
}

// Replaces each image of `set` named in `group` whose entry the archive holds and decodes. With
// `doubled`, each replaced image's doubled picture becomes the entry's "@2x" sibling when it is
// exactly twice the size, and is dropped otherwise.
void ReplaceImages(IconSet& set, IconSet* doubled, const std::vector<std::string_view>& names,
                   const ThemeArchive& archive, const std::string& text, const char* group,
                   int size) {
  for (std::string_view name : names) {
    std::string entry = ImageEntryName(ThemeValue(text, group, name), size);
    QImage image = ReadThemeImage(archive, entry);
    if (image.isNull()) continue;
    set[std::string(name)] = image;
    if (doubled == nullptr) continue;
    QImage larger = ReadThemeImage(archive, DoubledEntryName(entry));
    if (larger.size() == 2 * image.size()) {
      larger.setDevicePixelRatio(2.0);
      (*doubled)[std::string(name)] = larger;
    } else {
      doubled->erase(std::string(name));
    }
  }
}

// The archive of theme `base` in the first folder that has it; empty when none does.
std::string FindArchive(const std::vector<std::string>& folders, const std::string& base) {
  // A name is a file name in a gfx folder, never a path to somewhere else.
  if (base.empty() || base.find('/') != std::string::npos) return {};
  for (const std::string& folder : folders) {
    std::string path = folder + base + ".zip";
    if (IsNonEmptyFile(path)) return path;
  }
  return {};
}

// The display name of the theme archive at `path`: [Theme] Name= within the first 255 bytes of
// its theme.cfg.
std::string ThemeDisplayName(const std::string& path) {
  if (!IsNonEmptyFile(path)) return {};
  ThemeArchive archive;
  if (!archive.Open(path)) return {};
  auto listed = archive.entries().find("theme.cfg");
  if (listed == archive.entries().end() ||
      listed->second > static_cast<int64_t>(kMaxThemeConfigBytes))
    return {};
  std::optional<std::string> head = archive.ReadPrefix("theme.cfg", 255);
  if (!head) return {};
  // The cut at 255 bytes may split the last UTF-8 character; drop that part rather than read
  // the whole head as Windows-1252.
  std::string text = *head;
  for (size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    unsigned char c = static_cast<unsigned char>(text[text.size() - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (length > back) text.resize(text.size() - back);
    break;
  }
  return ThemeValue(DecodeThemeText(text), "Theme", "Name");
}

}  // namespace

int ToolbarIconSize(int uiSize) {
  static constexpr int kSizes[] = {16, 24, 32, 48, 64};
  return uiSize >= 0 && uiSize <= 4 ? kSizes[uiSize] : 16;
}

std::vector<std::string> ThemeFolders(const std::string& programFolder) {
  std::vector<std::string> folders;
  folders.push_back(programFolder + "gfx/");
  folders.push_back(std::string(RK_DATA_DIR) + "/rasterkit/gfx/");
  // A relative XDG_DATA_HOME is ignored, as the XDG rules ask.
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  if (dataHome != nullptr && dataHome[0] == '/')
    folders.push_back(std::string(dataHome) + "/rasterkit/gfx/");
  else if (home != nullptr && home[0] == '/')
    folders.push_back(std::string(home) + "/.local/share/rasterkit/gfx/");
  return folders;
}

QImage RenderBuiltInIcon(std::string_view name, int pixels, double devicePixelRatio) {
  std::string_view svg = IconArtwork(name);
  if (svg.empty() || pixels <= 0) return {};
  QSvgRenderer renderer(QByteArray(svg.data(), static_cast<qsizetype>(svg.size())));
  int side = static_cast<int>(pixels * devicePixelRatio + 0.5);
  QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, side, side));
  }
  image.setDevicePixelRatio(devicePixelRatio);
  return image;
}

IconSets BuiltInIcons(int uiSize, double devicePixelRatio) {
  IconSets sets;
  for (std::string_view name : kButtonImageNames)
    sets.buttonImages[std::string(name)] =
        RenderBuiltInIcon(name, name == "Convert" ? 64 : 48, devicePixelRatio);
  int toolbar = ToolbarIconSize(uiSize);
  for (std::string_view name : kMenuIconNames) {
    sets.menuIcons[std::string(name)] = RenderBuiltInIcon(name, 16, devicePixelRatio);
    sets.toolbarIcons[std::string(name)] = RenderBuiltInIcon(name, toolbar, devicePixelRatio);
  }
  return sets;
}

ThemeTable ListIconThemes(const std::vector<std::string>& folders) {
  ThemeTable table;
  for (const std::string& folder : folders) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) continue;
    for (const fs::directory_entry& item : it) {
      std::string file = item.path().filename().string();
      if (file.size() <= 4 || file.compare(file.size() - 4, 4, ".zip") != 0) continue;
      std::error_code kind;
      if (!item.is_regular_file(kind)) continue;
      std::string base = file.substr(0, file.size() - 4);
      bool known = std::any_of(table.begin(), table.end(),
                               [&](const ThemeEntry& e) { return e.base == base; });
      if (known) continue;
      std::string path = folder + file;
      table.push_back({base, ThemeDisplayName(path), path});
    }
  }
  std::stable_sort(table.begin(), table.end(), [](const ThemeEntry& a, const ThemeEntry& b) {
    std::string la = ToLower(a.base), lb = ToLower(b.base);
    return la != lb ? la < lb : a.base < b.base;
  });
  return table;
}

void LoadIconTheme(IconSets& sets, InterfaceSettings& settings, const ThemeTable& table,
                   const std::vector<std::string>& folders, bool buttons, bool icons, bool toolbar,
                   IconSets* doubled) {
  std::string path = FindArchive(folders, settings.uiTheme);
  if (path.empty() && !table.empty()) {
    settings.uiTheme = table.back().base;
    path = FindArchive(folders, settings.uiTheme);
  }
  if (path.empty()) return;
  ThemeArchive archive;
  if (!archive.Open(path)) return;
  // A missing or oversized theme.cfg reads as empty text: no image is replaced.
  std::string text = DecodeThemeText(archive.Read("theme.cfg", kMaxThemeConfigBytes).value_or(""));
  auto part = [doubled](IconSet IconSets::*set) { return doubled ? &(doubled->*set) : nullptr; };
  if (buttons)
    ReplaceImages(sets.buttonImages, part(&IconSets::buttonImages), kButtonImageNames, archive,
                  text, "Buttons", 16);
  if (icons)
    ReplaceImages(sets.menuIcons, part(&IconSets::menuIcons), kMenuIconNames, archive, text,
                  "Icons", 16);
  if (toolbar)
    ReplaceImages(sets.toolbarIcons, part(&IconSets::toolbarIcons), kMenuIconNames, archive, text,
                  "Icons", ToolbarIconSize(settings.uiSize));
}

std::string ThemeValue(std::string_view text, std::string_view group, std::string_view key) {
  // Built by appending: GCC 12's Release build warns falsely on a literal plus a temporary.
  std::string header = "[";
  header.append(group).append("]");
  std::string keyLine = "\r\n";
  keyLine.append(key);
  size_t a = FindIgnoringCase(text, header);
  if (a == std::string_view::npos) return {};
  size_t end = text.find('[', a + 1);
  if (end == std::string_view::npos) end = text.size();
  size_t b = FindIgnoringCase(text, keyLine, a);
  if (b == std::string_view::npos || b <= a || b >= end) return {};
  size_t c = text.find("\r\n", b + 2);
  std::string line =
      c == std::string_view::npos ? std::string() : std::string(text.substr(b, c - b));
  size_t eq = line.find('=');
  if (eq == std::string::npos) return {};
  std::string value = line.substr(eq + 1);
  size_t second = value.find('=');
  if (second != std::string::npos) value.resize(second);
  TrimChar(value, ' ');
  TrimChar(value, '\t');
  TrimChar(value, '\r');
  TrimChar(value, '\n');
  return value;
}

std::string DecodeThemeText(std::string_view bytes) {
  if (IsValidUtf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char ch : bytes) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 0x80 && c < 0xA0)
      AppendUtf8(out, kWindows1252High[c - 0x80]);
    else
      AppendUtf8(out, c);
  }
  return out;
}

}  // namespace rk
