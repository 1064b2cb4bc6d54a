#pragma once

#include <FreeImage.h>

#include <string>

namespace rk {

// Writers for what Debian's FreeImage cannot write correctly, and the DevIL formats. Each
// writes `path` (a temporary name given by the pipeline) and returns false with a short reason
// in `error` on failure. None of them prints anything.

// 8-bit BMP whose palette holds only the used entries; RLE8 when BMP Compression is 1.
bool WriteExactColorTableBmp(FIBITMAP* image, const std::string& path, std::string& error);

// 8-bit BMP with our own RLE8 encoding (full palette).
bool WriteRle8Bmp(FIBITMAP* image, const std::string& path, std::string& error);

// Windows icon of any size from 1 x 1, at the image's depth (1, 4, 8, 16, 24 or 32 bits).
bool WriteIco(FIBITMAP* image, const std::string& path, std::string& error);

// Non-interlaced PNG through our own encoder on libdeflate, at the compression level of
// `saveFlags` (FreeImage's PNG save flags, as the format registry computes them).
bool WritePng(FIBITMAP* image, int saveFlags, const std::string& path, std::string& error);

// True when WriteJpeg takes `image`: 24-bit colour or 8-bit grey, without metadata, ICC profile
// or thumbnail (those, and colour-mapped images, go through FreeImage's writer).
bool JpegWriterTakes(FIBITMAP* image);

// jpg through libjpeg straight from the bitmap's rows, byte for byte the file FreeImage writes
// with `saveFlags` (its JPEG save flags, as the format registry computes them).
bool WriteJpeg(FIBITMAP* image, int saveFlags, const std::string& path, std::string& error);

// Lossless JPEG-XR through jxrlib, keeping alpha for 32-bit images.
bool WriteJxr(FIBITMAP* image, const std::string& path, std::string& error);

// JPEG-2000 codestream (j2k) and JP2 file (jp2) through OpenJPEG, encoded in memory and then
// written through the checked file, at any size from 1 x 1 (see EncodeJpeg2000).
bool WriteJ2k(FIBITMAP* image, const std::string& path, std::string& error);
bool WriteJp2(FIBITMAP* image, const std::string& path, std::string& error);

// DirectDraw Surface with the full mipmap chain down to 1 x 1, blocks compressed by libsquish:
// DXT5 when any alpha is below 255, DXT1 otherwise. The same image always gives the same bytes.
bool WriteDds(FIBITMAP* image, const std::string& path, std::string& error);

// Photoshop file of the composite image only, raw 8-bit planes: red, green, blue, and alpha for
// a 32-bit image (or any image with transparency). At most 30000 pixels a side.
bool WritePsd(FIBITMAP* image, const std::string& path, std::string& error);

// Binary ppm (P6): 8-bit samples, or 16-bit ones (maxval 65535, most significant byte first) for
// a 48- or 64-bit image, written as they are. Other images are written at 24 bits.
bool WritePpm(FIBITMAP* image, const std::string& path, std::string& error);

// xpm of the image's colours at 24 bits, laid out as FreeImage lays it out, in time linear in
// the number of pixels.
bool WriteXpm(FIBITMAP* image, const std::string& path, std::string& error);

// psd or pcx through DevIL. `ilType` is the DevIL file type from the format registry.
bool WriteThroughDevil(FIBITMAP* image, int ilType, const std::string& path, std::string& error);

}  // namespace rk
