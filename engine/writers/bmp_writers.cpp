/*
 * Writes 8-bit palette images as BMP files built whole in memory: the pixel data is encoded first
 * (RLE8 or plain rows), since its size fills the file header and info header, then headers,
 * palette and pixels are appended in order and handed to WriteBytes. The two entry points differ
 * only in how many palette entries they write and in whether RLE is chosen by the settings or
 * always used.
 */
#include <algorithm>

#include "engine/writers/bmp_layout.h"
#include "engine/writers/image_writers.h"
#include "settings/app_settings.h"

namespace rk {
namespace {

// Both writers refuse anything failing this test, so the builders below may assume a palette and
// non-zero sides.
bool IsPaletteImage8(FIBITMAP* image) {
  return image && FreeImage_GetImageType(image) == FIT_BITMAP && FreeImage_GetBPP(image) == 8 &&
         FreeImage_GetPalette(image) != nullptr && FreeImage_GetWidth(image) > 0 &&
         FreeImage_GetHeight(image) > 0;
}

// 1 + the highest palette index any pixel uses.
unsigned UsedPaletteEntries(FIBITMAP* image) {
  const unsigned width = FreeImage_GetWidth(image);
  const unsigned height = FreeImage_GetHeight(image);
  // Starting at 0 means an image whose pixels all use index 0 still gets one entry.
  unsigned highest = 0;
  for (unsigned y = 0; y < height; ++y) {
    const BYTE* row = FreeImage_GetScanLine(image, static_cast<int>(y));
    for (unsigned x = 0; x < width; ++x) highest = std::max<unsigned>(highest, row[x]);
  }
  // Pixels using indices 0, 3 and 7 give 8 entries; indices past the image's own palette are
  // written black by PutPalette.
  return highest + 1;
}

// An 8-bit BMP of `image` with the first `paletteEntries` palette entries, RLE8-encoded when
// `rle` is set.
ByteBuffer BuildBmp8(FIBITMAP* image, unsigned paletteEntries, bool rle) {
  ByteBuffer pixels;
  if (rle) {
    pixels = EncodeRle8(image);
  } else {
    PutUncompressedRows(pixels, image);
  }
  // Palette entries take 4 bytes each: with 256 entries the pixels start at 14 + 40 + 1024 = 1078.
  const uint32_t pixelOffset = kBmpFileHeaderSize + kBmpInfoHeaderSize + 4 * paletteEntries;
  const auto pixelBytes = static_cast<uint32_t>(pixels.size());

  ByteBuffer out;
  out.reserve(pixelOffset + pixels.size());
  out.push_back('B');
  out.push_back('M');
  PutU32(out, pixelOffset + pixelBytes);  // file size
  PutU32(out, 0);                         // reserved
  PutU32(out, pixelOffset);

  InfoHeader header;
  header.width = static_cast<int32_t>(FreeImage_GetWidth(image));
  header.height = static_cast<int32_t>(FreeImage_GetHeight(image));
  header.bitCount = 8;
  header.compression = rle ? kBiRle8 : kBiRgb;
  header.sizeImage = pixelBytes;
  header.xPelsPerMeter = FreeImage_GetDotsPerMeterX(image);
  header.yPelsPerMeter = FreeImage_GetDotsPerMeterY(image);
  header.clrUsed = paletteEntries;
  header.clrImportant = paletteEntries;
  PutInfoHeader(out, header);
  PutPalette(out, image, paletteEntries);
  out.insert(out.end(), pixels.begin(), pixels.end());
  return out;
}

}  // namespace

bool WriteExactColorTableBmp(FIBITMAP* image, const std::string& path, std::string& error) {
  if (!IsPaletteImage8(image)) {
    error = "not an 8-bit palette image";
    return false;
  }
  // Only 1 announces RLE8; any other stored value writes plain pixels under BI_RGB.
  const bool rle = gSettings.output.bmpCompression == 1;
  return WriteBytes(path, BuildBmp8(image, UsedPaletteEntries(image), rle), error);
}

bool WriteRle8Bmp(FIBITMAP* image, const std::string& path, std::string& error) {
  if (!IsPaletteImage8(image)) {
    error = "not an 8-bit palette image";
    return false;
  }
  // The palette count is FreeImage's, so unused entries past the highest index used are kept.
  return WriteBytes(path, BuildBmp8(image, FreeImage_GetColorsUsed(image), true), error);
}

}  // namespace rk
