#include "engine/targa_colour_map.h"

#include <cstdint>
#include <fstream>
#include <iterator>

namespace rk {
namespace {

constexpr size_t kHeaderSize = 18;

uint16_t Le16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) |
                               (static_cast<uint8_t>(b[at + 1]) << 8));
}

// A 5-bit channel widened to 8 bits the way FreeImage widens 5-5-5 pixels.
char Widen5(unsigned value) { return static_cast<char>((value * 0xFF) / 0x1F); }

}  // namespace

std::optional<std::string> NormalisedColourMapTarga(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Only colour-mapped files are read whole; the header says whether this is one.
  char header[3] = {};
  if (!in.read(header, sizeof header)) return std::nullopt;
  if (header[2] != 1 && header[2] != 9) return std::nullopt;
  in.seekg(0);
  return NormalisedColourMapTargaBytes(
      std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
}

std::optional<std::string> NormalisedColourMapTargaBytes(const std::string& file) {
  if (file.size() < kHeaderSize) return std::nullopt;
  const auto type = static_cast<uint8_t>(file[2]);
  const auto mapType = static_cast<uint8_t>(file[1]);
  if ((type != 1 && type != 9) || mapType != 1) return std::nullopt;
  const uint16_t first = Le16(file, 3);
  const uint16_t length = Le16(file, 5);
  const auto entryBits = static_cast<uint8_t>(file[7]);
  const bool shortEntries = entryBits == 15 || entryBits == 16;
  if (first == 0 && !shortEntries) return std::nullopt;
  if (!shortEntries && entryBits != 24 && entryBits != 32) return std::nullopt;

  const size_t idLength = static_cast<uint8_t>(file[0]);
  const size_t entryBytes = (entryBits + 7u) / 8u;
  const size_t mapStart = kHeaderSize + idLength;
  const size_t pixelStart = mapStart + size_t{length} * entryBytes;
  if (pixelStart > file.size() || size_t{first} + length > 256) return std::nullopt;

  // 15/16-bit entries become 24-bit; 24/32-bit entries keep their size and gain leading
  // black entries for the indices below the first one.
  const size_t outBytes = shortEntries ? 3 : entryBytes;
  std::string out = file.substr(0, kHeaderSize);
  out[0] = 0;  // the ID field is not needed to decode the image
  out[3] = out[4] = 0;
  const auto total = static_cast<uint16_t>(first + length);
  out[5] = static_cast<char>(total & 0xFF);
  out[6] = static_cast<char>(total >> 8);
  out[7] = static_cast<char>(outBytes * 8);
  if (shortEntries) out[17] = static_cast<char>(static_cast<uint8_t>(out[17]) & 0xF0);
  out.append(size_t{first} * outBytes, '\0');
  for (size_t i = 0; i < length; ++i) {
    const size_t at = mapStart + i * entryBytes;
    if (shortEntries) {
      const unsigned v = Le16(file, at);
      out += Widen5(v & 0x1F);          // blue
      out += Widen5((v >> 5) & 0x1F);   // green
      out += Widen5((v >> 10) & 0x1F);  // red
    } else {
      out.append(file, at, entryBytes);
    }
  }
  out.append(file, pixelStart, std::string::npos);
  return out;
}

}  // namespace rk
