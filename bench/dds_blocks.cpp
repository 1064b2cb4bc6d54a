// Measures dds encoders on three sets of pictures: the Targa files of a folder (photograph-like,
// written opaque, so DXT1), the same pictures with a soft alpha channel (DXT5), and generated
// sharp textures (checkerboards, pixel art, text-like glyph rows; DXT1). For each encoder: the
// processor time per file (mipmaps and file included) and the PSNR of the full-size level decoded
// again against the source, colour and alpha apart. Encoders: DevIL as the program used it
// (nearest-pixel mipmaps, its own DXT blocks), our writer with each libsquish colour fit and
// channel weighting, and ImageMagick's convert (wall time of one process per file, as it is run;
// its files of these Targa pictures hold the rows upside down, and are compared so).
// Usage: dds_blocks FOLDER [COUNT]   (COUNT: at most this many files of FOLDER, default 50)
#include <FreeImage.h>
#include <IL/il.h>
#include <IL/ilu.h>
#include <malloc.h>
#include <squish.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "engine/fi_image.h"
#include "engine/writers/dds_writer.h"

namespace fs = std::filesystem;

namespace {

double CpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A set of pictures, each also saved as a Targa file for the converters that read files.
struct Set {
  const char* name;
  std::vector<rk::FiImage> images;
  std::vector<std::string> files;
};

rk::FiImage WithSoftAlpha(FIBITMAP* image) {
  rk::FiImage out(FreeImage_ConvertTo32Bits(image));
  const unsigned width = FreeImage_GetWidth(out.get());
  const unsigned height = FreeImage_GetHeight(out.get());
  for (unsigned y = 0; y < height; ++y) {
    BYTE* row = FreeImage_GetScanLine(out.get(), static_cast<int>(y));
    for (unsigned x = 0; x < width; ++x) {
      const double dx = (x - width / 2.0) / (width / 2.0);
      const double dy = (y - height / 2.0) / (height / 2.0);
      const double distance = std::min(1.0, std::sqrt(dx * dx + dy * dy));
      row[x * 4 + FI_RGBA_ALPHA] = static_cast<BYTE>(255 * (1 - distance));
    }
  }
  return out;
}

// Sharp textures of 640 x 480: `kind` 0 a checkerboard of two colours, 1 pixel art (a small
// picture of 16 colours enlarged eight times), 2 rows of black 5 x 7 glyphs on white, doubled.
rk::FiImage SharpTexture(int kind, unsigned seed) {
  constexpr unsigned kWidth = 640;
  constexpr unsigned kHeight = 480;
  std::mt19937 random(seed);
  rk::FiImage image(FreeImage_Allocate(kWidth, kHeight, 24));
  RGBQUAD palette[16];
  for (RGBQUAD& colour : palette) {
    colour = {static_cast<BYTE>(random()), static_cast<BYTE>(random()), static_cast<BYTE>(random()),
              0};
  }
  const unsigned square = 4 + seed % 13;
  std::vector<uint8_t> small(80 * 60);
  for (uint8_t& index : small) index = static_cast<uint8_t>(random() % 16);
  std::vector<uint8_t> glyphs(64 * 7);  // 64 glyphs of 7 rows of 5 bits
  for (uint8_t& bits : glyphs) bits = static_cast<uint8_t>(random() & 0x1F);
  std::vector<uint8_t> text(64 * 24);
  for (uint8_t& glyph : text) glyph = static_cast<uint8_t>(random() % 64);
  for (unsigned y = 0; y < kHeight; ++y) {
    BYTE* row = FreeImage_GetScanLine(image.get(), static_cast<int>(kHeight - 1 - y));
    for (unsigned x = 0; x < kWidth; ++x) {
      RGBQUAD colour{};
      if (kind == 0) {
        colour = palette[((x / square + y / square) % 2)];
      } else if (kind == 1) {
        colour = palette[small[(y / 8) * 80 + x / 8]];
      } else {
        // 12 x 20-pixel cells: a 5 x 7 glyph doubled, with a gap.
        const unsigned cx = x / 2 % 6;
        const unsigned cy = y / 2 % 10;
        const uint8_t glyph = text[(y / 20) * 64 + x / 12 % 64];
        const bool ink = cx < 5 && cy < 7 && (glyphs[glyph * 7 + cy] >> cx & 1);
        colour = ink ? RGBQUAD{20, 20, 20, 0} : RGBQUAD{250, 250, 250, 0};
      }
      row[x * 3 + FI_RGBA_RED] = colour.rgbRed;
      row[x * 3 + FI_RGBA_GREEN] = colour.rgbGreen;
      row[x * 3 + FI_RGBA_BLUE] = colour.rgbBlue;
    }
  }
  return image;
}

// The full-size level of a DXT1 or DXT5 file as RGBA rows from the top; empty when unreadable.
std::vector<uint8_t> DecodeTopLevel(const std::string& path, unsigned width, unsigned height) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return {};
  std::vector<uint8_t> bytes(fs::file_size(path));
  const size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  if (got != bytes.size() || bytes.size() < 128) return {};
  const std::string code(bytes.begin() + 84, bytes.begin() + 88);
  const int flags = code == "DXT1" ? squish::kDxt1 : code == "DXT5" ? squish::kDxt5 : 0;
  const size_t blocks = size_t{(width + 3) / 4} * ((height + 3) / 4);
  if (flags == 0 || bytes.size() < 128 + blocks * (flags == squish::kDxt1 ? 8 : 16)) return {};
  // Block by block: libsquish's whole-image call runs on OpenMP threads, which keep spinning
  // after it returns and would be counted in the processor time of the next encoding.
  std::vector<uint8_t> rgba(size_t{width} * height * 4);
  const uint8_t* block = bytes.data() + 128;
  for (unsigned by = 0; by < height; by += 4) {
    for (unsigned bx = 0; bx < width; bx += 4) {
      squish::u8 pixels[16 * 4];
      squish::Decompress(pixels, block, flags);
      block += flags == squish::kDxt1 ? 8 : 16;
      for (unsigned y = by; y < std::min(height, by + 4); ++y) {
        for (unsigned x = bx; x < std::min(width, bx + 4); ++x) {
          std::copy_n(pixels + ((y - by) * 4 + (x - bx)) * 4, 4,
                      rgba.data() + (size_t{y} * width + x) * 4);
        }
      }
    }
  }
  return rgba;
}

