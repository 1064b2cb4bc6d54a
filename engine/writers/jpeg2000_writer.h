#pragma once

#include <FreeImage.h>

#include <cstdint>
#include <string>
#include <vector>

namespace rk {

// The two ways a JPEG-2000 image is stored.
enum class Jpeg2000Container : uint8_t {
  kCodestream,  // the bare codestream (j2k)
  kJp2,         // the codestream in the JP2 box file (jp2)
};

// Encodes `image` (8-bit grey, 24 or 32 bits, 16-bit grey, RGB16 or RGBA16) into `bytes`, with
// the settings FreeImage uses: one quality layer at a 16:1 rate, the reversible wavelet, the
// colour transform for three components, up to six resolution levels. Images smaller than 32
// pixels on a side get as many levels as their shorter side allows, so every size from 1 x 1
// encodes. The same image always gives the same bytes. On failure `error` says why.
bool EncodeJpeg2000(FIBITMAP* image, Jpeg2000Container container, std::vector<unsigned char>& bytes,
                    std::string& error);

}  // namespace rk
