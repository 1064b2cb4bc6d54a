#include "engine/pipeline.h"

#include <FreeImage.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "engine/conversion_job.h"
#include "engine/fi_image.h"
#include "engine/format_registry.h"
#include "engine/output_naming.h"
#include "engine/stages/geometry.h"
#include "engine/stages/stages.h"
#include "engine/targa/targa_check.h"
#include "engine/targa/targa_reader.h"
#include "engine/writers/freeimage_io.h"
#include "engine/writers/image_writers.h"
#include "engine/writers/output_encoding.h"
#include "engine/writers/png_encoder.h"
#include "engine/writers/safe_save.h"
#include "engine/writers/verify_output.h"
#include "settings/app_settings.h"

namespace rk {

void (*gInsideSaveForTests)() = nullptr;
void (*gBetweenCheckAndLoadForTests)(const std::string& path) = nullptr;

namespace {

// The registry row of the current output format; nullptr for an unknown extension.
const OutputFormat* OutputRow() { return FindOutputFormat(gJob.outputExtension); }

// Formats that cannot keep an alpha channel get transparency flattened onto white.
bool KeepsAlpha() {
  const OutputFormat* row = OutputRow();
  return row != nullptr && row->keepsAlpha;
}

unsigned Width(FIBITMAP* image) { return FreeImage_GetWidth(image); }
unsigned Height(FIBITMAP* image) { return FreeImage_GetHeight(image); }

// Squeezes an image larger than the format's size limit to limit x limit.
FIBITMAP* IconSizeLimitStage(FIBITMAP* image) {
  const OutputFormat* row = OutputRow();
  const ImageSize size{Width(image), Height(image)};
  const ImageSize limited = SizeLimitedSize(row != nullptr ? row->sizeLimit : 0, size);
  if (limited == size) return image;
  return Replace(image, FreeImage_Rescale(image, static_cast<int>(limited.width),
                                          static_cast<int>(limited.height), FILTER_BICUBIC));
}

// The depths before and after flattening of the current file, 0 when it was not flattened: the
// cut from 32 to 24 bits that flattening makes belongs to the output format, like the depth
// conversion at the end.
thread_local int32_t tFlattenedFrom = 0;
thread_local int32_t tFlattenedTo = 0;
// The current file was loaded as 32 bits with alpha 0 in every pixel. Such files (many game
// textures) carry no transparency at all: the channel is unused, and taking it at its word would
// turn the whole picture invisible, or white where transparency is flattened.
thread_local bool tEmptyAlpha = false;

constexpr const char* kEmptyAlphaWarning = "alpha channel is 0 everywhere";

int32_t Depth(FIBITMAP* image) { return static_cast<int32_t>(FreeImage_GetBPP(image)); }

// True for a 32-bit image whose alpha is 0 in every pixel; stops at the first other value.
bool HasEmptyAlpha(FIBITMAP* image) {
  if (FreeImage_GetImageType(image) != FIT_BITMAP || Depth(image) != 32) return false;
  const unsigned width = Width(image);
  for (unsigned y = 0; y < Height(image); ++y) {
    const BYTE* pixel = FreeImage_GetScanLine(image, static_cast<int>(y));
    for (unsigned x = 0; x < width; ++x, pixel += 4) {
      if (pixel[FI_RGBA_ALPHA] != 0) return false;
    }
  }
  return true;
}

// The colours of a 32-bit image as stored, without its alpha channel.
FIBITMAP* DropAlpha(FIBITMAP* image) {
  FIBITMAP* opaque = FreeImage_ConvertTo24Bits(image);
  if (opaque) FreeImage_CloneMetadata(opaque, image);
  return opaque;
}

// One channel of a pixel with opacity `alpha` (0..255) laid onto white, rounded to the nearest
// level: (a * c + (255 - a) * 255) / 255. An integer over 255 never ends in exactly one half
// (255 is odd), so adding 127 before the integer division rounds every value to the nearest.
BYTE OntoWhite(unsigned alpha, unsigned colour) {
  return static_cast<BYTE>((alpha * colour + (255 - alpha) * 255 + 127) / 255);
}

// A 32-bit image laid onto white as a 24-bit image, for formats that cannot store alpha: alpha 0
// gives white, 255 the colour, anything between OntoWhite. Every format without alpha gets these
// same values (FreeImage_Composite divides by 256 and so ran up to two levels dark).
FIBITMAP* CompositeOntoWhite32(FIBITMAP* image) {
  const unsigned width = FreeImage_GetWidth(image);
  const unsigned height = FreeImage_GetHeight(image);
  FIBITMAP* flat = FreeImage_Allocate(static_cast<int>(width), static_cast<int>(height), 24,
                                      FI_RGBA_RED_MASK, FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK);
  if (!flat) return nullptr;
  for (unsigned y = 0; y < height; ++y) {
    const BYTE* in = FreeImage_GetScanLine(image, static_cast<int>(y));
    BYTE* out = FreeImage_GetScanLine(flat, static_cast<int>(y));
    for (unsigned x = 0; x < width; ++x, in += 4, out += 3) {
      const unsigned alpha = in[FI_RGBA_ALPHA];
      if (alpha == 255) {
        out[FI_RGBA_BLUE] = in[FI_RGBA_BLUE];
        out[FI_RGBA_GREEN] = in[FI_RGBA_GREEN];
        out[FI_RGBA_RED] = in[FI_RGBA_RED];
      } else if (alpha == 0) {
        out[FI_RGBA_BLUE] = out[FI_RGBA_GREEN] = out[FI_RGBA_RED] = 255;
      } else {
        out[FI_RGBA_BLUE] = OntoWhite(alpha, in[FI_RGBA_BLUE]);
        out[FI_RGBA_GREEN] = OntoWhite(alpha, in[FI_RGBA_GREEN]);
        out[FI_RGBA_RED] = OntoWhite(alpha, in[FI_RGBA_RED]);
      }
    }
  }
  FreeImage_CloneMetadata(flat, image);
  return flat;
}

// A colour-mapped image with a transparency table laid onto white by the same rule, entry by
// entry: it keeps its pixels and its depth, so the depth conversion has no colours to requantise
// (a 24-bit detour came back from the quantiser a level off, and as grey levels in jpg).
FIBITMAP* CompositeColourMapOntoWhite(FIBITMAP* image) {
  FIBITMAP* flat = FreeImage_Clone(image);
  if (!flat) return nullptr;
  RGBQUAD* palette = FreeImage_GetPalette(flat);
  const BYTE* alphas = FreeImage_GetTransparencyTable(image);
  const unsigned count =
      std::min(FreeImage_GetTransparencyCount(image), FreeImage_GetColorsUsed(flat));
  for (unsigned i = 0; palette != nullptr && alphas != nullptr && i < count; ++i) {
    palette[i].rgbRed = OntoWhite(alphas[i], palette[i].rgbRed);
    palette[i].rgbGreen = OntoWhite(alphas[i], palette[i].rgbGreen);
    palette[i].rgbBlue = OntoWhite(alphas[i], palette[i].rgbBlue);
  }
  // Grey levels stay grey levels: the pixels take the flattened level and the ramp stays whole,
  // where flattening its entries would turn the ramp into a colour map.
  if (FreeImage_GetBPP(flat) == 8 && FreeImage_GetColorType(image) == FIC_MINISBLACK) {
    BYTE level[256];
    for (unsigned i = 0; i < 256; ++i) {
      level[i] = i < count && alphas != nullptr ? OntoWhite(alphas[i], i) : static_cast<BYTE>(i);
      palette[i].rgbRed = palette[i].rgbGreen = palette[i].rgbBlue = static_cast<BYTE>(i);
    }
    for (unsigned y = 0; y < FreeImage_GetHeight(flat); ++y) {
      BYTE* row = FreeImage_GetScanLine(flat, static_cast<int>(y));
      for (unsigned x = 0; x < FreeImage_GetWidth(flat); ++x) row[x] = level[row[x]];
    }
  }
  FreeImage_SetTransparencyTable(flat, nullptr, 0);
  FreeImage_SetTransparent(flat, FALSE);
  return flat;
}

FIBITMAP* FlattenTransparencyStage(FIBITMAP* image) {
  if (KeepsAlpha() || !FreeImage_IsTransparent(image)) return image;
  const int32_t from = Depth(image);
  if (tEmptyAlpha && from == 32) {
    // An unused alpha channel is dropped rather than flattened: the colours stay as stored.
    image = Replace(image, DropAlpha(image));
    if (!image) return nullptr;
    tFlattenedFrom = from;
    tFlattenedTo = Depth(image);
    return image;
  }
  image =
      Replace(image, from == 32 ? CompositeOntoWhite32(image) : CompositeColourMapOntoWhite(image));
  if (!image) return nullptr;
  tFlattenedFrom = from;
  tFlattenedTo = Depth(image);
  gJob.warnings.push_back("alpha channel flattened onto white (" + gJob.outputExtension +
                          " has no alpha)");
  return image;
}

// Records what the final depth conversion lost: a depth below both the source's and the one
// the stages left (stages the user asked for, such as greyscale or dithering, lower the depth on
// purpose), and an alpha channel that the conversion dropped.
void NoteDepthLoss(int32_t before, bool hadAlpha, FIBITMAP* finished) {
  const int32_t saved = Depth(finished);
  int32_t reference = before;
  if (tFlattenedFrom > tFlattenedTo && before == tFlattenedTo) reference = tFlattenedFrom;
  reference = std::min(reference, gJob.sourceDepth);
  if (saved < reference) {
    gJob.warnings.push_back("depth reduced from " + std::to_string(reference) + " to " +
                            std::to_string(saved) + " bits");
  }
  if (hadAlpha && !FreeImage_IsTransparent(finished)) {
    gJob.warnings.push_back("alpha channel dropped by the conversion to " + std::to_string(saved) +
                            " bits");
  }
}

// The last message FreeImage reported while this thread loaded or saved, for failure reasons.
thread_local std::string tLastLibraryMessage;

void RememberLibraryMessage(FREE_IMAGE_FORMAT, const char* message) {
  tLastLibraryMessage = message ? message : "";
  while (!tLastLibraryMessage.empty() &&
         (tLastLibraryMessage.back() == '\n' || tLastLibraryMessage.back() == ' ')) {
    tLastLibraryMessage.pop_back();
  }
}

// `fallback`, followed by what FreeImage said about it when it said anything.
// FreeImage's messages go to RememberLibraryMessage from the first load or save on.
void ListenToFreeImage() {
  static const bool listening = [] {
    FreeImage_SetOutputMessage(RememberLibraryMessage);
    return true;
  }();
  (void)listening;
}

std::string WithLibraryMessage(const std::string& fallback) {
  if (tLastLibraryMessage.empty()) return fallback;
  return fallback + " (" + tLastLibraryMessage + ")";
}

using Writer = bool (*)(FIBITMAP* image, const std::string& path, std::string& error);

bool WriteWithFreeImage(FIBITMAP* image, const std::string& path, std::string& error) {
  tLastLibraryMessage.clear();
  if (SaveThroughCheckedFile(static_cast<FREE_IMAGE_FORMAT>(gJob.saveType), image, gJob.saveFlags,
                             path, error)) {
    return true;
  }
  if (error.empty()) {
    error = WithLibraryMessage("FreeImage could not write the " + gJob.outputExtension + " file");
  }
  return false;
}

// FreeImage's PBM writer stores its palette indices as they are, but in a PBM file 1 means
// black: with the black-first palette of a dithered image every picture came out as its
// negative. Write a copy whose set bits are the dark pixels.
bool WritePbm(FIBITMAP* image, const std::string& path, std::string& error) {
  FiImage copy(FreeImage_Clone(image));
  if (!copy) {
    error = "out of memory";
    return false;
  }
  const RGBQUAD* palette = FreeImage_GetPalette(copy.get());
  auto brightness = [](const RGBQUAD& c) {
    return c.rgbRed * 299 + c.rgbGreen * 587 + c.rgbBlue * 114;
  };
  if (FreeImage_GetBPP(copy.get()) == 1 && palette &&
      brightness(palette[0]) < brightness(palette[1])) {
    const unsigned pitch = FreeImage_GetPitch(copy.get());
    for (unsigned y = 0; y < FreeImage_GetHeight(copy.get()); ++y) {
      BYTE* row = FreeImage_GetScanLine(copy.get(), static_cast<int>(y));
      for (unsigned i = 0; i < pitch; ++i) row[i] = static_cast<BYTE>(~row[i]);
    }
    RGBQUAD* entries = FreeImage_GetPalette(copy.get());
    std::swap(entries[0], entries[1]);
  }
  return WriteWithFreeImage(copy.get(), path, error);
}

// FreeImage's PFM writer stores the top row first, but PFM rows run from the bottom up: other
// programs showed every picture upside down. Write a flipped copy.
bool WritePfm(FIBITMAP* image, const std::string& path, std::string& error) {
  FiImage copy(FreeImage_Clone(image));
  if (!copy || !FreeImage_FlipVertical(copy.get())) {
    error = "out of memory";
    return false;
  }
  return WriteWithFreeImage(copy.get(), path, error);
}

// Interlaced png stays with FreeImage; every other png goes through our encoder.
bool WritePngFormat(FIBITMAP* image, const std::string& path, std::string& error) {
  if (PngFlagsInterlaced(gJob.saveFlags)) return WriteWithFreeImage(image, path, error);
  return WritePng(image, gJob.saveFlags, path, error);
}

bool WriteJpegFormat(FIBITMAP* image, const std::string& path, std::string& error) {
  if (!JpegWriterTakes(image)) return WriteWithFreeImage(image, path, error);
  return WriteJpeg(image, gJob.saveFlags, path, error);
}

bool WriteDevilFormat(FIBITMAP* image, const std::string& path, std::string& error) {
  return WriteThroughDevil(image, gJob.saveType, path, error);
}

Writer BmpWriterOf(FIBITMAP* image) {
  switch (BmpWriterFor(gJob.targetDepth, Depth(image), gSettings.output)) {
    case BmpWriter::kExactColourTable:
      return WriteExactColorTableBmp;
    case BmpWriter::kRle8:
      return WriteRle8Bmp;
    case BmpWriter::kFreeImage:
      break;
  }
  return WriteWithFreeImage;
}

// The writer for the finished image, by the format's writer column and, for bmp, by depth and
// options.
Writer ChooseWriter(FIBITMAP* image) {
  const OutputFormat* row = OutputRow();
  if (row == nullptr) return WriteWithFreeImage;
  switch (row->writer) {
    case FormatWriter::kDevil:
      return WriteDevilFormat;
    case FormatWriter::kBmp:
      return BmpWriterOf(image);
    case FormatWriter::kIco:
      return WriteIco;
    case FormatWriter::kJxr:
      return WriteJxr;
    case FormatWriter::kPng:
      return WritePngFormat;
    case FormatWriter::kJpeg:
      return WriteJpegFormat;
    case FormatWriter::kPbm:
      return WritePbm;
    case FormatWriter::kPfm:
      return WritePfm;
    case FormatWriter::kDds:
      return WriteDds;
    case FormatWriter::kJpeg2000:
      return row->saveId == FIF_JP2 ? WriteJp2 : WriteJ2k;
    case FormatWriter::kPsd:
      return WritePsd;
    case FormatWriter::kPpm:
      return WritePpm;
    case FormatWriter::kXpm:
      return WriteXpm;
    case FormatWriter::kFreeImage:
      break;
  }
  return WriteWithFreeImage;
}

bool Fail(std::string reason) {
  gJob.failureReason = std::move(reason);
  return false;
}

}  // namespace

// Checks the file before any decoder sees it (when the front check is on), then decodes it:
// 16-bit grey with alpha through our own loader, which FreeImage cannot read, colour maps that
// FreeImage misreads rewritten first, everything else through FreeImage, which never sees the
// TGA 2.0 footer.
FIBITMAP* LoadInputImage(const std::string& path, std::string& problem) {
  ListenToFreeImage();
  tLastLibraryMessage.clear();
  if (!gPipelineOptions.frontCheck) {
    // Only tests switch the check off, to meet the decoder with the raw file.
    FIBITMAP* image = FreeImage_Load(FIF_TARGA, path.c_str(), TARGA_DEFAULT);
    if (!image) problem = WithLibraryMessage("cannot read the file as a Targa image");
    return image;
  }
  // One descriptor for the check and the load: a file put in the input's place in between is
  // neither checked nor read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    problem = std::string(kCannotOpen) + std::system_category().message(errno);
    return nullptr;
  }
  TargaFacts facts;
  if (!CheckTargaDescriptor(fd, problem, &facts, gPipelineOptions.limits)) {
    ::close(fd);
    if (!problem.starts_with(kCannotOpen)) problem = "refused by the Targa check: " + problem;
    return nullptr;
  }
  if (gBetweenCheckAndLoadForTests) gBetweenCheckAndLoadForTests(path);
  FIBITMAP* image = LoadAcceptedTarga(fd, facts, problem);
  ::close(fd);
  if (!image) problem = WithLibraryMessage(problem);
  return image;
}

