#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace rk {

// Limits of the Targa front check.
struct TargaLimits {
  uint64_t maxPixels = uint64_t{1} << 28;  // about 268 megapixels
};

// What the front check found out about a file it accepted.
struct TargaFacts {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t depth = 0;  // bits per pixel of the pixel data
  uint8_t imageType = 0;
  bool rle = false;
  uint64_t pixelDataStart = 0;  // offset of the pixel data (after the ID field and colour map)
  uint64_t pixelDataEnd = 0;    // offset just past the pixel data (RLE packets included)
  // The header as the check read it. The loaders work from these bytes and refuse a file whose
  // header no longer reads the same, so a file changed after its check is never decoded by
  // facts that do not describe it.
  std::array<uint8_t, 18> header{};
};

// How the reason of a file that could not be opened at all starts; the system's words follow
// ("cannot open: Permission denied"). Such a file was not refused for its contents.
inline constexpr std::string_view kCannotOpen = "cannot open: ";

// The reason of a file whose header no longer reads as it did when it was checked.
inline constexpr std::string_view kChangedSinceCheck = "the file changed after its check";

// Checks a Targa file before the decoder sees it: header fields that contradict each other,
// sizes above the limit, pixel data shorter than the header promises, and RLE streams that do
// not yield exactly width x height pixels inside the file. Reads the file once, streaming,
// without decoding pixels. Returns true when the file is safe to decode; otherwise `reason`
// says why in a few words.
bool CheckTargaFile(const std::string& path, std::string& reason, TargaFacts* facts = nullptr,
                    const TargaLimits& limits = {});

// The same check on a file open for reading at `fd` (read with pread: the descriptor's position
// is not used or moved). The caller keeps the descriptor and hands it to the loader, so that the
// file checked is the file decoded even when another file takes its name in between.
bool CheckTargaDescriptor(int fd, std::string& reason, TargaFacts* facts = nullptr,
                          const TargaLimits& limits = {});

// The same check on bytes in memory.
bool CheckTargaBytes(const uint8_t* data, size_t size, std::string& reason,
                     TargaFacts* facts = nullptr, const TargaLimits& limits = {});

// True when the 18 header bytes at `header` are the ones the check read into `facts`; otherwise
// false with kChangedSinceCheck as the reason.
bool HeaderIsTheChecked(const uint8_t* header, const TargaFacts& facts, std::string& reason);

}  // namespace rk
