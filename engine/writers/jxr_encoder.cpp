#include "engine/writers/jxr_encoder.h"

#include <cstdint>
#include <cstdio>
#include <new>
#include <string>

#include "base/checked_file.h"

// jxrlib's headers define min and max as macros; they come last and the macros go.
#include <JXRGlue.h>
#undef min
#undef max

namespace rk {
namespace {

struct LayoutFormat {
  JxrLayout layout;
  const PKPixelFormatGUID* format;
  COLORFORMAT internal;  // Y_ONLY for single-channel images
  bool alpha;
  unsigned bitsPerPixel;
};

// clang-format off
const LayoutFormat kLayoutFormats[] = {
    // layout                   encoder pixel format                      internal  alpha  bits
    {JxrLayout::kBlackWhite,   &GUID_PKPixelFormatBlackWhite,            Y_ONLY,   false,    1},
    {JxrLayout::kGray8,        &GUID_PKPixelFormat8bppGray,              Y_ONLY,   false,    8},
    {JxrLayout::kRgb555,       &GUID_PKPixelFormat16bppRGB555,           YUV_444,  false,   16},
    {JxrLayout::kRgb565,       &GUID_PKPixelFormat16bppRGB565,           YUV_444,  false,   16},
    {JxrLayout::kBgr24,        &GUID_PKPixelFormat24bppBGR,              YUV_444,  false,   24},
    {JxrLayout::kRgb24,        &GUID_PKPixelFormat24bppRGB,              YUV_444,  false,   24},
    {JxrLayout::kBgra32,       &GUID_PKPixelFormat32bppBGRA,             YUV_444,  true,   32},
    {JxrLayout::kRgba32,       &GUID_PKPixelFormat32bppRGBA,             YUV_444,  true,   32},
    {JxrLayout::kRgb48,        &GUID_PKPixelFormat48bppRGB,              YUV_444,  false,   48},
    {JxrLayout::kRgbFloat96,   &GUID_PKPixelFormat96bppRGBFloat,         YUV_444,  false,   96},
    {JxrLayout::kRgbFloat128,  &GUID_PKPixelFormat128bppRGBFloat,        YUV_444,  false,  128},
};
// clang-format on

const LayoutFormat* FindFormat(const PKPixelFormatGUID& format) {
  for (const LayoutFormat& row : kLayoutFormats) {
    if (IsEqualGUID(format, *row.format)) return &row;
  }
  return nullptr;
}

const LayoutFormat* FindLayout(JxrLayout layout) {
  for (const LayoutFormat& row : kLayoutFormats) {
    if (row.layout == layout) return &row;
  }
  return nullptr;
}

CheckedFile& FileOf(WMPStream* stream) { return *static_cast<CheckedFile*>(stream->state.pvObj); }

ERR CloseCheckedStream(WMPStream** stream) {
  // The stream record is ours; the file it writes is finished by whoever opened it.
  delete *stream;
  *stream = nullptr;
  return WMP_errSuccess;
}

Bool CheckedStreamAtEnd(WMPStream*) { return FALSE; }

ERR ReadCheckedStream(WMPStream* stream, void* data, size_t size) {
  return FileOf(stream).Read(data, size) == size ? WMP_errSuccess : WMP_errFileIO;
}

ERR WriteCheckedStream(WMPStream* stream, const void* data, size_t size) {
  return FileOf(stream).Write(data, size) ? WMP_errSuccess : WMP_errFileIO;
}

ERR SetCheckedStreamPosition(WMPStream* stream, size_t position) {
  return FileOf(stream).Seek(static_cast<int64_t>(position), SEEK_SET) ? WMP_errSuccess
                                                                       : WMP_errFileIO;
}

ERR GetCheckedStreamPosition(WMPStream* stream, size_t* position) {
  const int64_t where = FileOf(stream).Tell();
  if (where < 0) return WMP_errFileIO;
  *position = static_cast<size_t>(where);
  return WMP_errSuccess;
}

// A jxrlib stream over `file`, so that every byte the encoder writes is checked.
WMPStream* NewCheckedStream(CheckedFile& file) {
  auto* stream = new WMPStream{};
  stream->state.pvObj = &file;
  stream->fMem = FALSE;
  stream->Close = CloseCheckedStream;
  stream->EOS = CheckedStreamAtEnd;
  stream->Read = ReadCheckedStream;
  stream->Write = WriteCheckedStream;
  stream->SetPos = SetCheckedStreamPosition;
  stream->GetPos = GetCheckedStreamPosition;
  return stream;
}

// Owns the jxrlib objects of one write and releases them in the right order.
struct JxrSession {
  PKFactory* factory = nullptr;
  PKCodecFactory* codecs = nullptr;
  WMPStream* stream = nullptr;  // handed to the encoder once that exists
  PKImageEncode* encoder = nullptr;

