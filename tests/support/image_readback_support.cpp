/*
 * Reads back files the program wrote, and turns FreeImage bitmaps into 8-bit RGBA that can be
 * compared. ReadOutput chooses a reader by extension. JPEG-XR goes through JxrDecApp, non-square
 * icons through Pillow, and dds and pfm through ImageMagick, each writing a fixed-name file into
 * `scratch`. That file, or the original, is then loaded with FreeImage. The stored bit depth comes
 * from the file's own header for jxr, ico and pfm, and from FreeImage's bits per pixel when that
 * gives 0. ToRgba8 flattens any bitmap to top-down RGBA, which MaxDifference and MeanDifference
 * compare through ForEachDifference. External tools run through std::system with their output
 * discarded, so only their exit status reaches the caller.
 */
#include "tests/support/image_readback_support.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace rk::test {
namespace {

// Clamps to 0..1, then rounds: 0.5 gives lround(127.5) = 128. Writing the test as !(value > 0)
// also sends NaN to 0, since every comparison with NaN is false.
uint8_t FromFloat(float value) {
  if (!(value > 0.0f)) return 0;
  if (value >= 1.0f) return 255;
  return static_cast<uint8_t>(std::lround(value * 255.0f));
}

// Keeps only the high byte, truncating: 0xFFFF gives 255 and 0x80FF gives 128.
uint8_t FromWord(WORD value) { return static_cast<uint8_t>(value >> 8); }

// Single quotes make the shell take a path with spaces as one word.
std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// Output and errors are discarded; true only when the shell reports exit status 0.
bool Run(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Little-endian 16-bit read; the caller must make sure `at + 1` is inside `bytes`. The bytes 0x01
// 0xBC read as 0xBC01.
uint16_t Word(const std::string& bytes, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1])
                                                                     << 8);
}

// Two little-endian words, the low word first.
uint32_t Dword(const std::string& bytes, size_t at) {
  return static_cast<uint32_t>(Word(bytes, at)) | static_cast<uint32_t>(Word(bytes, at + 2)) << 16;
}

// A missing file reads as an empty string, which the callers' size checks then reject.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Returns null when neither the signature nor the extension names a format, or when loading fails;
// the caller owns the bitmap.
FIBITMAP* LoadWithFreeImage(const std::string& path) {
  FREE_IMAGE_FORMAT format = FreeImage_GetFileType(path.c_str(), 0);
  // Some formats (wbmp) carry no signature; fall back to the extension.
  if (format == FIF_UNKNOWN) format = FreeImage_GetFIFFromFilename(path.c_str());
  if (format == FIF_UNKNOWN) return nullptr;
  return FreeImage_Load(format, path.c_str(), 0);
}

// The first icon's bit count and size from its directory entry and DIB header.
struct IconFacts {
  unsigned width = 0;
  unsigned height = 0;
  unsigned depth = 0;
};

// The 22 bytes are the 6-byte icon header plus the first 16-byte directory entry. That header must
// hold reserved 0, type 1 and a count of at least 1. On failure `problem` is set and `facts` is
// left as it was.
bool ReadIconFacts(const std::string& path, IconFacts& facts, std::string& problem) {
  const std::string bytes = Slurp(path);
  if (bytes.size() < 22 || Word(bytes, 0) != 0 || Word(bytes, 2) != 1 || Word(bytes, 4) < 1) {
    problem = "not an icon file";
    return false;
  }
  // The first entry's last dword is the offset of its image data.
  const uint32_t offset = Dword(bytes, 18);
  // A DIB starts with its header size, 40 for a BITMAPINFOHEADER, so an image stored in any other
  // form fails here.
  if (offset + 40 > bytes.size() || Dword(bytes, offset) != 40) {
    problem = "icon image is not a DIB";
    return false;
  }
  // A size byte of 0 stands for 256.
  facts.width = static_cast<uint8_t>(bytes[6]) == 0 ? 256u : static_cast<uint8_t>(bytes[6]);
  facts.height = static_cast<uint8_t>(bytes[7]) == 0 ? 256u : static_cast<uint8_t>(bytes[7]);
  // The bit count sits 14 bytes into the DIB header.
  facts.depth = Word(bytes, offset + 14);
  return true;
}

