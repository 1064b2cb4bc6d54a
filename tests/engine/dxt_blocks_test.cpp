#include "engine/writers/dxt_blocks.h"

#include <gtest/gtest.h>
#include <squish.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>

namespace rk {
namespace {

using Block = std::array<uint8_t, 64>;

// The block as a decoder sees it (libsquish's, an independent implementation).
Block Decoded(const Block& source, int mask, bool withAlpha) {
  uint8_t bytes[16];
  if (withAlpha) {
    EncodeAlphaBlock(source.data(), mask, bytes);
    EncodeColourBlock(source.data(), mask, bytes + 8);
  } else {
    EncodeColourBlock(source.data(), mask, bytes);
  }
  Block out{};
  squish::Decompress(out.data(), bytes, withAlpha ? squish::kDxt5 : squish::kDxt1);
  return out;
}

// The largest difference of channel `first`..`last` over the pixels of `mask`.
int Worst(const Block& a, const Block& b, int mask, int first, int last) {
  int worst = 0;
  for (size_t i = 0; i < 16; ++i) {
    if (!(mask & (1 << i))) continue;
    for (auto c = static_cast<size_t>(first); c <= static_cast<size_t>(last); ++c)
      worst = std::max(worst, std::abs(a[i * 4 + c] - b[i * 4 + c]));
  }
  return worst;
}

struct BlockCase {
  const char* name;
  std::function<Block()> make;
  int mask;
  int colourLimit;  // the largest colour difference allowed after decoding
  int alphaLimit;
};

Block Fill(const std::function<void(int x, int y, uint8_t* pixel)>& paint) {
  Block block{};
  for (int i = 0; i < 16; ++i) paint(i % 4, i / 4, block.data() + i * 4);
  return block;
}

class DxtBlockCases : public testing::TestWithParam<BlockCase> {};

TEST_P(DxtBlockCases, DecodeCloseToTheSource) {
  const BlockCase& c = GetParam();
  const Block source = c.make();
  const Block colour = Decoded(source, c.mask, false);
  EXPECT_LE(Worst(source, colour, c.mask, 0, 2), c.colourLimit);
  const Block both = Decoded(source, c.mask, true);
  EXPECT_LE(Worst(source, both, c.mask, 0, 2), c.colourLimit);
  EXPECT_LE(Worst(source, both, c.mask, 3, 3), c.alphaLimit);
}

INSTANTIATE_TEST_SUITE_P(
    Dxt, DxtBlockCases,
    testing::Values(
        // One colour: the pair of end points whose third comes nearest, within 1 of every value.
        BlockCase{"one_colour",
                  [] {
                    return Fill([](int, int, uint8_t* p) {
                      p[0] = 201;
                      p[1] = 77;
                      p[2] = 13;
                      p[3] = 255;
                    });
                  },
                  0xFFFF, 1, 0},
        // Two colours that 5:6:5 holds exactly.
        BlockCase{"two_exact_colours",
                  [] {
                    return Fill([](int x, int, uint8_t* p) {
                      p[0] = x < 2 ? 255 : 0;
                      p[1] = x < 2 ? 0 : 255;
                      p[2] = 0;
                      p[3] = 255;
                    });
                  },
                  0xFFFF, 0, 0},
        // A grey ramp of 16 values over 150 levels: four colours leave at most a sixth of the
        // range (25) between a pixel and the nearest.
        BlockCase{"ramp",
                  [] {
                    return Fill([](int x, int y, uint8_t* p) {
                      p[0] = p[1] = p[2] = static_cast<uint8_t>(40 + 10 * (x + 4 * y));
                      p[3] = 255;
                    });
                  },
                  0xFFFF, 25, 0},
        // Alpha on the 8 evenly spaced values between its ends is held exactly.
        BlockCase{"alpha_steps",
                  [] {
                    return Fill([](int x, int y, uint8_t* p) {
                      p[0] = 10;
                      p[1] = 20;
                      p[2] = 30;
                      p[3] = static_cast<uint8_t>(30 + 7 * ((x + 4 * y) % 8));
                    });
                  },
                  0xFFFF, 8, 0},
        // Holes and soft edges: 0 and 255 besides a few values, where the 6-value mode wins.
        BlockCase{"alpha_holes",
                  [] {
                    return Fill([](int x, int y, uint8_t* p) {
                      p[0] = 90;
                      p[1] = 90;
                      p[2] = 90;
                      p[3] = static_cast<uint8_t>(x == 0 ? 0 : x == 3 ? 255 : 100 + 5 * y);
                    });
                  },
                  0xFFFF, 8, 3},
        // A corner block of an image 1 x 2 pixels: pixels outside the mask are garbage.
        BlockCase{"corner",
                  [] {
                    return Fill([](int x, int y, uint8_t* p) {
                      const bool in = x == 0 && y < 2;
                      p[0] = in ? 250 : 0;
                      p[1] = in ? 4 : 255;
                      p[2] = in ? 128 : 7;
                      p[3] = in ? 90 : 3;
                    });
                  },
                  0x0011, 4, 0},
        BlockCase{"empty", [] { return Block{}; }, 0, 0, 0}),
    [](const testing::TestParamInfo<BlockCase>& param) { return std::string(param.param.name); });

// Over many blocks of smooth noise, as photographs have, our blocks decode at least as close to
// the source as libsquish's range fit (the encoder the writer used before).
TEST(DxtBlocks, PhotographLikeBlocksAreAtLeastAsGoodAsTheRangeFit) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> base(20, 235);
  std::uniform_int_distribution<int> noise(-12, 12);
  double ours = 0;
  double range = 0;
  for (int n = 0; n < 2000; ++n) {
    const int r = base(random), g = base(random), b = base(random);
    Block source{};
    for (size_t i = 0; i < 16; ++i) {
      const int shade = static_cast<int>((i % 4) * 6 + (i / 4) * 4);
      source[i * 4 + 0] = static_cast<uint8_t>(std::clamp(r + shade + noise(random), 0, 255));
      source[i * 4 + 1] = static_cast<uint8_t>(std::clamp(g + shade + noise(random), 0, 255));
      source[i * 4 + 2] = static_cast<uint8_t>(std::clamp(b - shade + noise(random), 0, 255));
      source[i * 4 + 3] = 255;
    }
    const Block mine = Decoded(source, 0xFFFF, false);
    uint8_t bytes[8];
    squish::Compress(source.data(), bytes, squish::kDxt1 | squish::kColourRangeFit);
    Block theirs{};
    squish::Decompress(theirs.data(), bytes, squish::kDxt1);
    for (size_t i = 0; i < 64; ++i) {
      if (i % 4 == 3) continue;
      ours += (source[i] - mine[i]) * (source[i] - mine[i]);
      range += (source[i] - theirs[i]) * (source[i] - theirs[i]);
    }
  }
  EXPECT_LT(ours, range) << "squared error, ours " << ours << ", range fit " << range;
}

}  // namespace
}  // namespace rk