struct Score {
  double seconds = 0;
  double colourSquares = 0;
  double alphaSquares = 0;
  size_t samples = 0;  // pixels compared
  size_t failed = 0;
};

// `upsideDown`: the file's rows are compared bottom first (ImageMagick writes these Targa files
// upside down).
void AddQuality(FIBITMAP* source, const std::string& path, bool upsideDown, Score& score) {
  const unsigned width = FreeImage_GetWidth(source);
  const unsigned height = FreeImage_GetHeight(source);
  const std::vector<uint8_t> decoded = DecodeTopLevel(path, width, height);
  if (decoded.empty()) {
    ++score.failed;
    return;
  }
  rk::FiImage wide(FreeImage_ConvertTo32Bits(source));
  for (unsigned y = 0; y < height; ++y) {
    const BYTE* row =
        FreeImage_GetScanLine(wide.get(), static_cast<int>(upsideDown ? y : height - 1 - y));
    for (unsigned x = 0; x < width; ++x) {
      const uint8_t* got = decoded.data() + (size_t{y} * width + x) * 4;
      const BYTE* want = row + x * 4;
      const int dr = got[0] - want[FI_RGBA_RED];
      const int dg = got[1] - want[FI_RGBA_GREEN];
      const int db = got[2] - want[FI_RGBA_BLUE];
      const int da = got[3] - want[FI_RGBA_ALPHA];
      score.colourSquares += dr * dr + dg * dg + db * db;
      score.alphaSquares += da * da;
    }
  }
  score.samples += size_t{width} * height;
}

double Psnr(double squares, size_t count) {
  if (count == 0) return 0;
  if (squares == 0) return INFINITY;
  return 10 * std::log10(255.0 * 255.0 * static_cast<double>(count) / squares);
}

// DevIL as the program used it: 8-bit BGR or BGRA, iluBuildMipmaps, DXT5 with alpha.
bool SaveWithDevil(FIBITMAP* image, const std::string& path) {
  rk::FiImage wide(FreeImage_ConvertTo32Bits(image));
  const bool alpha = FreeImage_IsTransparent(wide.get());
  rk::FiImage converted(alpha ? FreeImage_Clone(wide.get()) : FreeImage_ConvertTo24Bits(image));
  const unsigned bytesPerPixel = alpha ? 4 : 3;
  const unsigned width = FreeImage_GetWidth(converted.get());
  const unsigned height = FreeImage_GetHeight(converted.get());
  std::vector<BYTE> pixels(size_t{width} * height * bytesPerPixel);
  FreeImage_ConvertToRawBits(pixels.data(), converted.get(),
                             static_cast<int>(width * bytesPerPixel), bytesPerPixel * 8,
                             FI_RGBA_RED_MASK, FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK, FALSE);
  ILuint name = 0;
  ilGenImages(1, &name);
  ilBindImage(name);
  bool ok = ilTexImage(width, height, 1, static_cast<ILubyte>(bytesPerPixel),
                       alpha ? IL_BGRA : IL_BGR, IL_UNSIGNED_BYTE, pixels.data()) != 0;
  ilSetInteger(IL_DXTC_FORMAT, alpha ? IL_DXT5 : IL_DXT1);
  ok = ok && iluBuildMipmaps() != 0;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  // DevIL's result is not checked: it reports files whose size is a multiple of 256 as failed.
  if (ok && file) ilSaveF(IL_DDS, file);
  if (file) std::fclose(file);
  ilDeleteImages(1, &name);
  while (ilGetError() != IL_NO_ERROR) {
  }
  return ok && file;
}

