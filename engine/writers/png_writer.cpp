#include "engine/writers/image_writers.h"
#include "engine/writers/png_encoder.h"

namespace rk {

bool WritePng(FIBITMAP* image, int saveFlags, const std::string& path, std::string& error) {
  CheckedFile file;
  if (!file.Open(path, error)) return false;
  std::string encodeError;
  const bool encoded = EncodePng(image, PngEncodingOfFlags(saveFlags), file, encodeError);
  // A failed write explains a refusal better than the encoder's own words, so it comes first.
  if (!file.Finish(error)) return false;
  if (!encoded) error = encodeError;
  return encoded;
}

}  // namespace rk
