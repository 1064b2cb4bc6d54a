// jpg files written straight from the bitmap's rows with libjpeg. FreeImage's writer copies every
// row and swaps its red and blue bytes one pixel at a time before handing it to libjpeg, which
// cost as much as a sixth of a jpg conversion; libjpeg-turbo reads blue-green-red rows itself.
// The encoder is set up exactly as FreeImage sets it up, so the files are the same byte for byte.

// jpeglib.h needs size_t and FILE declared before it.
// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <csetjmp>
#include <vector>

#include "base/checked_file.h"
#include "engine/writers/image_writers.h"

namespace rk {
namespace {

// libjpeg reports a fatal error by calling error_exit, which must not return: it jumps back to
// the encoding function, which then gives up. No object with a destructor lives between the two.
struct ErrorJump {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void JumpOnError(j_common_ptr info) {
  auto* error = reinterpret_cast<ErrorJump*>(info->err);
  info->err->format_message(info, error->message);
  std::longjmp(error->jump, 1);
}

void IgnoreMessage(j_common_ptr) {}

// Compressed bytes go to the checked file in blocks of 64 KiB; a failed write is recorded there
// and reported when the file is finished.
struct FileDestination {
  jpeg_destination_mgr manager;
  CheckedFile* file;
  JOCTET* buffer;
  size_t size;
};

void StartBuffer(j_compress_ptr info) {
  auto* destination = reinterpret_cast<FileDestination*>(info->dest);
  destination->manager.next_output_byte = destination->buffer;
  destination->manager.free_in_buffer = destination->size;
}

boolean WriteBuffer(j_compress_ptr info) {
  auto* destination = reinterpret_cast<FileDestination*>(info->dest);
  destination->file->Write(destination->buffer, destination->size);
  StartBuffer(info);
  return TRUE;
}

void WriteRest(j_compress_ptr info) {
  auto* destination = reinterpret_cast<FileDestination*>(info->dest);
  destination->file->Write(destination->buffer,
                           destination->size - destination->manager.free_in_buffer);
}

// The quality FreeImage reads from its save flags: a named level, else the low seven bits
// (0 meaning 75).
int QualityOf(int flags) {
  if ((flags & JPEG_QUALITYBAD) == JPEG_QUALITYBAD) return 10;
  if ((flags & JPEG_QUALITYAVERAGE) == JPEG_QUALITYAVERAGE) return 25;
  if ((flags & JPEG_QUALITYNORMAL) == JPEG_QUALITYNORMAL) return 50;
  if ((flags & JPEG_QUALITYGOOD) == JPEG_QUALITYGOOD) return 75;
  if ((flags & JPEG_QUALITYSUPERB) == JPEG_QUALITYSUPERB) return 100;
  return (flags & 0x7F) == 0 ? 75 : flags & 0x7F;
}

// The horizontal and vertical sampling of the brightness component for a colour image, by the
// save flags; nothing when libjpeg's default (2 x 2) stays.
bool LumaSampling(int flags, int& horizontal, int& vertical) {
  struct Sampling {
    int flag, horizontal, vertical;
  };
  // In the order FreeImage tests them.
  constexpr Sampling kSamplings[] = {{JPEG_SUBSAMPLING_411, 4, 1},
                                     {JPEG_SUBSAMPLING_420, 2, 2},
                                     {JPEG_SUBSAMPLING_422, 2, 1},
                                     {JPEG_SUBSAMPLING_444, 1, 1}};
  for (const Sampling& s : kSamplings) {
    if ((flags & s.flag) == s.flag) {
      horizontal = s.horizontal;
      vertical = s.vertical;
      return true;
    }
  }
  return false;
}

// Encodes `image` into `file`; false with libjpeg's message in `error`. `rows` holds the row
// pointers, top row first.
bool Encode(FIBITMAP* image, int flags, const std::vector<JSAMPROW>& rows, CheckedFile& file,
            std::vector<JOCTET>& buffer, std::string& error) {
  jpeg_compress_struct info{};
  ErrorJump errors{};
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = JumpOnError;
  errors.manager.output_message = IgnoreMessage;
  FileDestination destination{};
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_compress(&info);
    error = std::string("the jpg encoder failed: ") + errors.message;
    return false;
  }
  jpeg_create_compress(&info);
  destination.manager.init_destination = StartBuffer;
  destination.manager.empty_output_buffer = WriteBuffer;
  destination.manager.term_destination = WriteRest;
  destination.file = &file;
  destination.buffer = buffer.data();
  destination.size = buffer.size();
  info.dest = &destination.manager;

