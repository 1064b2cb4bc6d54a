#include "engine/writers/bmp_layout.h"

#include <algorithm>

#include "base/checked_file.h"

namespace rk {

void PutU16(ByteBuffer& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value & 0xFF));
  out.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

void PutU32(ByteBuffer& out, uint32_t value) {
  PutU16(out, value & 0xFFFF);
  PutU16(out, value >> 16);
}

void PutInfoHeader(ByteBuffer& out, const InfoHeader& header) {
  PutU32(out, kBmpInfoHeaderSize);
  PutU32(out, static_cast<uint32_t>(header.width));
  PutU32(out, static_cast<uint32_t>(header.height));
  PutU16(out, 1);  // planes
  PutU16(out, header.bitCount);
  PutU32(out, header.compression);
  PutU32(out, header.sizeImage);
  PutU32(out, header.xPelsPerMeter);
  PutU32(out, header.yPelsPerMeter);
  PutU32(out, header.clrUsed);
  PutU32(out, header.clrImportant);
}

void PutPalette(ByteBuffer& out, FIBITMAP* image, unsigned count) {
  const RGBQUAD* palette = FreeImage_GetPalette(image);
  const unsigned available = palette ? FreeImage_GetColorsUsed(image) : 0;
  for (unsigned i = 0; i < count; ++i) {
    const RGBQUAD colour = i < available ? palette[i] : RGBQUAD{0, 0, 0, 0};
    out.push_back(colour.rgbBlue);
    out.push_back(colour.rgbGreen);
    out.push_back(colour.rgbRed);
    out.push_back(0);
  }
}

uint32_t BmpRowBytes(unsigned width, unsigned bpp) { return ((width * bpp + 31) / 32) * 4; }

void PutUncompressedRows(ByteBuffer& out, FIBITMAP* image) {
  const unsigned width = FreeImage_GetWidth(image);
  const unsigned height = FreeImage_GetHeight(image);
  const unsigned bpp = FreeImage_GetBPP(image);
  const unsigned usedBits = width * bpp;
  const unsigned usedBytes = (usedBits + 7) / 8;
  const uint32_t rowBytes = BmpRowBytes(width, bpp);
  // Bits of the last used byte that hold no pixel (1- and 4-bit rows).
  const unsigned spareBits = usedBytes * 8 - usedBits;
  const auto lastByteMask = static_cast<uint8_t>(0xFF << spareBits);
  out.reserve(out.size() + static_cast<size_t>(rowBytes) * height);
  // FreeImage's scan line 0 is the bottom row, which is where a BMP starts.
  for (unsigned y = 0; y < height; ++y) {
    const BYTE* row = FreeImage_GetScanLine(image, static_cast<int>(y));
    const size_t start = out.size();
    out.insert(out.end(), row, row + usedBytes);
    out[start + usedBytes - 1] &= lastByteMask;
    out.resize(start + rowBytes, 0);
  }
}

namespace {

constexpr unsigned kMaxRun = 255;

// Number of bytes equal to row[x] from x on, at most kMaxRun.
unsigned RunAt(const BYTE* row, unsigned x, unsigned width) {
  unsigned run = 1;
  while (x + run < width && run < kMaxRun && row[x + run] == row[x]) ++run;
  return run;
}

void PutEncodedRun(ByteBuffer& out, unsigned count, BYTE value) {
  out.push_back(static_cast<uint8_t>(count));
  out.push_back(value);
}

void EncodeRow(ByteBuffer& out, const BYTE* row, unsigned width) {
  unsigned x = 0;
  while (x < width) {
    const unsigned run = RunAt(row, x, width);
    if (run >= 3) {
      PutEncodedRun(out, run, row[x]);
      x += run;
      continue;
    }
    // Collect bytes that are not worth a run, up to the next run of three or more.
    unsigned end = x;
    while (end < width && end - x < kMaxRun) {
      const unsigned next = RunAt(row, end, width);
      if (next >= 3) break;
      end += std::min(next, kMaxRun - (end - x));
    }
    const unsigned length = end - x;
    if (length >= 3) {
      // Absolute run; counts 0..2 are escape codes, so it needs at least three bytes.
      out.push_back(0);
      out.push_back(static_cast<uint8_t>(length));
      out.insert(out.end(), row + x, row + end);
      if (length % 2) out.push_back(0);  // keeps the stream on 16-bit boundaries
      x = end;
    } else {
      while (x < end) {
        const unsigned pair = std::min(RunAt(row, x, width), end - x);
        PutEncodedRun(out, pair, row[x]);
        x += pair;
      }
    }
  }
}

}  // namespace

ByteBuffer EncodeRle8(FIBITMAP* image) {
  const unsigned width = FreeImage_GetWidth(image);
  const unsigned height = FreeImage_GetHeight(image);
  ByteBuffer out;
  out.reserve(static_cast<size_t>(width + 4) * height + 2);
  for (unsigned y = 0; y < height; ++y) {
    EncodeRow(out, FreeImage_GetScanLine(image, static_cast<int>(y)), width);
    // The last row ends with the end of bitmap alone: FreeImage's decoder refuses an end of
    // line that moves past the top row.
    PutEncodedRun(out, 0, y + 1 < height ? 0 : 1);
  }
  return out;
}

bool WriteBytes(const std::string& path, const ByteBuffer& bytes, std::string& error) {
  CheckedFile file;
  if (!file.Open(path, error)) return false;
  file.Write(bytes.data(), bytes.size());
  return file.Finish(error);
}

}  // namespace rk