  JxrSession() = default;
  JxrSession(const JxrSession&) = delete;
  JxrSession& operator=(const JxrSession&) = delete;
  ~JxrSession() {
    if (encoder) {
      encoder->Release(&encoder);  // also closes the stream it was given
    } else if (stream) {
      stream->Close(&stream);
    }
    if (codecs) codecs->Release(&codecs);
    if (factory) factory->Release(&factory);
  }
};

std::string Failure(const char* what, ERR code) {
  return std::string(what) + " (jxrlib error " + std::to_string(code) + ")";
}

}  // namespace

bool EncodeJxrLossless(const std::string& path, JxrLayout layout, unsigned width, unsigned height,
                       const unsigned char* pixels, unsigned stride, double dotsPerInchX,
                       double dotsPerInchY, std::string& error) {
  error.clear();
  const LayoutFormat* target = FindLayout(layout);
  if (!target || !pixels || width == 0 || height == 0) {
    error = "nothing the JPEG-XR encoder can take";
    return false;
  }

  // Declared first so that it outlives the encoder, which writes to it until it is released.
  CheckedFile file;
  JxrSession session;
  ERR code = PKCreateFactory(&session.factory, PK_SDK_VERSION);
  if (!Failed(code)) code = PKCreateCodecFactory(&session.codecs, WMP_SDK_VERSION);
  if (Failed(code)) {
    error = Failure("cannot start jxrlib", code);
    return false;
  }
  if (!file.Open(path, error)) return false;
  session.stream = NewCheckedStream(file);
  // A write that failed on the way explains an encoder failure better than jxrlib's code.
  // (jxrlib defines Failed as a macro, hence no call of CheckedFile::Failed here.)
  auto failure = [&](const char* what, ERR failed) {
    const std::string writeFailure = file.FailureText();
    return writeFailure.empty() ? Failure(what, failed)
                                : "cannot write " + path + ": " + writeFailure;
  };
  // Created only now: releasing an encoder closes its stream, and it must have one.
  code = session.codecs->CreateCodec(&IID_PKImageWmpEncode,
                                     reinterpret_cast<void**>(&session.encoder));
  if (Failed(code)) {
    error = Failure("cannot create the JPEG-XR encoder", code);
    return false;
  }

  // Quantisation 1 everywhere, the alpha plane included, is JPEG-XR's lossless mode.
  CWMIStrCodecParam parameters{};
  parameters.bVerbose = FALSE;
  parameters.uiDefaultQPIndex = 1;
  parameters.uiDefaultQPIndexAlpha = 1;
  parameters.cfColorFormat = target->internal;
  parameters.bdBitDepth = BD_LONG;
  parameters.olOverlap = OL_ONE;
  parameters.bfBitstreamFormat = SPATIAL;
  parameters.sbSubband = SB_ALL;
  parameters.uAlphaMode = target->alpha ? 2 : 0;  // 2: colour plus a separate alpha plane
  // Floats keep jxrlib's own mantissa length (nLenMantissaOrShift 0): JPEG-XR cannot hold a
  // full 23-bit mantissa, and longer settings make the encoder abort on extreme values.

  code =
      session.encoder->Initialize(session.encoder, session.stream, &parameters, sizeof(parameters));
  session.encoder->pStream =
      session.stream;  // the encoder closes it on release, even after a failure
  session.stream = nullptr;
  if (Failed(code)) {
    error = failure("cannot initialise the JPEG-XR encoder", code);
    return false;
  }

  code = session.encoder->SetPixelFormat(session.encoder, *target->format);
  if (!Failed(code)) {
    code = session.encoder->SetSize(session.encoder, static_cast<I32>(width),
                                    static_cast<I32>(height));
  }
  if (!Failed(code)) {
    code = session.encoder->SetResolution(
        session.encoder, static_cast<Float>(dotsPerInchX > 0 ? dotsPerInchX : 96.0),
        static_cast<Float>(dotsPerInchY > 0 ? dotsPerInchY : 96.0));
  }
  if (Failed(code)) {
    error = failure("the JPEG-XR encoder refuses the image format", code);
    return false;
  }
  // The encoder reads but never writes the pixels; its interface just lacks the const.
  code = session.encoder->WritePixels(session.encoder, height, const_cast<U8*>(pixels), stride);
  if (Failed(code)) {
    error = failure("cannot encode the JPEG-XR image", code);
    return false;
  }
  // Releasing the encoder lets it write what it still holds before the file is finished.
  session.encoder->Release(&session.encoder);
  session.encoder = nullptr;
  return file.Finish(error);
}

bool DecodeJxr(const std::string& path, JxrPixels& out, std::string& error) {
  error.clear();
  // The decoder is made directly, not chosen by the file's extension: the file may be read
  // under a temporary name.
  PKImageDecode* decoder = nullptr;
  WMPStream* stream = nullptr;
  ERR code = CreateWS_File(&stream, path.c_str(), "rb");
  if (!Failed(code)) {
    code = PKCodecFactory_CreateCodec(&IID_PKImageWmpDecode, reinterpret_cast<void**>(&decoder));
  }
  if (!Failed(code)) code = decoder->Initialize(decoder, stream);
  if (Failed(code) || decoder == nullptr) {
    if (decoder != nullptr) decoder->Release(&decoder);
    if (stream != nullptr) stream->Close(&stream);
    error = Failure("jxrlib cannot read the file", code);
    return false;
  }
  // From here the decoder closes the stream when it is released.
  decoder->fStreamOwner = TRUE;
  PKPixelFormatGUID format{};
  I32 width = 0;
  I32 height = 0;
  code = decoder->GetPixelFormat(decoder, &format);
  if (!Failed(code)) code = decoder->GetSize(decoder, &width, &height);
  const LayoutFormat* layout = Failed(code) ? nullptr : FindFormat(format);
  if (layout == nullptr || width <= 0 || height <= 0) {
    decoder->Release(&decoder);
    error = Failed(code) ? Failure("jxrlib cannot read the header", code)
                         : "a JPEG-XR pixel format this program does not write";
    return false;
  }
  // 2: the colour and the separate alpha plane.
  if (layout->alpha) decoder->WMP.wmiSCP.uAlphaMode = 2;
  out.layout = layout->layout;
  out.width = static_cast<unsigned>(width);
  out.height = static_cast<unsigned>(height);
  out.stride = ((out.width * layout->bitsPerPixel + 31) / 32) * 4;
  try {
    out.pixels.assign(static_cast<size_t>(out.stride) * out.height, 0);
  } catch (const std::bad_alloc&) {
    decoder->Release(&decoder);
    error = "out of memory for the decoded JPEG-XR image";
    return false;
  }
  const PKRect whole{0, 0, width, height};
  code = decoder->Copy(decoder, &whole, out.pixels.data(), out.stride);
  decoder->Release(&decoder);
  if (Failed(code)) {
    error = Failure("jxrlib cannot decode the pixels", code);
    return false;
  }
  return true;
}

}  // namespace rk
