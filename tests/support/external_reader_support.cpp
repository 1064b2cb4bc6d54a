/*
 * Decodes image files with outside tools, Python's Pillow and ImageMagick, into plain RGBA bytes
 * that tests compare with the program's own pixels. RunCommand runs a shell command and captures
 * its standard output. ParseSizedPixels splits "width height" plus raw bytes into a DecodedImage,
 * setting ok only when the byte count matches. TopDownRgba turns a FreeImage bitmap into the same
 * layout, and MaxByteDifference compares two such buffers.
 */
#include "tests/support/external_reader_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace rk::test {
namespace {

// Standard output of a shell command and whether it exited with 0.
bool RunCommand(const std::string& command, std::string& output) {
  // Output is cleared first, so a failure message holds only this command's output.
  output.clear();
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return false;
  char buffer[65536];
  size_t count = 0;
  while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, count);
  // A pclose status of 0 means the command exited with 0; any other exit makes the read count as
  // failed.
  return pclose(pipe) == 0;
}

// Single quotes make the shell pass a path with spaces as one word. The Pillow script uses only
// double quotes, so it passes through this quoting intact.
std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// Splits "<width> <height>\n<rgba bytes>" into `image`.
void ParseSizedPixels(const std::string& output, DecodedImage& image) {
  const size_t newline = output.find('\n');
  std::istringstream header(output.substr(0, newline));
  // For example, "4 2\n" followed by 32 bytes gives width 4 and height 2, and needs exactly 4 × 2
  // × 4 = 32 pixel bytes.
  if (newline == std::string::npos || !(header >> image.width >> image.height)) {
    image.error = "unreadable output: " + output.substr(0, 200);
    return;
  }
  image.rgba = output.substr(newline + 1);
  if (image.rgba.size() != static_cast<size_t>(image.width) * image.height * 4) {
    image.error = "pixel data of the wrong length";
    return;
  }
  image.ok = true;
}

}  // namespace

DecodedImage ReadWithPillow(const std::string& path) {
  const std::string script =
      "import sys\n"
      "from PIL import Image\n"
      "try:\n"
      "    im = Image.open(sys.argv[1]); im.load(); im = im.convert(\"RGBA\")\n"
      "except Exception as e:\n"
      "    print(\"ERR\", e); sys.exit(1)\n"
      "sys.stdout.buffer.write((\"%d %d\\n\" % im.size).encode() + im.tobytes())\n";
  DecodedImage image;
  std::string output;
  // Standard error is merged into the output, so Python's error text appears in the failure
  // message.
  if (!RunCommand("/usr/bin/python3 -c " + Quoted(script) + " " + Quoted(path) + " 2>&1", output)) {
    image.error = "Pillow: " + output.substr(0, 300);
    return image;
  }
  ParseSizedPixels(output, image);
  return image;
}

DecodedImage ReadWithImageMagick(const std::string& path) {
  DecodedImage image;
  std::string size;
  if (!RunCommand("/usr/bin/identify -format '%w %h' " + Quoted(path) + " 2>&1", size)) {
    image.error = "identify: " + size.substr(0, 300);
    return image;
  }
  std::string pixels;
  if (!RunCommand("/usr/bin/convert " + Quoted(path) + " -depth 8 rgba:- 2>/dev/null", pixels)) {
    image.error = "convert failed";
    return image;
  }
  // The size from identify and the raw bytes from convert are joined into the same
  // header-plus-pixels form. Convert's standard error is discarded, so it cannot mix into the
  // pixel bytes.
  ParseSizedPixels(size + "\n" + pixels, image);
  return image;
}

std::string TopDownRgba(FIBITMAP* image) {
  FIBITMAP* rgba = FreeImage_ConvertTo32Bits(image);
  const unsigned width = FreeImage_GetWidth(rgba);
  const unsigned height = FreeImage_GetHeight(rgba);
  std::string out;
  out.reserve(static_cast<size_t>(width) * height * 4);
  // FreeImage stores rows bottom-up, so y runs from height - 1 down to 0 to produce rows top-down.
  for (unsigned y = height; y-- > 0;) {
    const BYTE* row = FreeImage_GetScanLine(rgba, static_cast<int>(y));
    for (unsigned x = 0; x < width; ++x) {
      const BYTE* pixel = row + x * 4;
      // The FI_RGBA indexes place the channels in R, G, B, A order, matching the external readers.
      out.push_back(static_cast<char>(pixel[FI_RGBA_RED]));
      out.push_back(static_cast<char>(pixel[FI_RGBA_GREEN]));
      out.push_back(static_cast<char>(pixel[FI_RGBA_BLUE]));
      out.push_back(static_cast<char>(pixel[FI_RGBA_ALPHA]));
    }
  }
  FreeImage_Unload(rgba);
  return out;
}

int MaxByteDifference(const std::string& a, const std::string& b) {
  // Buffers of different lengths give -1. Otherwise the result is the largest per-byte gap: bytes
  // 10 and 250, for example, give 240.
  if (a.size() != b.size()) return -1;
  int worst = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    worst = std::max(worst,
                     std::abs(static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i])));
  }
  return worst;
}

}  // namespace rk::test
