#pragma once

#include <cstdint>

namespace rk {

// Our own encoder of DXT (BC1/BC3) blocks, for the dds writer. A block is 4 x 4 pixels given as
// 16 red, green, blue, alpha quadruples, row by row; bit i of `mask` set means pixel i is part of
// the image (the last blocks of a side that is not a multiple of 4 hold fewer).

// The colour half of a block: the end points lie on the principal axis of the pixels' colours,
// at the outermost pixels, and are refined once by least squares against the indices they give;
// a block of one colour takes the pair of 5:6:5 end points whose interpolated colour comes
// nearest. Indices pick the nearest of the four colours. Four-colour mode always (alpha is not
// looked at). Writes 8 bytes.
void EncodeColourBlock(const uint8_t rgba[64], int mask, uint8_t out[8]);

// The alpha half of a DXT5 block: the 8-value mode between the block's least and greatest alpha,
// or the 6-value mode with explicit 0 and 255 where that comes closer. Writes 8 bytes.
void EncodeAlphaBlock(const uint8_t rgba[64], int mask, uint8_t out[8]);

}  // namespace rk
