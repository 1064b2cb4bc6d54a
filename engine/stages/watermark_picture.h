#pragma once

#include <FreeImage.h>

#include <string>

namespace rk {

// The pictures a watermark is made of, both 32 bits per pixel with alpha, or null when none can
// be made.

// Watermark/Text, expanded and split at "%eol%" (any case), in the loaded watermark font, on its
// background box with padding, alignment, colours and opacities.
FIBITMAP* MakeTextPicture();

// The png, bmp or jpeg file of Watermark/Image drawn with Image Opacity, grey when Image
// Greyscale is on. Null when the file cannot be decoded.
FIBITMAP* MakeImagePicture();

// True when `path` is a file of a kind a picture watermark can be made of (png, bmp, jpeg), as
// its contents tell, whatever its name.
bool IsWatermarkPictureFile(const std::string& path);

}  // namespace rk
