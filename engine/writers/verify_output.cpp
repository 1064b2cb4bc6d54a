#include "engine/writers/verify_output.h"

#include <IL/il.h>
#include <IL/ilu.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/file_io.h"
#include "engine/fi_image.h"
#include "engine/format_registry.h"
#include "engine/writers/jxr_encoder.h"
#include "settings/app_settings.h"

namespace rk {
namespace {

// An image as red, green, blue and alpha samples on the 0..255 scale, bottom row first: bytes
// for images of 8 bits per sample (the common case, compared without conversion), floats for
// the others.
struct Samples {
  unsigned width = 0;
  unsigned height = 0;
  int depth = 0;  // bits per pixel of the image the samples came from
  std::vector<BYTE> bytes;
  std::vector<float> rgba;  // empty when `bytes` holds the samples

  float At(size_t i) const { return rgba.empty() ? static_cast<float>(bytes[i]) : rgba[i]; }
};

float FloatSample(float value) { return std::clamp(value, 0.0f, 1.0f) * 255.0f; }

// The samples of a FreeImage image of any type the writers are given.
bool SamplesOf(FIBITMAP* image, Samples& out) {
  out.width = FreeImage_GetWidth(image);
  out.height = FreeImage_GetHeight(image);
  out.depth = static_cast<int>(FreeImage_GetBPP(image));
  const FREE_IMAGE_TYPE type = FreeImage_GetImageType(image);
  if (type == FIT_BITMAP) {
    FiImage converted(FreeImage_ConvertTo32Bits(image));
    if (!converted) return false;
    out.bytes.resize(size_t{out.width} * out.height * 4);
    for (unsigned y = 0; y < out.height; ++y) {
      const BYTE* in = FreeImage_GetScanLine(converted.get(), static_cast<int>(y));
      BYTE* row = out.bytes.data() + size_t{y} * out.width * 4;
      for (unsigned x = 0; x < out.width; ++x, in += 4, row += 4) {
        row[0] = in[FI_RGBA_RED];
        row[1] = in[FI_RGBA_GREEN];
        row[2] = in[FI_RGBA_BLUE];
        row[3] = in[FI_RGBA_ALPHA];
      }
    }
    return true;
  }
  out.rgba.assign(size_t{out.width} * out.height * 4, 255.0f);
  for (unsigned y = 0; y < out.height; ++y) {
    float* row = out.rgba.data() + size_t{y} * out.width * 4;
    switch (type) {
      case FIT_FLOAT: {
        const auto* in =
            reinterpret_cast<const float*>(FreeImage_GetScanLine(image, static_cast<int>(y)));
        for (unsigned x = 0; x < out.width; ++x) {
          row[x * 4 + 0] = row[x * 4 + 1] = row[x * 4 + 2] = FloatSample(in[x]);
        }
        break;
      }
      case FIT_RGBF:
      case FIT_RGBAF: {
        const unsigned channels = type == FIT_RGBF ? 3 : 4;
        const auto* in =
            reinterpret_cast<const float*>(FreeImage_GetScanLine(image, static_cast<int>(y)));
        for (unsigned x = 0; x < out.width; ++x) {
          for (unsigned c = 0; c < channels; ++c)
            row[x * 4 + c] = FloatSample(in[x * channels + c]);
        }
        break;
      }
      case FIT_RGB16:
      case FIT_RGBA16: {
        const unsigned channels = type == FIT_RGB16 ? 3 : 4;
        const auto* in =
            reinterpret_cast<const uint16_t*>(FreeImage_GetScanLine(image, static_cast<int>(y)));
        for (unsigned x = 0; x < out.width; ++x) {
          for (unsigned c = 0; c < channels; ++c) {
            row[x * 4 + c] = static_cast<float>(in[x * channels + c]) / 257.0f;
          }
        }
        break;
      }
      default:
        return false;
    }
  }
  return true;
}

// The file read back through FreeImage. A format without a signature (wbmp) is taken from the
// output extension, since the file is read under its temporary name.
bool ReadWithFreeImage(const std::string& path, const std::string& extension, int flags,
                       Samples& out) {
  FREE_IMAGE_FORMAT format = FreeImage_GetFileType(path.c_str(), 0);
  if (format == FIF_UNKNOWN) format = FreeImage_GetFIFFromFilename(("." + extension).c_str());
  if (format == FIF_UNKNOWN) return false;
  FiImage image(FreeImage_Load(format, path.c_str(), flags));
  // FreeImage reads pfm rows in the order its writer stores them, top row first, where the
  // files we write (as pfm asks) hold the bottom row first.
  if (image && format == FIF_PFM && !FreeImage_FlipVertical(image.get())) return false;
  return image && SamplesOf(image.get(), out);
}

// The file read back through jxrlib, as a bitmap of the kind the JPEG-XR writer takes.
bool ReadWithJxrlib(const std::string& path, Samples& out) {
  JxrPixels decoded;
  std::string ignored;
  if (!DecodeJxr(path, decoded, ignored)) return false;
  const auto width = static_cast<int>(decoded.width);
  const auto height = static_cast<int>(decoded.height);
  const auto stride = static_cast<int>(decoded.stride);
  BYTE* pixels = decoded.pixels.data();
  FiImage image;
  switch (decoded.layout) {
    case JxrLayout::kBlackWhite: {
      image.reset(FreeImage_ConvertFromRawBits(pixels, width, height, stride, 1, 0, 0, 0, TRUE));
      RGBQUAD* palette = image ? FreeImage_GetPalette(image.get()) : nullptr;
      if (palette) {  // a set bit is white
        palette[0] = RGBQUAD{0, 0, 0, 0};
        palette[1] = RGBQUAD{255, 255, 255, 0};
      }
      break;
    }
    case JxrLayout::kGray8:
      image.reset(FreeImage_ConvertFromRawBits(pixels, width, height, stride, 8, 0, 0, 0, TRUE));
      break;
    case JxrLayout::kRgb555:
      image.reset(FreeImage_ConvertFromRawBits(pixels, width, height, stride, 16, FI16_555_RED_MASK,
                                               FI16_555_GREEN_MASK, FI16_555_BLUE_MASK, TRUE));
      break;
    case JxrLayout::kRgb565:
      image.reset(FreeImage_ConvertFromRawBits(pixels, width, height, stride, 16, FI16_565_RED_MASK,
                                               FI16_565_GREEN_MASK, FI16_565_BLUE_MASK, TRUE));
      break;
    case JxrLayout::kBgr24:
    case JxrLayout::kBgra32: {
      const unsigned bpp = decoded.layout == JxrLayout::kBgr24 ? 24 : 32;
      image.reset(FreeImage_ConvertFromRawBits(pixels, width, height, stride, bpp, FI_RGBA_RED_MASK,
                                               FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK, TRUE));
      break;
    }
    case JxrLayout::kRgb48:
    case JxrLayout::kRgbFloat96: {
      const FREE_IMAGE_TYPE type = decoded.layout == JxrLayout::kRgb48 ? FIT_RGB16 : FIT_RGBF;
      image.reset(FreeImage_AllocateT(type, width, height));
      if (!image) return false;
      const unsigned rowBytes = FreeImage_GetLine(image.get());
      for (int y = 0; y < height; ++y) {
        const BYTE* row = pixels + static_cast<size_t>(y) * decoded.stride;
        std::copy(row, row + rowBytes, FreeImage_GetScanLine(image.get(), height - 1 - y));
      }
      break;
    }
    default:  // layouts the writer never uses on this machine's byte order
      return false;
  }
  return image && SamplesOf(image.get(), out);
}

// The file read back through DevIL, bottom row first like FreeImage's images.
bool ReadWithDevil(const std::string& path, Samples& out) {
  ILuint name = 0;
  ilGenImages(1, &name);
  ilBindImage(name);
  bool ok = ilLoadImage(path.c_str()) != 0;
  if (ok && ilGetInteger(IL_IMAGE_ORIGIN) == IL_ORIGIN_UPPER_LEFT) ok = iluFlipImage() != 0;
  if (ok) {
    out.depth = ilGetInteger(IL_IMAGE_BPP) * 8;
    ok = ilConvertImage(IL_RGBA, IL_UNSIGNED_BYTE) != 0;
  }
  if (ok) {
    out.width = static_cast<unsigned>(ilGetInteger(IL_IMAGE_WIDTH));
    out.height = static_cast<unsigned>(ilGetInteger(IL_IMAGE_HEIGHT));
    const ILubyte* data = ilGetData();
    ok = data != nullptr;
    if (ok) out.bytes.assign(data, data + size_t{out.width} * out.height * 4);
  }
  ilDeleteImages(1, &name);
  while (ilGetError() != IL_NO_ERROR) {
  }
  return ok;
}

// The file at `path`, written as `extension`, read back by the reader its format's row names.
// `iconMask`: an icon's AND mask is read as alpha.
bool ReadWritten(const std::string& path, const std::string& extension, bool iconMask,
                 Samples& out) {
  const OutputFormat* row = FindOutputFormat(extension);
  const bool devil =
      row != nullptr &&
      (row->readBack == ReadBack::kWithDevil ||
       (row->writer == FormatWriter::kDevil && row->readBack == ReadBack::kByItsWriter));
  const bool icon = row != nullptr && row->writer == FormatWriter::kIco;
  const bool jxr = row != nullptr && row->writer == FormatWriter::kJxr;
  if (devil) return ReadWithDevil(path, out);
  if (jxr) return ReadWithJxrlib(path, out);
  return ReadWithFreeImage(path, extension, icon && iconMask ? ICO_MAKEALPHA : 0, out);
}

// True when the file at `path` holds exactly the bytes of a second encoding of the saved image
// by the same writer, made in memory (a memory file, reached by its /proc name, so that every
// writer can write it by path as it writes the real file).
bool HoldsASecondEncoding(const std::string& path, const FileWriter& encodeAgain,
                          std::string& problem) {
  std::string written;
  std::string ignored;
  if (!ReadRegularFile(path, written, ignored)) {
    problem = "the file cannot be read back";
    return false;
  }
  const int memory = ::memfd_create("rasterkit-verify", MFD_CLOEXEC);
  if (memory < 0) {
    problem = std::string("no memory file for a second encoding: ") + std::strerror(errno);
    return false;
  }
  const std::string memoryPath = "/proc/self/fd/" + std::to_string(memory);
  std::string again;
  std::string error;
  const bool encoded = encodeAgain(memoryPath, error) && ReadRegularFile(memoryPath, again, error);
  ::close(memory);
  if (!encoded) {
    problem = "the second encoding failed (" + error + ")";
    return false;
  }
  if (written == again) return true;
  problem = "the file differs from a second encoding";
  return false;
}

// The peak signal-to-noise ratio of `b` against `a` in dB over the colour of visible pixels;
// infinity for equal images. `first` gets the first differing pixel.
double Psnr(const Samples& a, const Samples& b, size_t& first) {
  double squares = 0;
  size_t count = 0;
  first = SIZE_MAX;
  const size_t size = size_t{a.width} * a.height * 4;
  if (!a.bytes.empty() && !b.bytes.empty()) {
    // Both in bytes: whole sums in integers, pixel by pixel.
    uint64_t sum = 0;
    for (size_t i = 0; i < size; i += 4) {
      const BYTE* p = a.bytes.data() + i;
      const BYTE* q = b.bytes.data() + i;
      const bool visible = p[3] > 0 || q[3] > 0;
      for (size_t c = visible ? 0 : 3; c < 4; ++c) {
        const int difference = p[c] - q[c];
        if (difference != 0 && first == SIZE_MAX) first = i / 4;
        sum += static_cast<uint64_t>(difference * difference);
      }
      count += visible ? 4 : 1;
    }
    squares = static_cast<double>(sum);
  } else {
    for (size_t i = 0; i < size; i += 4) {
      const bool visible = a.At(i + 3) > 0 || b.At(i + 3) > 0;
      for (size_t c = visible ? 0 : 3; c < 4; ++c) {
        const double difference = a.At(i + c) - b.At(i + c);
        if (difference != 0 && first == SIZE_MAX) first = i / 4;
        squares += difference * difference;
        ++count;
      }
    }
  }
  if (squares == 0 || count == 0) return INFINITY;
  return 10.0 * std::log10(255.0 * 255.0 / (squares / static_cast<double>(count)));
}

}  // namespace

bool VerifyWrittenImage(FIBITMAP* saved, const std::string& path, const std::string& extension,
                        const FileWriter& encodeAgain, std::string& problem) {
  const OutputFormat* row = FindOutputFormat(extension);
  Samples expected;
  if (!SamplesOf(saved, expected)) {
    problem = "the saved image cannot be compared";
    return false;
  }
  Samples actual;
  // A colour-mapped icon keeps its transparent entries in the AND mask, which FreeImage reads
  // as alpha only when asked (and then as 32 bits).
  const bool iconMask = FreeImage_GetBPP(saved) <= 8 && FreeImage_GetTransparencyCount(saved) > 0;
  if (!ReadWritten(path, extension, iconMask, actual)) {
    problem = "the file cannot be read back";
    return false;
  }
  if (actual.width != expected.width || actual.height != expected.height) {
    problem = std::to_string(actual.width) + " x " + std::to_string(actual.height) +
              " read back, " + std::to_string(expected.width) + " x " +
              std::to_string(expected.height) + " saved";
    return false;
  }
  // A palette image and its true-colour equal hold the same image: a writer may store one as the
  // other (jpg stores a colour palette as 24 bits) and a reader may return one for the other
  // (xpm files of up to 256 colours come back with a palette); the pixels below decide.
  // Likewise an opaque 32-bit image and its 24-bit equal (png and webp writers drop an alpha
  // channel that is 255 everywhere); the alpha is still compared below.
  const auto eightBitSamples = [](int depth) { return depth <= 8 || depth == 24 || depth == 32; };
  const bool sameImageOtherForm = eightBitSamples(actual.depth) && eightBitSamples(expected.depth);
  if (actual.depth != expected.depth && !sameImageOtherForm) {
    problem = std::to_string(actual.depth) + " bits read back, " + std::to_string(expected.depth) +
              " saved";
    return false;
  }
  const VerifyRule rule = row != nullptr ? row->verify(gSettings.output) : VerifyRule::kExact;
  if (rule == VerifyRule::kSecondEncoding) return HoldsASecondEncoding(path, encodeAgain, problem);
  size_t first = 0;
  const double psnr = Psnr(expected, actual, first);
  if (rule == VerifyRule::kExact && first != SIZE_MAX) {
    const auto sample = [first](const Samples& image) {
      std::string text;
      for (size_t c = 0; c < 4; ++c) {
        if (c > 0) text += ',';
        text += std::to_string(static_cast<int>(image.At(first * 4 + c)));
      }
      return text;
    };
    problem = "pixels differ at " + std::to_string(first % expected.width) + "," +
              std::to_string(expected.height - 1 - first / expected.width) + ": " + sample(actual) +
              " read back, " + sample(expected) + " saved";
    return false;
  }
  if (rule == VerifyRule::kPsnrFloor && psnr < kLeastPsnr) {
    char text[64];
    std::snprintf(text, sizeof text, "PSNR %.1f dB, below %.0f dB", psnr, kLeastPsnr);
    problem = text;
    return false;
  }
  return true;
}

FIBITMAP* ReadBackAs32Bits(const std::string& path, const std::string& extension,
                           std::string& problem) {
  Samples samples;
  if (!ReadWritten(path, extension, /*iconMask=*/true, samples)) {
    problem = "the file cannot be read back";
    return nullptr;
  }
  FiImage image(
      FreeImage_Allocate(static_cast<int>(samples.width), static_cast<int>(samples.height), 32));
  if (!image) {
    problem = "no memory for the image read back";
    return nullptr;
  }
  for (unsigned y = 0; y < samples.height; ++y) {
    BYTE* out = FreeImage_GetScanLine(image.get(), static_cast<int>(y));
    for (unsigned x = 0; x < samples.width; ++x, out += 4) {
      const size_t at = (size_t{y} * samples.width + x) * 4;
      const auto sample = [&samples, at](size_t c) {
        return static_cast<BYTE>(std::lround(std::clamp(samples.At(at + c), 0.0f, 255.0f)));
      };
      out[FI_RGBA_RED] = sample(0);
      out[FI_RGBA_GREEN] = sample(1);
      out[FI_RGBA_BLUE] = sample(2);
      out[FI_RGBA_ALPHA] = sample(3);
    }
  }
  return image.release();
}

}  // namespace rk
