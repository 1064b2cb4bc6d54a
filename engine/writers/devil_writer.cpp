#include <IL/il.h>
#include <IL/ilu.h>

#include <cstdio>
#include <new>
#include <vector>

#include "base/checked_file.h"
#include "engine/fi_image.h"
#include "engine/format_registry.h"
#include "engine/writers/image_writers.h"

namespace rk {
namespace {

// Empties DevIL's error stack so that a later failure reports its own cause.
void ClearDevilErrors() {
  while (ilGetError() != IL_NO_ERROR) {
  }
}

std::string DevilFailure(const char* what) {
  const ILenum code = ilGetError();
  std::string reason = what;
  if (code != IL_NO_ERROR) {
    ILconst_string text = iluErrorString(code);
    reason += ": ";
    reason += text ? text : "unknown DevIL error";
  }
  return reason;
}

// DevIL 1.7.8 refuses pcx when asked to save to a stream or to memory ("invalid enumerant"); it
// saves pcx only to a file name.
bool SavesToStream(ILenum format) { return format != kIlPcx; }

// The file DevIL's own file calls write to while a DevilWritesTo is alive.
thread_local CheckedFile* tDevilTarget = nullptr;

CheckedFile& Target(ILHANDLE handle) { return *static_cast<CheckedFile*>(handle); }

ILHANDLE ILAPIENTRY OpenTarget(ILconst_string) { return tDevilTarget; }
void ILAPIENTRY KeepTargetOpen(ILHANDLE) {}
ILint ILAPIENTRY PutTarget(ILubyte byte, ILHANDLE handle) {
  return Target(handle).Write(&byte, 1) ? byte : IL_EOF;
}
ILint ILAPIENTRY SeekTarget(ILHANDLE handle, ILint offset, ILint origin) {
  return Target(handle).Seek(offset, origin) ? 0 : -1;
}
ILint ILAPIENTRY TellTarget(ILHANDLE handle) { return static_cast<ILint>(Target(handle).Tell()); }
ILint ILAPIENTRY WriteTarget(const void* data, ILuint size, ILuint count, ILHANDLE handle) {
  return Target(handle).Write(data, static_cast<size_t>(size) * count) ? static_cast<ILint>(count)
                                                                       : 0;
}

// Points DevIL's file calls at `file` (whatever name DevIL opens) until it goes out of scope;
// DevIL's origins IL_SEEK_SET, IL_SEEK_CUR and IL_SEEK_END are the system's.
static_assert(IL_SEEK_SET == SEEK_SET && IL_SEEK_CUR == SEEK_CUR && IL_SEEK_END == SEEK_END);
class DevilWritesTo {
 public:
  explicit DevilWritesTo(CheckedFile& file) {
    tDevilTarget = &file;
    ilSetWrite(OpenTarget, KeepTargetOpen, PutTarget, SeekTarget, TellTarget, WriteTarget);
  }
  ~DevilWritesTo() {
    ilResetWrite();
    tDevilTarget = nullptr;
  }
  DevilWritesTo(const DevilWritesTo&) = delete;
  DevilWritesTo& operator=(const DevilWritesTo&) = delete;
};

// Releases the bound DevIL image however the write ends.
class DevilImage {
 public:
  DevilImage() {
    ilGenImages(1, &name_);
    ilBindImage(name_);
  }
  ~DevilImage() { ilDeleteImages(1, &name_); }
  DevilImage(const DevilImage&) = delete;
  DevilImage& operator=(const DevilImage&) = delete;

 private:
  ILuint name_ = 0;
};

}  // namespace

bool WriteThroughDevil(FIBITMAP* image, int ilType, const std::string& path, std::string& error) {
  error.clear();
  if (!image || !FreeImage_HasPixels(image)) {
    error = "no image to write";
    return false;
  }

  // DevIL takes 8-bit BGR or BGRA samples; anything else is widened first, keeping an alpha
  // channel where the image has transparency. FreeImage and other readers refuse DevIL's
  // four-plane pcx files, so pcx always gets three planes.
  FiImage converted;
  FIBITMAP* source = image;
  unsigned depth = FreeImage_GetBPP(image);
  const FREE_IMAGE_TYPE type = FreeImage_GetImageType(image);
  const bool pcx = ilType == kIlPcx;
  if (type != FIT_BITMAP || (depth != 24 && depth != 32) || (pcx && depth == 32)) {
    const bool keepAlpha =
        !pcx && (FreeImage_IsTransparent(image) || type == FIT_RGBA16 || type == FIT_RGBAF);
    converted.reset(keepAlpha ? FreeImage_ConvertTo32Bits(image)
                              : FreeImage_ConvertTo24Bits(image));
    if (!converted) {
      error = "cannot convert the image to 24 or 32 bits for DevIL";
      return false;
    }
    source = converted.get();
    depth = FreeImage_GetBPP(source);
  }

  const bool withAlpha = depth == 32;
  const ILubyte bytesPerPixel = withAlpha ? 4 : 3;
  const ILenum pixelFormat = withAlpha ? IL_BGRA : IL_BGR;
  const unsigned width = FreeImage_GetWidth(source);
  const unsigned height = FreeImage_GetHeight(source);
  const unsigned rowLength = width * bytesPerPixel;

  std::vector<BYTE> pixels;
  try {
    pixels.resize(static_cast<size_t>(rowLength) * height);
  } catch (const std::bad_alloc&) {
    error = "out of memory for the DevIL pixel buffer";
    return false;
  }
  // Bottom row first, which is DevIL's own default origin; no padding between rows.
  FreeImage_ConvertToRawBits(pixels.data(), source, static_cast<int>(rowLength), depth,
                             FI_RGBA_RED_MASK, FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK, FALSE);

  ClearDevilErrors();
  DevilImage bound;
  const ILubyte imageDepth = static_cast<ILubyte>(ilGetInteger(IL_IMAGE_DEPTH));
  if (!ilTexImage(width, height, imageDepth > 0 ? imageDepth : 1, bytesPerPixel, pixelFormat,
                  IL_UNSIGNED_BYTE, pixels.data())) {
    error = DevilFailure("DevIL cannot take the image");
    return false;
  }
  // The pixels now live in DevIL's copy.
  std::vector<BYTE>().swap(pixels);
  converted.reset();

  CheckedFile file;
  if (!file.Open(path, error)) return false;
  const ILenum format = static_cast<ILenum>(ilType);
  bool saved = false;
  if (SavesToStream(format)) {
    // DevIL writes through a checked stdio view, so that a write it ignores still fails the save.
    std::FILE* stream = file.AsFile();
    if (!stream) {
      error = "cannot write " + path + ": no stream over the file";
      return false;
    }
    saved = ilSaveF(format, stream) != 0;
  } else {
    // DevIL saves this format only by file name; its file calls are pointed at the checked file.
    ilEnable(IL_FILE_OVERWRITE);
    DevilWritesTo redirect(file);
    saved = ilSave(format, path.c_str()) != 0;
  }
  const std::string refusal = saved ? "" : DevilFailure("DevIL cannot write the file");
  if (!file.Finish(error)) return false;
  if (!saved) {
    error = refusal;
    return false;
  }
  return true;
}

}  // namespace rk