  const bool colour = FreeImage_GetBPP(image) == 24;
  info.image_width = FreeImage_GetWidth(image);
  info.image_height = FreeImage_GetHeight(image);
  info.in_color_space = colour ? JCS_EXT_BGR : JCS_GRAYSCALE;
  info.input_components = colour ? 3 : 1;
  jpeg_set_defaults(&info);
  if ((flags & JPEG_PROGRESSIVE) == JPEG_PROGRESSIVE) jpeg_simple_progression(&info);
  if ((flags & JPEG_OPTIMIZE) == JPEG_OPTIMIZE) info.optimize_coding = TRUE;
  info.X_density = static_cast<UINT16>(0.5 + 0.0254 * FreeImage_GetDotsPerMeterX(image));
  info.Y_density = static_cast<UINT16>(0.5 + 0.0254 * FreeImage_GetDotsPerMeterY(image));
  info.density_unit = 1;  // dots per inch
  if ((flags & JPEG_BASELINE) == JPEG_BASELINE) {
    info.write_JFIF_header = FALSE;
    info.write_Adobe_marker = FALSE;
  }
  int horizontal = 0;
  int vertical = 0;
  if (colour && LumaSampling(flags, horizontal, vertical)) {
    info.comp_info[0].h_samp_factor = horizontal;
    info.comp_info[0].v_samp_factor = vertical;
    for (int c = 1; c < 3; ++c) {
      info.comp_info[c].h_samp_factor = 1;
      info.comp_info[c].v_samp_factor = 1;
    }
  }
  jpeg_set_quality(&info, QualityOf(flags), TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    const JDIMENSION left = info.image_height - info.next_scanline;
    jpeg_write_scanlines(&info, const_cast<JSAMPARRAY>(rows.data() + info.next_scanline), left);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

bool HasMetadata(FIBITMAP* image) {
  for (const FREE_IMAGE_MDMODEL model : {FIMD_COMMENTS, FIMD_IPTC, FIMD_XMP, FIMD_EXIF_RAW}) {
    if (FreeImage_GetMetadataCount(model, image) > 0) return true;
  }
  const FIICCPROFILE* profile = FreeImage_GetICCProfile(image);
  return FreeImage_GetThumbnail(image) != nullptr || (profile != nullptr && profile->size > 0);
}

}  // namespace

bool JpegWriterTakes(FIBITMAP* image) {
  if (FreeImage_GetImageType(image) != FIT_BITMAP || HasMetadata(image)) return false;
  switch (FreeImage_GetBPP(image)) {
    case 24:
      return FreeImage_GetColorType(image) == FIC_RGB;
    case 8:
      return FreeImage_GetColorType(image) == FIC_MINISBLACK;
    default:
      return false;
  }
}

bool WriteJpeg(FIBITMAP* image, int saveFlags, const std::string& path, std::string& error) {
  std::vector<JSAMPROW> rows(FreeImage_GetHeight(image));
  for (size_t i = 0; i < rows.size(); ++i) {
    rows[i] = FreeImage_GetScanLine(image, static_cast<int>(rows.size() - 1 - i));
  }
  std::vector<JOCTET> buffer(size_t{1} << 16);
  CheckedFile file;
  if (!file.Open(path, error)) return false;
  std::string encodeError;
  const bool encoded = Encode(image, saveFlags, rows, file, buffer, encodeError);
  // A failed write explains a refusal better than the encoder's own words, so it comes first.
  if (!file.Finish(error)) return false;
  if (!encoded) error = encodeError;
  return encoded;
}

}  // namespace rk