// Bits per pixel of a JPEG-XR file from the pixel-format GUID in its first directory.
unsigned JxrDepth(const std::string& path) {
  // Only little-endian files with this signature are read; the dword at offset 4 is the offset of
  // the first directory.
  const std::string bytes = Slurp(path);
  if (bytes.size() < 8 || bytes.compare(0, 4, "II\xBC\x01") != 0) return 0;
  const uint32_t directory = Dword(bytes, 4);
  if (directory + 2 > bytes.size()) return 0;
  // Each entry is 12 bytes: tag, type, count, then a value or offset in its last 4 bytes.
  const unsigned entries = Word(bytes, directory);
  for (unsigned i = 0; i < entries; ++i) {
    // Computed in size_t, so a large entry count cannot wrap the offset.
    const size_t at = directory + 2 + size_t{i} * 12;
    if (at + 12 > bytes.size()) return 0;
    // Entries with other tags are skipped; a directory without the pixel-format tag ends in the
    // final return 0.
    if (Word(bytes, at) != 0xBC01) continue;
    // The entry's last 4 bytes give the offset of the 16-byte GUID.
    const uint32_t guid = Dword(bytes, at + 8);
    if (guid + 16 > bytes.size()) return 0;
    const std::string id = bytes.substr(guid, 16);
    // 96-bit float RGB has a GUID of its own; the others share 15 bytes and differ in the last.
    if (id == std::string("\x8f\xd7\xfe\xe3\xdb\xe8\xcf\x4a\x84\xc1\xe9\x7f\x61\x36\xb3\x27", 16)) {
      return 96;
    }
    if (id.compare(
            0, 15,
            std::string("\x24\xc3\xdd\x6f\x03\x4e\xfe\x4b\xb1\x85\x3d\x77\x76\x8d\xc9", 15)) != 0) {
      // An unknown GUID gives depth 0, which ReadOutput replaces with FreeImage's bits per pixel.
      return 0;
    }
    // clang-format off
    struct Row { uint8_t last; unsigned depth; };
    constexpr Row kFormats[] = {
        {0x05, 1},  {0x08, 8},  {0x09, 16}, {0x0a, 16}, {0x0b, 16}, {0x0c, 24}, {0x0d, 24},
        {0x0e, 32}, {0x0f, 32}, {0x10, 32}, {0x12, 48}, {0x15, 48}, {0x16, 64}, {0x18, 96},
        {0x1b, 128},
    };
    // clang-format on
    for (const Row& row : kFormats) {
      // For example, a GUID ending in 0x0c gives 24; a last byte not in the table gives 0.
      if (static_cast<uint8_t>(id[15]) == row.last) return row.depth;
    }
    return 0;
  }
  return 0;
}

// Decodes with ImageMagick into an 8-bit RGBA PNG, rows in display order.
bool DecodeWithImageMagick(const std::string& path, const std::string& png, std::string& problem) {
  // Removed first, so that any file found at `png` afterwards was written by this run of convert.
  std::remove(png.c_str());
  // -auto-orient applies the file's orientation, and the PNG32: prefix makes the output 8-bit
  // RGBA.
  if (!Run("convert " + Quoted(path) + " -auto-orient " + Quoted("PNG32:" + png))) {
    problem = "ImageMagick could not read " + path;
    return false;
  }
  return true;
}

}  // namespace

// Only palette entries 0..11 are set, and only they are used. A pixel's index is (x / 3 + y) % 12,
// so bands are 3 pixels wide and move one step per scan line: x = 7, y = 2 gives 4. The caller
// owns the bitmap.
FIBITMAP* MakeColourMappedImage(unsigned width, unsigned height) {
  FIBITMAP* image = FreeImage_Allocate(static_cast<int>(width), static_cast<int>(height), 8);
  RGBQUAD* palette = FreeImage_GetPalette(image);
  for (unsigned i = 0; i < 12; ++i) {
    // Entry 3, for instance, gets red (3 * 97) % 256 = 35 and green 255 - 60 = 195.
    palette[i].rgbRed = static_cast<BYTE>((i * 97) % 256);
    palette[i].rgbGreen = static_cast<BYTE>(255 - i * 20);
    palette[i].rgbBlue = static_cast<BYTE>((i * 53 + 40) % 256);
  }
  for (unsigned y = 0; y < height; ++y) {
    BYTE* row = FreeImage_GetScanLine(image, static_cast<int>(y));
    for (unsigned x = 0; x < width; ++x) row[x] = static_cast<BYTE>((x / 3 + y) % 12);
  }
  return image;
}

