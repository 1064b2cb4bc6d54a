#pragma once

#include <FreeImage.h>

#include <cstdint>
#include <string>
#include <vector>

namespace rk {

// Little-endian building blocks of BMP and ICO files, shared by our own writers.

using ByteBuffer = std::vector<uint8_t>;

inline constexpr uint32_t kBmpFileHeaderSize = 14;
inline constexpr uint32_t kBmpInfoHeaderSize = 40;
inline constexpr uint32_t kBiRgb = 0;
inline constexpr uint32_t kBiRle8 = 1;

void PutU16(ByteBuffer& out, uint32_t value);
void PutU32(ByteBuffer& out, uint32_t value);

struct InfoHeader {
  int32_t width = 0;
  int32_t height = 0;  // positive: rows are stored bottom-up
  uint16_t bitCount = 0;
  uint32_t compression = kBiRgb;
  uint32_t sizeImage = 0;
  uint32_t xPelsPerMeter = 0;
  uint32_t yPelsPerMeter = 0;
  uint32_t clrUsed = 0;
  uint32_t clrImportant = 0;
};

// The 40-byte BITMAPINFOHEADER.
void PutInfoHeader(ByteBuffer& out, const InfoHeader& header);

// The first `count` palette entries of `image` (blue, green, red, 0); entries the image does not
// have are written black.
void PutPalette(ByteBuffer& out, FIBITMAP* image, unsigned count);

// Bytes of one stored row at `bpp` bits, padded to a multiple of 4.
uint32_t BmpRowBytes(unsigned width, unsigned bpp);

// Every row of `image` bottom-up, each padded to 4 bytes with zeros; unused bits of the last
// byte of a row are cleared.
void PutUncompressedRows(ByteBuffer& out, FIBITMAP* image);

// The 8-bit image's pixels as RLE8: encoded and absolute runs (absolute runs padded to an even
// length with a zero), an end-of-line after every row but the last and an end-of-bitmap at the
// end.
ByteBuffer EncodeRle8(FIBITMAP* image);

// Writes `bytes` to `path`, emptying any existing file first. False with a reason that names the
// system's error when the file cannot be created or any byte cannot be written.
bool WriteBytes(const std::string& path, const ByteBuffer& bytes, std::string& error);

}  // namespace rk
