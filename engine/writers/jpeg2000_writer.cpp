#include "engine/writers/jpeg2000_writer.h"

#include <openjpeg.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "base/checked_file.h"
#include "engine/writers/image_writers.h"

namespace rk {
namespace {

// FreeImage's rate for these formats, kept so that its files and ours agree byte for byte
// wherever it can write them (both sides of at least 32 pixels). Like FreeImage, the writer
// takes OpenJPEG's defaults for the rest: six resolution levels (five wavelet decompositions),
// the reversible wavelet, 64 x 64 code-blocks, layer-resolution-component-position order.
constexpr float kRate = 16.0f;  // a sixteenth of the raw size, headers included, in one layer

// What OpenJPEG is given for each kind of bitmap.
struct Layout {
  int components = 0;  // 1 grey, 3 RGB, 4 RGBA; 0 when the image cannot be written
  unsigned precision = 8;
  OPJ_COLOR_SPACE colourSpace = OPJ_CLRSPC_GRAY;
};

Layout LayoutOf(FIBITMAP* image) {
  switch (FreeImage_GetImageType(image)) {
    case FIT_BITMAP:
      switch (FreeImage_GetColorType(image)) {
        case FIC_MINISBLACK:
          // Only 8-bit grey: 1- and 4-bit images are refused, as FreeImage refuses them.
          if (FreeImage_GetBPP(image) != 8) return {};
          return {1, 8, OPJ_CLRSPC_GRAY};
        case FIC_RGB:
          if (FreeImage_GetBPP(image) == 24) return {3, 8, OPJ_CLRSPC_SRGB};
          if (FreeImage_GetBPP(image) == 32) return {4, 8, OPJ_CLRSPC_SRGB};
          return {};  // 16-bit 5-6-5 and 5-5-5
        case FIC_RGBALPHA:
          return {4, 8, OPJ_CLRSPC_SRGB};
        default:
          return {};  // colour maps, inverted grey, CMYK
      }
    case FIT_UINT16:
      return {1, 16, OPJ_CLRSPC_GRAY};
    case FIT_RGB16:
      return {3, 16, OPJ_CLRSPC_SRGB};
    case FIT_RGBA16:
      return {4, 16, OPJ_CLRSPC_SRGB};
    default:
      return {};
  }
}

// The encoder refuses more resolution levels than the shorter side can be halved into: a side
// of n pixels takes 1 + floor(log2 n) levels at most. Returns that, or `most` when smaller.
int ResolutionsFor(unsigned width, unsigned height, int most) {
  const unsigned side = std::min(width, height);
  int levels = 1;
  while (levels < most && (side >> levels) != 0) ++levels;
  return levels;
}

struct ImageDeleter {
  void operator()(opj_image_t* image) const { opj_image_destroy(image); }
};
struct CodecDeleter {
  void operator()(opj_codec_t* codec) const { opj_destroy_codec(codec); }
};
struct StreamDeleter {
  void operator()(opj_stream_t* stream) const { opj_stream_destroy(stream); }
};
using OpjImage = std::unique_ptr<opj_image_t, ImageDeleter>;
using OpjCodec = std::unique_ptr<opj_codec_t, CodecDeleter>;
using OpjStream = std::unique_ptr<opj_stream_t, StreamDeleter>;

// Copies the samples into the components, top row first (FreeImage keeps the bottom row first).
template <typename Sample>
void CopySamples(FIBITMAP* image, opj_image_t& target, const int (&offsets)[4]) {
  const unsigned width = FreeImage_GetWidth(image);
  const unsigned height = FreeImage_GetHeight(image);
  const unsigned components = target.numcomps;
  size_t index = 0;
  for (unsigned y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const Sample*>(
        FreeImage_GetScanLine(image, static_cast<int>(height - 1 - y)));
    for (unsigned x = 0; x < width; ++x, ++index) {
      const Sample* pixel = row + static_cast<size_t>(x) * components;
      for (unsigned c = 0; c < components; ++c) {
        target.comps[c].data[index] = static_cast<OPJ_INT32>(pixel[offsets[c]]);
      }
    }
  }
}

OpjImage ToOpenJpegImage(FIBITMAP* image, const Layout& layout,
                         const opj_cparameters_t& parameters) {
  const unsigned width = FreeImage_GetWidth(image);
  const unsigned height = FreeImage_GetHeight(image);
  opj_image_cmptparm_t componentParameters[4];
  std::memset(componentParameters, 0, sizeof componentParameters);
  for (int c = 0; c < layout.components; ++c) {
    opj_image_cmptparm_t& component = componentParameters[c];
    component.dx = static_cast<OPJ_UINT32>(parameters.subsampling_dx);
    component.dy = static_cast<OPJ_UINT32>(parameters.subsampling_dy);
    component.w = width;
    component.h = height;
    component.prec = layout.precision;
    component.sgnd = 0;
  }
  OpjImage result(opj_image_create(static_cast<OPJ_UINT32>(layout.components), componentParameters,
                                   layout.colourSpace));
  if (!result) return result;
  const auto x0 = static_cast<OPJ_UINT32>(parameters.image_offset_x0);
  const auto y0 = static_cast<OPJ_UINT32>(parameters.image_offset_y0);
  const auto dx = static_cast<OPJ_UINT32>(parameters.subsampling_dx);
  const auto dy = static_cast<OPJ_UINT32>(parameters.subsampling_dy);
  result->x0 = x0;
  result->y0 = y0;
  result->x1 = x0 + (width - 1) * dx + 1;
  result->y1 = y0 + (height - 1) * dy + 1;

  // 8-bit pixels are in the byte order FreeImage was built with; 16-bit pixels are always red,
  // green, blue, alpha words.
  constexpr int kBytes[4] = {FI_RGBA_RED, FI_RGBA_GREEN, FI_RGBA_BLUE, FI_RGBA_ALPHA};
  constexpr int kWords[4] = {0, 1, 2, 3};
  if (layout.precision == 8) {
    constexpr int kGrey[4] = {0, 0, 0, 0};
    CopySamples<BYTE>(image, *result, layout.components == 1 ? kGrey : kBytes);
  } else {
    CopySamples<WORD>(image, *result, kWords);
  }
  return result;
}

// The encoded file, grown as OpenJPEG writes; it seeks back to fill in box lengths.
struct MemoryFile {
  std::vector<unsigned char>* bytes;
  size_t position = 0;
};

OPJ_SIZE_T WriteToMemory(void* data, OPJ_SIZE_T size, void* user) {
  auto& file = *static_cast<MemoryFile*>(user);
  try {
    if (file.bytes->size() < file.position + size) file.bytes->resize(file.position + size);
  } catch (const std::bad_alloc&) {
    return static_cast<OPJ_SIZE_T>(-1);
  }
  std::memcpy(file.bytes->data() + file.position, data, size);
  file.position += size;
  return size;
}

OPJ_OFF_T SkipInMemory(OPJ_OFF_T size, void* user) {
  auto& file = *static_cast<MemoryFile*>(user);
  if (size < 0 && static_cast<size_t>(-size) > file.position) return -1;
  file.position = static_cast<size_t>(static_cast<OPJ_OFF_T>(file.position) + size);
  return size;
}

OPJ_BOOL SeekInMemory(OPJ_OFF_T offset, void* user) {
  if (offset < 0) return OPJ_FALSE;
  static_cast<MemoryFile*>(user)->position = static_cast<size_t>(offset);
  return OPJ_TRUE;
}

// Keeps the encoder's first error message, without its line end.
void RememberError(const char* message, void* user) {
  auto& kept = *static_cast<std::string*>(user);
  if (!kept.empty() || message == nullptr) return;
  kept = message;
  while (!kept.empty() && (kept.back() == '\n' || kept.back() == '\r')) kept.pop_back();
}

void IgnoreMessage(const char*, void*) {}

bool WriteJpeg2000(FIBITMAP* image, Jpeg2000Container container, const std::string& path,
                   std::string& error) {
  std::vector<unsigned char> bytes;
  if (!EncodeJpeg2000(image, container, bytes, error)) return false;
  CheckedFile file;
  if (!file.Open(path, error)) return false;
  file.Write(bytes.data(), bytes.size());
  return file.Finish(error);
}

}  // namespace

bool EncodeJpeg2000(FIBITMAP* image, Jpeg2000Container container, std::vector<unsigned char>& bytes,
                    std::string& error) {
  error.clear();
  bytes.clear();
  if (!image || !FreeImage_HasPixels(image)) {
    error = "no image to write";
    return false;
  }
  const Layout layout = LayoutOf(image);
  if (layout.components == 0) {
    error = "JPEG-2000 takes 8-bit grey, 24 and 32-bit images and 16 bits per channel";
    return false;
  }

  opj_cparameters_t parameters;
  opj_set_default_encoder_parameters(&parameters);
  const int resolutions = ResolutionsFor(FreeImage_GetWidth(image), FreeImage_GetHeight(image),
                                         parameters.numresolution);
  parameters.tcp_numlayers = 1;
  // A side under 32 pixels leaves too few levels to compact the picture, and the headers alone
  // take most of a sixteenth of a small image (16 x 16 pixels came back at 10 dB): such images,
  // which FreeImage cannot write at all, are kept whole (rate 0) instead.
  parameters.tcp_rates[0] = resolutions < parameters.numresolution ? 0.0f : kRate;
  parameters.cp_disto_alloc = 1;
  parameters.tcp_mct = layout.components == 3 ? 1 : 0;
  parameters.numresolution = resolutions;

  OpjImage source;
  try {
    source = ToOpenJpegImage(image, layout, parameters);
  } catch (const std::bad_alloc&) {
  }
  if (!source) {
    error = "out of memory for the JPEG-2000 image";
    return false;
  }

  OpjCodec codec(
      opj_create_compress(container == Jpeg2000Container::kJp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
  OpjStream stream(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE));
  if (!codec || !stream) {
    error = "out of memory for the JPEG-2000 encoder";
    return false;
  }
  std::string libraryError;
  opj_set_info_handler(codec.get(), IgnoreMessage, nullptr);
  opj_set_warning_handler(codec.get(), IgnoreMessage, nullptr);
  opj_set_error_handler(codec.get(), RememberError, &libraryError);

  MemoryFile file{&bytes};
  opj_stream_set_user_data(stream.get(), &file, nullptr);
  opj_stream_set_write_function(stream.get(), WriteToMemory);
  opj_stream_set_skip_function(stream.get(), SkipInMemory);
  opj_stream_set_seek_function(stream.get(), SeekInMemory);

  const bool encoded = opj_setup_encoder(codec.get(), &parameters, source.get()) &&
                       opj_start_compress(codec.get(), source.get(), stream.get()) &&
                       opj_encode(codec.get(), stream.get()) &&
                       opj_end_compress(codec.get(), stream.get());
  if (!encoded) {
    bytes.clear();
    error = "the JPEG-2000 encoder failed";
    if (!libraryError.empty()) error += ": " + libraryError;
    return false;
  }
  return true;
}

bool WriteJ2k(FIBITMAP* image, const std::string& path, std::string& error) {
  return WriteJpeg2000(image, Jpeg2000Container::kCodestream, path, error);
}

bool WriteJp2(FIBITMAP* image, const std::string& path, std::string& error) {
  return WriteJpeg2000(image, Jpeg2000Container::kJp2, path, error);
}

}  // namespace rk
