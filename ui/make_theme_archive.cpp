// Builds our default icon theme archive from the built-in artwork: every icon rendered at each
// toolbar size as a stem, the buttons at their own sizes and at twice them ("@2x").
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "base/text_case.h"
#include "ui/icon_themes.h"
#include "ui/theme_archive.h"

namespace {

std::string PngBytes(const QImage& image) {
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return data.toStdString();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "Usage: make_theme_archive OUTPUT.zip\n");
    return 2;
  }
  std::vector<std::pair<std::string, std::string>> files;
  std::string cfg = "[Theme]\r\nName=Hand-drawn\r\n[Buttons]\r\n";
  for (std::string_view name : rk::kButtonImageNames) {
    int size = name == "Convert" ? 64 : 48;
    std::string entry = "button_" + rk::ToLower(name) + ".png";
    cfg += std::string(name) + "=" + entry + "\r\n";
    files.emplace_back(entry, PngBytes(rk::RenderBuiltInIcon(name, size)));
    // The same picture for screens that double every pixel.
    std::string doubled = "button_" + rk::ToLower(name) + "@2x.png";
    files.emplace_back(doubled, PngBytes(rk::RenderBuiltInIcon(name, 2 * size)));
  }
  cfg += "[Icons]\r\n";
  for (std::string_view name : rk::kMenuIconNames) {
    std::string stem = rk::ToLower(name);
    cfg += std::string(name) + "=" + stem + "\r\n";
    for (int uiSize = 0; uiSize <= 4; ++uiSize) {
      int size = rk::ToolbarIconSize(uiSize);
      files.emplace_back(stem + "_" + std::to_string(size) + ".png",
                         PngBytes(rk::RenderBuiltInIcon(name, size)));
    }
  }
  files.insert(files.begin(), {"theme.cfg", cfg});
  std::string error;
  if (!rk::WriteZipArchive(argv[1], files, error)) {
    std::fprintf(stderr, "Error: %s\n", error.c_str());
    return 2;
  }
  return 0;
}
