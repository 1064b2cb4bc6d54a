#include "engine/fi_image.h"
#include "engine/writers/bmp_layout.h"
#include "engine/writers/image_writers.h"

namespace rk {
namespace {

constexpr unsigned kMaxIconSide = 256;  // the directory stores 256 as 0
constexpr uint32_t kIconDirSize = 6;
constexpr uint32_t kIconDirEntrySize = 16;

bool IsIconDepth(unsigned bpp) {
  return bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32;
}

// The palette index of pixel `x` of a row of `bpp` (1, 4 or 8) bits per pixel.
unsigned PaletteIndex(const BYTE* row, unsigned x, unsigned bpp) {
  const unsigned bit = x * bpp;
  const unsigned shift = 8 - bpp - bit % 8;
  return (row[bit / 8] >> shift) & ((1u << bpp) - 1);
}

// The AND mask, bottom-up like the pixels: bit set = transparent. 32-bit images mark pixels of
// alpha 0; colour-mapped images the pixels whose palette entry has alpha 0 in the image's
// transparency table; other depths are fully opaque.
void PutAndMask(ByteBuffer& out, FIBITMAP* image) {
  const unsigned width = FreeImage_GetWidth(image);
  const unsigned height = FreeImage_GetHeight(image);
  const unsigned bpp = FreeImage_GetBPP(image);
  const uint32_t rowBytes = BmpRowBytes(width, 1);
  const unsigned tableSize = bpp <= 8 ? FreeImage_GetTransparencyCount(image) : 0;
  const BYTE* table = tableSize > 0 ? FreeImage_GetTransparencyTable(image) : nullptr;
  const bool hasAlpha = bpp == 32 || table != nullptr;
  for (unsigned y = 0; y < height; ++y) {
    const size_t start = out.size();
    out.resize(start + rowBytes, 0);
    if (!hasAlpha) continue;
    const BYTE* row = FreeImage_GetScanLine(image, static_cast<int>(y));
    for (unsigned x = 0; x < width; ++x) {
      bool transparent = false;
      if (bpp == 32) {
        transparent = row[x * 4 + FI_RGBA_ALPHA] == 0;
      } else {
        const unsigned index = PaletteIndex(row, x, bpp);
        transparent = index < tableSize && table[index] == 0;
      }
      if (transparent) out[start + x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
    }
  }
}

}  // namespace

bool WriteIco(FIBITMAP* image, const std::string& path, std::string& error) {
  if (!image || FreeImage_GetImageType(image) != FIT_BITMAP ||
      !IsIconDepth(FreeImage_GetBPP(image))) {
    error = "icons take 1, 4, 8, 16, 24 or 32 bits";
    return false;
  }
  const unsigned width = FreeImage_GetWidth(image);
  const unsigned height = FreeImage_GetHeight(image);
  if (width == 0 || height == 0 || width > kMaxIconSide || height > kMaxIconSide) {
    error = "icons are 1 to 256 pixels wide and high";
    return false;
  }
  // Uncompressed 16-bit DIBs are 5-5-5.
  FiImage converted;
  if (FreeImage_GetBPP(image) == 16 && FreeImage_GetGreenMask(image) != FI16_555_GREEN_MASK) {
    converted.reset(FreeImage_ConvertTo16Bits555(image));
    if (!converted) {
      error = "cannot convert to 5-5-5";
      return false;
    }
    image = converted.get();
  }
  const unsigned bpp = FreeImage_GetBPP(image);
  const unsigned paletteEntries = bpp <= 8 ? 1u << bpp : 0;

  ByteBuffer dib;
  const uint32_t xorBytes = BmpRowBytes(width, bpp) * height;
  const uint32_t andBytes = BmpRowBytes(width, 1) * height;
  InfoHeader header;
  header.width = static_cast<int32_t>(width);
  header.height = static_cast<int32_t>(height * 2);  // XOR pixels and AND mask together
  header.bitCount = static_cast<uint16_t>(bpp);
  header.sizeImage = xorBytes + andBytes;
  PutInfoHeader(dib, header);
  PutPalette(dib, image, paletteEntries);
  PutUncompressedRows(dib, image);
  PutAndMask(dib, image);

  ByteBuffer out;
  out.reserve(kIconDirSize + kIconDirEntrySize + dib.size());
  PutU16(out, 0);  // reserved
  PutU16(out, 1);  // type: icon
  PutU16(out, 1);  // one image
  out.push_back(static_cast<uint8_t>(width % kMaxIconSide));
  out.push_back(static_cast<uint8_t>(height % kMaxIconSide));
  out.push_back(static_cast<uint8_t>(paletteEntries % 256));  // 0 for 8 bits and up
  out.push_back(0);                                           // reserved
  PutU16(out, 1);                                             // planes
  PutU16(out, bpp);
  PutU32(out, static_cast<uint32_t>(dib.size()));
  PutU32(out, kIconDirSize + kIconDirEntrySize);
  out.insert(out.end(), dib.begin(), dib.end());
  return WriteBytes(path, out, error);
}

}  // namespace rk
