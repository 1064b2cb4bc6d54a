#pragma once

#include <FreeImage.h>

namespace rk {

// The pictures a watermark is made of, both 32 bits per pixel with alpha, or null when none can
// be made.

// Watermark/Text, expanded and split at "%eol%" (any case), in the loaded watermark font, on its
// background box with padding, alignment, colours and opacities.
FIBITMAP* MakeTextPicture();

// The png, bmp or jpeg file of Watermark/Image drawn with Image Opacity, grey when Image
// Greyscale is on. Null when the file cannot be decoded.
FIBITMAP* MakeImagePicture();

}  // namespace rk
