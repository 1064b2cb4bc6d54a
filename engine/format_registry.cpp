#include "engine/format_registry.h"

#include <FreeImage.h>

#include <algorithm>
#include <cctype>
#include <sstream>

namespace rk {
namespace {

// clang-format off
constexpr OutputFormat kOutputFormats[] = {
    // ext     save id      description                    depths
    {"bmp",  FIF_BMP,     "Windows or OS/2 Bitmap",      "1,4,8,16,24,32"},
    {"dds",  kIlDds,      "DirectDraw Surface",          "32"},
    {"exr",  FIF_EXR,     "ILM OpenEXR",                 "96"},
    {"gif",  FIF_GIF,     "Graphics Interchange Format", "8"},
    {"hdr",  FIF_HDR,     "High Dynamic Range Image",    "96"},
    {"ico",  FIF_ICO,     "Windows Icon",                "1,4,8,16,24,32"},
    {"j2k",  FIF_J2K,     "JPEG-2000 Codestream",        "8,24,32,48"},
    {"jng",  FIF_JNG,     "JPEG Network Graphics",       "24,32"},
    {"jp2",  FIF_JP2,     "JPEG-2000 File Format",       "8,24,32,48"},
    {"jpg",  FIF_JPEG,    "JPEG File Format",            "8,24"},
    {"jxr",  FIF_JXR,     "JPEG XR Image Format",        "1,8,16,24,32,48,96"},
    {"pbm",  FIF_PBM,     "Portable Bitmap",             "1"},
    {"pcx",  kIlPcx,      "ZSoft Paintbrush",            "24"},
    {"pfm",  FIF_PFM,     "Portable Floatmap",           "96"},
    {"pgm",  FIF_PGM,     "Portable Greymap",            "8"},
    {"png",  FIF_PNG,     "Portable Network Graphics",   "1,4,8,24,32,48"},
    {"ppm",  FIF_PPM,     "Portable Pixelmap",           "24,48"},
    {"psd",  kIlPsd,      "Adobe Photoshop",             "32"},
    {"tga",  FIF_TARGA,   "Truevision Targa",            "8,16,24,32"},
    {"tiff", FIF_TIFF,    "Tagged Image File Format",    "1,4,8,24,32,48,96"},
    {"wbmp", FIF_WBMP,    "Wireless Bitmap",             "1"},
    {"webp", FIF_WEBP,    "Google WebP Image Format",    "24,32"},
    {"xpm",  FIF_XPM,     "X11 Pixmap Format",           "24"},
};

constexpr InputFormat kInputFormats[] = {
    // ext      family  description
    {"tga",   "tga",  "Truevision Targa"},
    {"targa", "tga",  "Truevision Targa"},
};
// clang-format on

std::vector<std::string> gAcceptedInputExtensions;

const InputFormat* FindInputFormat(std::string_view extension) {
  for (const InputFormat& row : kInputFormats) {
    if (extension == row.extension) return &row;
  }
  return nullptr;
}

}  // namespace

const std::vector<std::string>& InputFormats() {
  static const std::vector<std::string> formats{"tga"};
  return formats;
}

const std::vector<std::string>& OutputFormats() {
  static const std::vector<std::string> formats = [] {
    std::vector<std::string> list;
    for (const OutputFormat& row : kOutputFormats) list.emplace_back(row.extension);
    return list;
  }();
  return formats;
}

const OutputFormat* FindOutputFormat(std::string_view extension) {
  for (const OutputFormat& row : kOutputFormats) {
    if (extension == row.extension) return &row;
  }
  return nullptr;
}

bool IsOutputFormat(std::string_view extension) { return FindOutputFormat(extension) != nullptr; }

int32_t SaveIdentifier(std::string_view extension) {
  const OutputFormat* row = FindOutputFormat(extension);
  return row ? row->saveId : -1;
}

std::string OutputDescription(std::string_view extension) {
  const OutputFormat* row = FindOutputFormat(extension);
  return row ? row->description : "";
}

std::string DepthList(std::string_view extension) {
  const OutputFormat* row = FindOutputFormat(extension);
  return row ? row->depths : "";
}

std::vector<int32_t> DepthValues(std::string_view extension) {
  std::vector<int32_t> values;
  std::istringstream in(DepthList(extension));
  std::string item;
  while (std::getline(in, item, ',')) values.push_back(std::stoi(item));
  return values;
}

std::string OutputFormatLabel(std::string_view extension) {
  std::string label(extension);
  std::transform(label.begin(), label.end(), label.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return label + " (" + OutputDescription(extension) + ")";
}

void BuildAcceptedInputExtensions() {
  gAcceptedInputExtensions.clear();
  for (const std::string& family : InputFormats()) {
    for (const InputFormat& row : kInputFormats) {
      if (family == row.family) gAcceptedInputExtensions.emplace_back(row.extension);
    }
  }
}

const std::vector<std::string>& AcceptedInputExtensions() {
  if (gAcceptedInputExtensions.empty()) BuildAcceptedInputExtensions();
  return gAcceptedInputExtensions;
}

bool IsAcceptedInputExtension(std::string_view extension) {
  const auto& accepted = AcceptedInputExtensions();
  return std::find(accepted.begin(), accepted.end(), extension) != accepted.end();
}

std::string InputDescription(std::string_view extension) {
  const InputFormat* row = FindInputFormat(extension);
  return row ? row->description : "";
}

}  // namespace rk
