// libFuzzer target: the Targa load path as the program takes it for a file on disk. The input
// is put in a memory file and read through its descriptor, as the pipeline reads an input: the
// front check, then on what it accepts our loaders (the direct read of uncompressed true colour,
// the grey-with-alpha loader, the cleaned view FreeImage decodes) and the depth conversions the
// pipeline uses. The same bytes then go through the in-memory loaders, the file reader's
// read-ahead is compared with the bytes it reads, and the file is rewritten in place under the
// loader with the facts of its check, as another program may do while a batch runs. A finding
// is an input that passes the check and then crashes, hangs or corrupts memory.
#include <FreeImage.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/targa/grey_alpha_targa.h"
#include "engine/targa/targa_check.h"
#include "engine/targa/targa_reader.h"

namespace {

// Keeps each input cheap so the fuzzer explores instead of waiting on huge allocations.
constexpr uint64_t kFuzzPixelLimit = uint64_t{1} << 22;
// Larger images (seeds from the test data, RLE files that expand) are loaded but not converted:
// FreeImage's quantiser alone takes seconds on them under the sanitizers.
constexpr uint64_t kConvertedPixelLimit = uint64_t{1} << 18;

void Convert(FIBITMAP* image, FIBITMAP* (*conversion)(FIBITMAP*)) {
  if (FIBITMAP* converted = conversion(image)) FreeImage_Unload(converted);
}

FIBITMAP* To16Bits555(FIBITMAP* image) { return FreeImage_ConvertTo16Bits555(image); }
FIBITMAP* ToRgbf(FIBITMAP* image) { return FreeImage_ConvertToRGBF(image); }
FIBITMAP* Quantise(FIBITMAP* image) {
  FIBITMAP* rgb = FreeImage_ConvertTo24Bits(image);
  if (!rgb) return nullptr;
  FIBITMAP* quantised = FreeImage_ColorQuantizeEx(rgb, FIQ_WUQUANT, 256, 0, nullptr);
  FreeImage_Unload(rgb);
  return quantised;
}
FIBITMAP* DitherFs(FIBITMAP* image) { return FreeImage_Dither(image, FID_FS); }

// The depth conversions of the pipeline's stages, on a loaded image, which is released.
void ConvertAndRelease(FIBITMAP* image) {
  if (!image) return;
  if (uint64_t{FreeImage_GetWidth(image)} * FreeImage_GetHeight(image) > kConvertedPixelLimit) {
    FreeImage_Unload(image);
    return;
  }
  Convert(image, FreeImage_ConvertTo32Bits);
  Convert(image, FreeImage_ConvertTo24Bits);
  Convert(image, FreeImage_ConvertTo8Bits);
  Convert(image, FreeImage_ConvertToGreyscale);
  Convert(image, FreeImage_ConvertTo16Bits565);
  Convert(image, To16Bits555);
  Convert(image, FreeImage_ConvertTo4Bits);
  Convert(image, FreeImage_ConvertToRGB16);
  Convert(image, ToRgbf);
  Convert(image, Quantise);
  Convert(image, DitherFs);
  FreeImage_Unload(image);
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  if (::ftruncate(fd, 0) != 0) return false;
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// A memory file holding the input, for the input's whole run.
int MemoryFile(const uint8_t* data, size_t size) {
  const int fd = ::memfd_create("targa-fuzz", MFD_CLOEXEC);
  if (fd < 0) std::abort();
  if (!WriteAll(fd, data, size)) std::abort();
  return fd;
}

// Reads the file through a small read-ahead block in pieces chosen by the input's own bytes and
// compares every piece with the bytes themselves; a difference is a finding.
void ReadAheadReadsTheFile(int fd, const uint8_t* data, size_t size) {
  rk::ReadAhead block;
  block.bytes.resize(size_t{1} + data[0] % 64);  // small blocks: refills and direct reads
  std::vector<uint8_t> out;
  for (size_t i = 1; i + 1 < std::min<size_t>(size, 64); i += 2) {
    const uint64_t offset = (uint64_t{data[i]} * 7) % (size + 8);
    const size_t want = size_t{data[i + 1]} % 160;
    out.assign(want, 0);
    const size_t got = rk::ReadThroughBlock(fd, block, offset, out.data(), want);
    const size_t there = offset < size ? std::min<size_t>(want, size - offset) : 0;
    if (got != there || (got > 0 && std::memcmp(out.data(), data + offset, got) != 0)) {
      std::abort();
    }
  }
}

// The file rewritten in place between check and load: the same header, the rest changed
// (every byte after the header flipped, then cut to a length the input picks).
void LoadRewrittenInPlace(int fd, const uint8_t* data, size_t size, const rk::TargaFacts& facts) {
  std::vector<uint8_t> rewritten(data, data + size);
  for (size_t i = 18; i < rewritten.size(); ++i) rewritten[i] ^= 0x80;
  rewritten.resize(18 + (rewritten.size() - 18) * data[size - 1] / 255);
  if (!WriteAll(fd, rewritten.data(), rewritten.size())) std::abort();
  std::string reason;
  if (FIBITMAP* image = rk::LoadAcceptedTarga(fd, facts, reason)) FreeImage_Unload(image);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  rk::TargaLimits limits;
  limits.maxPixels = kFuzzPixelLimit;
  const int fd = MemoryFile(data, size);
  ReadAheadReadsTheFile(fd, data, size);

  std::string reason;
  rk::TargaFacts facts;
  if (rk::CheckTargaDescriptor(fd, reason, &facts, limits)) {
    // The check of the bytes in memory must agree with the check of the file.
    rk::TargaFacts inMemory;
    if (!rk::CheckTargaBytes(data, size, reason, &inMemory, limits) ||
        inMemory.pixelDataEnd != facts.pixelDataEnd) {
      std::abort();
    }
    ConvertAndRelease(rk::LoadAcceptedTarga(fd, facts, reason));
    const bool grey = facts.imageType == 3 || facts.imageType == 11;
    // The in-memory loaders decode the same bytes; the conversions ran on the file's image.
    FIBITMAP* fromMemory = grey && facts.depth == 16
                               ? rk::LoadGreyAlphaTargaFromMemory(data, size, reason)
                               : rk::LoadCheckedTargaFromMemory(data, size, facts, reason);
    if (fromMemory) FreeImage_Unload(fromMemory);
    LoadRewrittenInPlace(fd, data, size, facts);
  }
  ::close(fd);
  return 0;
}