// FIT_BITMAP images of any depth (palette, 16, 24, 32) are read through one 32-bit converted copy;
// the other types are read in place.
Rgba8 ToRgba8(FIBITMAP* image) {
  Rgba8 out;
  out.width = FreeImage_GetWidth(image);
  out.height = FreeImage_GetHeight(image);
  out.pixels.resize(size_t{out.width} * out.height * 4);
  const FREE_IMAGE_TYPE type = FreeImage_GetImageType(image);
  FIBITMAP* standard = type == FIT_BITMAP ? FreeImage_ConvertTo32Bits(image) : nullptr;
  for (unsigned y = 0; y < out.height; ++y) {
    // FreeImage's first scan line is the bottom row.
    const int line = static_cast<int>(out.height - 1 - y);
    uint8_t* dst = out.pixels.data() + size_t{y} * out.width * 4;
    for (unsigned x = 0; x < out.width; ++x, dst += 4) {
      switch (type) {
        case FIT_BITMAP: {
          const BYTE* p = FreeImage_GetScanLine(standard, line) + x * 4;
          dst[0] = p[FI_RGBA_RED];
          dst[1] = p[FI_RGBA_GREEN];
          dst[2] = p[FI_RGBA_BLUE];
          dst[3] = p[FI_RGBA_ALPHA];
          break;
        }
        case FIT_RGB16: {
          const FIRGB16* p =
              reinterpret_cast<const FIRGB16*>(FreeImage_GetScanLine(image, line)) + x;
          // 16-bit channels keep their high byte, through FromWord.
          dst[0] = FromWord(p->red), dst[1] = FromWord(p->green), dst[2] = FromWord(p->blue);
          dst[3] = 255;
          break;
        }
        case FIT_RGBA16: {
          const FIRGBA16* p =
              reinterpret_cast<const FIRGBA16*>(FreeImage_GetScanLine(image, line)) + x;
          dst[0] = FromWord(p->red), dst[1] = FromWord(p->green), dst[2] = FromWord(p->blue);
          dst[3] = FromWord(p->alpha);
          break;
        }
        case FIT_UINT16: {
          const WORD* p = reinterpret_cast<const WORD*>(FreeImage_GetScanLine(image, line)) + x;
          // Grey is copied into all three colour channels, opaque.
          dst[0] = dst[1] = dst[2] = FromWord(*p);
          dst[3] = 255;
          break;
        }
        case FIT_RGBF: {
          const FIRGBF* p = reinterpret_cast<const FIRGBF*>(FreeImage_GetScanLine(image, line)) + x;
          dst[0] = FromFloat(p->red), dst[1] = FromFloat(p->green), dst[2] = FromFloat(p->blue);
          dst[3] = 255;
          break;
        }
        case FIT_RGBAF: {
          const FIRGBAF* p =
              reinterpret_cast<const FIRGBAF*>(FreeImage_GetScanLine(image, line)) + x;
          dst[0] = FromFloat(p->red), dst[1] = FromFloat(p->green), dst[2] = FromFloat(p->blue);
          dst[3] = FromFloat(p->alpha);
          break;
        }
        case FIT_FLOAT: {
          const float* p = reinterpret_cast<const float*>(FreeImage_GetScanLine(image, line)) + x;
          dst[0] = dst[1] = dst[2] = FromFloat(*p);
          dst[3] = 255;
          break;
        }
        default:
          // Any other image type leaves its pixels at 0, alpha included.
          std::memset(dst, 0, 4);
          break;
      }
    }
  }
  if (standard) FreeImage_Unload(standard);
  return out;
}

namespace {

// Calls `visit(difference)` for every channel that counts: the colour of a pixel that is fully
// transparent in both images is invisible and may be anything.
template <typename Visit>
void ForEachDifference(const Rgba8& a, const Rgba8& b, Visit visit) {
  // Assumes both buffers have the same length; the callers check width and height before calling.
  for (size_t i = 0; i < a.pixels.size(); i += 4) {
    const bool bothClear = a.pixels[i + 3] == 0 && b.pixels[i + 3] == 0;
    // Starting at channel 3 still visits the alpha, 0 in both, so such a pixel adds one 0 to
    // MeanDifference's count.
    for (size_t c = bothClear ? 3 : 0; c < 4; ++c) {
      visit(std::abs(int{a.pixels[i + c]} - int{b.pixels[i + c]}));
    }
  }
}

}  // namespace