bool ConvertCurrentFile() {
  ListenToFreeImage();
  ClearFileResults(gJob);
  tFlattenedFrom = 0;
  tFlattenedTo = 0;
  tEmptyAlpha = false;

  std::string problem;
  FiImage image(LoadInputImage(gJob.inputPath, problem));
  if (!image) return Fail(problem);
  if (Width(image.get()) == 0 || Height(image.get()) == 0) return Fail("the image is empty");
  gJob.sourceDepth = Depth(image.get());
  gJob.sourceColourMapped = IsColourMapped(image.get());
  gJob.sourceWidth = static_cast<int32_t>(Width(image.get()));
  gJob.sourceHeight = static_cast<int32_t>(Height(image.get()));
  tEmptyAlpha = HasEmptyAlpha(image.get());
  if (tEmptyAlpha) gJob.warnings.push_back(kEmptyAlphaWarning);
  // Known this early, so the watermark text shows this file's depth, not the previous one's.
  if (gJob.automaticDepth) {
    gJob.targetDepth = AutomaticDepth(gJob.outputExtension, gJob.sourceDepth);
  }

  // Each stage takes ownership of the image it receives and hands back the one to go on with.
  struct Step {
    const char* failure;
    FIBITMAP* (*run)(FIBITMAP*);
  };
  // clang-format off
  const Step stages[] = {
      {"rotation produced no image",              RotateStage},
      {"resizing produced no image",              [](FIBITMAP* i) { return ResizeStage(i, Width(i), Height(i)); }},
      {"the icon size limit produced no image",   IconSizeLimitStage},
      {"flattening transparency produced no image", FlattenTransparencyStage},
      {"flipping produced no image",              FlipStage},
      {"colour correction produced no image",     ColorCorrectStage},
      {"greyscale conversion produced no image",  GreyscaleStage},
      {"threshold produced no image",             ThresholdStage},
      {"dithering produced no image",             DitherStage},
  };
  // clang-format on
  for (const Step& step : stages) {
    image.reset(step.run(image.release()));
    // A stage that knows why it gave up leaves its own reason.
    if (!image) return Fail(gJob.failureReason.empty() ? step.failure : gJob.failureReason);
  }

  // The size as it stands now is the output size; frame and watermark draw inside it.
  const unsigned width = Width(image.get());
  const unsigned height = Height(image.get());
  gJob.outputWidth = static_cast<int32_t>(width);
  gJob.outputHeight = static_cast<int32_t>(height);

  image.reset(FrameStage(image.release(), width, height));
  if (!image) {
    return Fail(gJob.failureReason.empty() ? "the frame produced no image" : gJob.failureReason);
  }
  image.reset(WatermarkStage(image.release(), width, height));
  if (!image) {
    return Fail(gJob.failureReason.empty() ? "the watermark produced no image"
                                           : gJob.failureReason);
  }
  const int32_t depthBefore = Depth(image.get());
  // Only a conversion that changes the depth can drop alpha; the alpha scan is skipped otherwise.
  const bool hadAlpha = gJob.targetDepth != depthBefore && FreeImage_IsTransparent(image.get());
  image.reset(ConvertDepthStage(image.release()));
  if (!image) {
    return Fail("conversion to " + std::to_string(gJob.targetDepth) + " bits produced no image");
  }
  gJob.outputDepth = StoredDepth(image.get(), gJob.outputExtension);
  NoteDepthLoss(depthBefore, hadAlpha, image.get());

  gJob.outputWidth = static_cast<int32_t>(width);
  gJob.outputHeight = static_cast<int32_t>(height);
  gJob.outputPath = FormOutputPath();
  if (!OutputStaysInsideFolder(gJob.outputPath, problem)) return Fail(problem);

  const Writer writer = ChooseWriter(image.get());
  FIBITMAP* finished = image.get();
  // With verification on, the written file is read back and compared before it counts as
  // saved.
  const bool verify = gPipelineOptions.verify;
  std::string mismatch;
  const FileWriter write = [writer, finished, verify, &mismatch](const std::string& path,
                                                                 std::string& writeError) {
    const bool written = writer(finished, path, writeError);
    if (gInsideSaveForTests) gInsideSaveForTests();
    if (!written || !verify) return written;
    const FileWriter encodeAgain = [writer, finished](const std::string& again,
                                                      std::string& againError) {
      return writer(finished, again, againError);
    };
    if (VerifyWrittenImage(finished, path, gJob.outputExtension, encodeAgain, mismatch)) {
      return true;
    }
    writeError = mismatch;
    return false;
  };
  std::string error;
  // A batch reserves the temporary file itself and renames it into place once it has checked
  // the result; it also removes it when anything fails.
  const bool saved = gJob.temporaryPath.empty()
                         ? SaveAtomically(gJob.outputPath, FormTemporaryPath, write, error)
                         : WriteTemporaryFile(gJob.temporaryPath, write, error);
  if (!saved && !mismatch.empty()) return Fail("verification failed (" + mismatch + ")");
  if (!saved) {
    // The user knows the file by its real name, never by the temporary one.
    for (size_t at = 0; !gJob.temporaryPath.empty() &&
                        (at = error.find(gJob.temporaryPath, at)) != std::string::npos;
         at += gJob.outputPath.size()) {
      error.replace(at, gJob.temporaryPath.size(), gJob.outputPath);
    }
    return Fail("saving failed: " + error);
  }
  return true;
}

}  // namespace rk