struct Encoder {
  const char* name;
  int kind;  // 0 DevIL, 1 our writer, 2 ImageMagick
  rk::DxtChoice choice;
};

// clang-format off
const Encoder kEncoders[] = {
    {"DevIL",                     0, {}},
    {"principal axis (ours)",     1, {rk::DxtFit::kPrincipalAxis, false}},
    {"range, uniform",            1, {rk::DxtFit::kRange, false}},
    {"range, perceptual",         1, {rk::DxtFit::kRange, true}},
    {"cluster, uniform",          1, {rk::DxtFit::kCluster, false}},
    {"cluster, perceptual",       1, {rk::DxtFit::kCluster, true}},
    {"iterative, uniform",        1, {rk::DxtFit::kIterativeCluster, false}},
    {"iterative, perceptual",     1, {rk::DxtFit::kIterativeCluster, true}},
    {"ImageMagick convert",       2, {}},
};
// clang-format on

bool Encode(const Encoder& encoder, FIBITMAP* image, const std::string& file,
            const std::string& out) {
  if (encoder.kind == 0) return SaveWithDevil(image, out);
  if (encoder.kind == 2) {
    return std::system(("/usr/bin/convert '" + file + "' '" + out + "'").c_str()) == 0;
  }
  std::string error;
  return rk::WriteDdsWith(image, encoder.choice, out, error);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: dds_blocks FOLDER [COUNT]\n");
    return 2;
  }
  const size_t count = argc == 3 ? std::strtoul(argv[2], nullptr, 10) : 50;
  // As the conversion helpers do: large blocks stay in the heap for the next image, so that no
  // encoder pays a page fault per 4 KiB of every buffer it allocates.
  ::mallopt(M_MMAP_THRESHOLD, 64 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 256 << 20);
  ilInit();
  iluInit();
  const fs::path scratch = fs::temp_directory_path() / "dds_blocks";
  fs::create_directories(scratch);

  Set sets[] = {{"photo", {}, {}}, {"photo, alpha", {}, {}}, {"sharp", {}, {}}};
  std::vector<fs::path> inputs;
  for (const auto& entry : fs::directory_iterator(argv[1])) {
    if (entry.path().extension() == ".tga") inputs.push_back(entry.path());
  }
  std::sort(inputs.begin(), inputs.end());
  if (inputs.size() > count) inputs.resize(count);
  for (const fs::path& input : inputs) {
    rk::FiImage image(FreeImage_Load(FIF_TARGA, input.c_str(), TARGA_DEFAULT));
    if (!image) continue;
    // The pipeline hands dds a 32-bit image.
    sets[0].images.emplace_back(FreeImage_ConvertTo32Bits(image.get()));
    sets[0].files.push_back(input.string());
    sets[1].images.push_back(WithSoftAlpha(image.get()));
  }
  for (unsigned i = 0; i < 12; ++i)
    sets[2].images.push_back(SharpTexture(static_cast<int>(i % 3), i));
  for (size_t s = 0; s < std::size(sets); ++s) {
    for (size_t i = sets[s].files.size(); i < sets[s].images.size(); ++i) {
      const std::string file =
          (scratch / ("set" + std::to_string(s) + "-" + std::to_string(i) + ".tga")).string();
      FreeImage_Save(FIF_TARGA, sets[s].images[i].get(), file.c_str(), TARGA_DEFAULT);
      sets[s].files.push_back(file);
    }
  }

  std::printf("%-14s %-24s %9s %10s %10s %6s\n", "set", "encoder", "ms/file", "colour dB",
              "alpha dB", "failed");
  const std::string out = (scratch / "out.dds").string();
  for (Set& set : sets) {
    for (const Encoder& encoder : kEncoders) {
      Score score;
      for (size_t i = 0; i < set.images.size(); ++i) {
        fs::remove(out);
        const double cpu = CpuSeconds();
        const double wall = WallSeconds();
        const bool ok = Encode(encoder, set.images[i].get(), set.files[i], out);
        score.seconds += encoder.kind == 2 ? WallSeconds() - wall : CpuSeconds() - cpu;
        if (ok) {
          AddQuality(set.images[i].get(), out, encoder.kind == 2, score);
        } else {
          ++score.failed;
        }
      }
      const size_t files = set.images.size();
      std::printf("%-14s %-24s %9.1f %10.2f %10.2f %6zu\n", set.name, encoder.name,
                  files ? 1000 * score.seconds / static_cast<double>(files) : 0.0,
                  Psnr(score.colourSquares, score.samples * 3),
                  Psnr(score.alphaSquares, score.samples), score.failed);
      std::fflush(stdout);
    }
  }
  fs::remove_all(scratch);
  return 0;
}