// Identical or empty images give 0.
int MaxDifference(const Rgba8& a, const Rgba8& b) {
  if (a.width != b.width || a.height != b.height) return -1;
  int worst = 0;
  ForEachDifference(a, b, [&](int d) { worst = std::max(worst, d); });
  return worst;
}

// One pixel off by 4 in red only gives 4 / 4 = 1.0. An empty image gives 0 rather than dividing by
// zero.
double MeanDifference(const Rgba8& a, const Rgba8& b) {
  if (a.width != b.width || a.height != b.height) return -1;
  double sum = 0;
  size_t count = 0;
  ForEachDifference(a, b, [&](int d) { sum += d, ++count; });
  return count ? sum / static_cast<double>(count) : 0;
}

// On failure `problem` is set and `image` stays null. `scratch` is joined directly to file names,
// so it needs a trailing separator, as TempFolder::folder gives. Each route reuses one fixed file
// name, so repeated calls overwrite it.
ReadBack ReadOutput(const std::string& path, const std::string& extension,
                    const std::string& scratch) {
  ReadBack result;
  std::string readable = path;
  if (extension == "jxr") {
    // FreeImage cannot read JPEG-XR here; jxrlib's own decoder turns it into a TIFF, or for
    // 16-bit colour into a BMP (its TIFF of 5-6-5 pixels is unreadable and its conversion to
    // 24-bit RGB garbles them).
    result.depth = JxrDepth(path);
    // A 16-bit colour file goes to BMP; every other depth, 0 included, goes to TIFF.
    readable = scratch + (result.depth == 16 ? "readback-jxr.bmp" : "readback-jxr.tif");
    std::remove(readable.c_str());
    if (!Run("JxrDecApp -i " + Quoted(path) + " -o " + Quoted(readable))) {
      result.problem = "JxrDecApp could not decode " + path;
      return result;
    }
  } else if (extension == "ico") {
    IconFacts facts;
    if (!ReadIconFacts(path, facts, result.problem)) return result;
    result.depth = facts.depth;
    // Square icons are loaded by FreeImage directly. Non-square ones go through Pillow into an
    // RGBA PNG, and the depth still comes from the icon's header.
    if (facts.width != facts.height) {
      readable = scratch + "readback-ico.png";
      std::remove(readable.c_str());
      const std::string script =
          "import sys; from PIL import Image; "
          "Image.open(sys.argv[1]).convert(\"RGBA\").save(sys.argv[2])";
      if (!Run("/usr/bin/python3 -c " + Quoted(script) + " " + Quoted(path) + " " +
               Quoted(readable))) {
        result.problem = "Pillow could not read " + path;
        return result;
      }
    }
  } else if (extension == "dds" || extension == "pfm") {
    // FreeImage's DDS reader drops the last partial 4 x 4 blocks and garbles alpha, and its PFM
    // reader takes the rows in the wrong order; ImageMagick reads both as written.
    const std::string header = Slurp(path).substr(0, 2);
    // "PF" is three 32-bit channels, hence 96, and "Pf" is one, hence 32. A dds, an unknown header
    // or a file shorter than 2 bytes gives 0.
    result.depth = extension == "dds" ? 0 : header == "PF" ? 96 : header == "Pf" ? 32 : 0;
    readable = scratch + "readback-" + extension + ".png";
    if (!DecodeWithImageMagick(path, readable, result.problem)) return result;
    // Returns straight after loading, so the depth is not replaced by the intermediate PNG's 32
    // bits.
    result.image.reset(LoadWithFreeImage(readable));
    if (!result.image) result.problem = "cannot read back " + readable;
    return result;
  }
  result.image.reset(LoadWithFreeImage(readable));
  if (!result.image) {
    result.problem = "cannot read back " + readable;
    return result;
  }
  // Used for every other extension, and for jxr or ico files whose header gave no depth.
  if (result.depth == 0) result.depth = FreeImage_GetBPP(result.image.get());
  return result;
}

}  // namespace rk::test
