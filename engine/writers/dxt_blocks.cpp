#include "engine/writers/dxt_blocks.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace rk {
namespace {

// ---- Colour ----

int Expand5(int v) { return (v << 3) | (v >> 2); }
int Expand6(int v) { return (v << 2) | (v >> 4); }

// A 5:6:5 end point, as stored and as decoders widen it to 8 bits a channel.
struct EndPoint {
  uint16_t packed = 0;
  int rgb[3] = {0, 0, 0};
};

EndPoint MakeEndPoint(int r5, int g6, int b5) {
  EndPoint point;
  point.packed = static_cast<uint16_t>((r5 << 11) | (g6 << 5) | b5);
  point.rgb[0] = Expand5(r5);
  point.rgb[1] = Expand6(g6);
  point.rgb[2] = Expand5(b5);
  return point;
}

// The nearest of `levels` + 1 evenly spaced levels to each 8-bit value.
struct LevelTable {
  uint8_t of[256];
};

LevelTable MakeLevelTable(int levels) {
  LevelTable table{};
  for (int v = 0; v < 256; ++v) table.of[v] = static_cast<uint8_t>((v * levels + 127) / 255);
  return table;
}

int Quantise(float value, int levels) {
  static const LevelTable five = MakeLevelTable(31);
  static const LevelTable six = MakeLevelTable(63);
  const int whole = static_cast<int>(std::clamp(value, 0.0f, 255.0f) + 0.5f);
  return (levels == 31 ? five : six).of[std::min(whole, 255)];
}

EndPoint Nearest565(const float rgb[3]) {
  return MakeEndPoint(Quantise(rgb[0], 31), Quantise(rgb[1], 63), Quantise(rgb[2], 31));
}

// The four colours of a block with end points `a` and `b` in four-colour mode, as decoders make
// them: the end points and the thirds between them.
void Palette(const EndPoint& a, const EndPoint& b, int colours[4][3]) {
  for (int c = 0; c < 3; ++c) {
    colours[0][c] = a.rgb[c];
    colours[1][c] = b.rgb[c];
    colours[2][c] = (2 * a.rgb[c] + b.rgb[c]) / 3;
    colours[3][c] = (a.rgb[c] + 2 * b.rgb[c]) / 3;
  }
}

// The pixels of the image in a block, without the ones the mask leaves out.
struct BlockPixels {
  int count = 0;
  int rgb[16][3];
  uint8_t place[16];  // the pixel's place in the block
};

// The palette colour of each pixel in `indices` (by the pixels' order in `pixels`), found along
// the line between the end points: the colours of a block lie on it, so the projection picks
// the nearest at the cost of one dot product. Returns the summed squared error.
int ChooseIndices(const BlockPixels& pixels, const EndPoint& a, const EndPoint& b,
                  uint8_t indices[16]) {
  int colours[4][3];
  Palette(a, b, colours);
  const int dir[3] = {colours[1][0] - colours[0][0], colours[1][1] - colours[0][1],
                      colours[1][2] - colours[0][2]};
  const int length = dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2];
  // Steps along the line from the first end point: index 0, the thirds (2, 3), the second (1).
  static constexpr uint8_t kIndexOfStep[4] = {0, 2, 3, 1};
  int total = 0;
  for (int i = 0; i < pixels.count; ++i) {
    const int* p = pixels.rgb[i];
    int step = 0;
    if (length > 0) {
      const int along = (p[0] - colours[0][0]) * dir[0] + (p[1] - colours[0][1]) * dir[1] +
                        (p[2] - colours[0][2]) * dir[2];
      step = along <= 0 ? 0 : std::min(3, (6 * along + length) / (2 * length));
    }
    const uint8_t index = kIndexOfStep[step];
    indices[i] = index;
    const int dr = p[0] - colours[index][0];
    const int dg = p[1] - colours[index][1];
    const int db = p[2] - colours[index][2];
    total += dr * dr + dg * dg + db * db;
  }
  return total;
}

// For each 8-bit value, the pair of end points (of 2^bits levels) whose colour at a third of the
// way, (2 e0 + e1) / 3 after widening, comes nearest: a flat area is matched more closely than by
// one rounded end point.
struct SingleMatch {
  uint8_t first[256];
  uint8_t second[256];
};

SingleMatch MakeSingleMatch(int levels, int (*expand)(int)) {
  SingleMatch match{};
  for (int v = 0; v < 256; ++v) {
    int best = 1 << 30;
    for (int e0 = 0; e0 < levels; ++e0) {
      for (int e1 = 0; e1 < levels; ++e1) {
        const int error = std::abs((2 * expand(e0) + expand(e1)) / 3 - v);
        if (error < best) {
          best = error;
          match.first[v] = static_cast<uint8_t>(e0);
          match.second[v] = static_cast<uint8_t>(e1);
        }
      }
    }
  }
  return match;
}

const SingleMatch& Match5() {
  static const SingleMatch match = MakeSingleMatch(32, Expand5);
  return match;
}
const SingleMatch& Match6() {
  static const SingleMatch match = MakeSingleMatch(64, Expand6);
  return match;
}

// Writes the block: end points, then each pixel's index (`indices` in the order of `pixels`;
// pixels outside the image take index 0).
void PutColourBlock(EndPoint a, EndPoint b, const BlockPixels& pixels, const uint8_t* indices,
                    uint8_t out[8]) {
  // Four-colour mode needs the first end point greater; swapping them swaps the thirds too.
  static constexpr uint8_t kSame[4] = {0, 1, 2, 3};
  static constexpr uint8_t kSwapped[4] = {1, 0, 3, 2};
  static constexpr uint8_t kOne[4] = {0, 0, 0, 0};
  const uint8_t* map = kSame;
  if (a.packed < b.packed) {
    std::swap(a, b);
    map = kSwapped;
  } else if (a.packed == b.packed) {
    // Equal end points read as the three-colour mode, where index 3 is black: every pixel takes
    // the one colour.
    map = kOne;
  }
  uint32_t bits = 0;
  for (int i = 0; i < pixels.count; ++i) {
    bits |= static_cast<uint32_t>(map[indices[i]]) << (2 * pixels.place[i]);
  }
  out[0] = static_cast<uint8_t>(a.packed);
  out[1] = static_cast<uint8_t>(a.packed >> 8);
  out[2] = static_cast<uint8_t>(b.packed);
  out[3] = static_cast<uint8_t>(b.packed >> 8);
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<uint8_t>(bits >> (8 * i));
}

// The end points that fit the pixels best, by least squares, for the given indices; false when
// every pixel has the same weight (the system has no single answer).
bool RefineEndPoints(const BlockPixels& pixels, const uint8_t indices[16], float first[3],
                     float second[3]) {
  static constexpr float kWeightOfFirst[4] = {1.0f, 0.0f, 2.0f / 3.0f, 1.0f / 3.0f};
  float aa = 0, ab = 0, bb = 0;
  float ap[3] = {0, 0, 0};
  float bp[3] = {0, 0, 0};
  for (int i = 0; i < pixels.count; ++i) {
    const float a = kWeightOfFirst[indices[i]];
    const float b = 1.0f - a;
    aa += a * a;
    ab += a * b;
    bb += b * b;
    for (int c = 0; c < 3; ++c) {
      ap[c] += a * static_cast<float>(pixels.rgb[i][c]);
      bp[c] += b * static_cast<float>(pixels.rgb[i][c]);
    }
  }
  const float determinant = aa * bb - ab * ab;
  if (std::fabs(determinant) < 1e-6f) return false;
  for (int c = 0; c < 3; ++c) {
    first[c] = (ap[c] * bb - bp[c] * ab) / determinant;
    second[c] = (bp[c] * aa - ap[c] * ab) / determinant;
  }
  return true;
}

// ---- Alpha ----

// The eight alpha values of a block with end points `a0` and `a1`: the 8-value mode when a0 > a1,
// else the 6-value mode with 0 and 255 as the last two.
void AlphaPalette(int a0, int a1, int values[8]) {
  values[0] = a0;
  values[1] = a1;
  if (a0 > a1) {
    for (int i = 1; i < 7; ++i) values[i + 1] = ((7 - i) * a0 + i * a1) / 7;
  } else {
    for (int i = 1; i < 5; ++i) values[i + 1] = ((5 - i) * a0 + i * a1) / 5;
    values[6] = 0;
    values[7] = 255;
  }
}

int ChooseAlphaIndices(const uint8_t* rgba, int mask, int a0, int a1, uint8_t indices[16]) {
  int values[8];
  AlphaPalette(a0, a1, values);
  int total = 0;
  for (int i = 0; i < 16; ++i) {
    indices[i] = 0;
    if (!(mask & (1 << i))) continue;
    const int alpha = rgba[i * 4 + 3];
    int best = 1 << 30;
    for (int k = 0; k < 8; ++k) {
      const int error = (alpha - values[k]) * (alpha - values[k]);
      if (error < best) {
        best = error;
        indices[i] = static_cast<uint8_t>(k);
      }
    }
    total += best;
  }
  return total;
}

}  // namespace

void EncodeColourBlock(const uint8_t rgba[64], int mask, uint8_t out[8]) {
  BlockPixels pixels;
  int low[3] = {255, 255, 255};
  int high[3] = {0, 0, 0};
  int sum[3] = {0, 0, 0};
  for (int i = 0; i < 16; ++i) {
    if (!(mask & (1 << i))) continue;
    int* p = pixels.rgb[pixels.count];
    pixels.place[pixels.count++] = static_cast<uint8_t>(i);
    for (int c = 0; c < 3; ++c) {
      p[c] = rgba[i * 4 + c];
      low[c] = std::min(low[c], p[c]);
      high[c] = std::max(high[c], p[c]);
      sum[c] += p[c];
    }
  }
  uint8_t indices[16] = {};
  if (pixels.count == 0) {
    PutColourBlock(EndPoint{}, EndPoint{}, pixels, indices, out);
    return;
  }
  if (low[0] == high[0] && low[1] == high[1] && low[2] == high[2]) {
    const EndPoint a =
        MakeEndPoint(Match5().first[low[0]], Match6().first[low[1]], Match5().first[low[2]]);
    const EndPoint b =
        MakeEndPoint(Match5().second[low[0]], Match6().second[low[1]], Match5().second[low[2]]);
    std::fill(indices, indices + 16, uint8_t{2});
    PutColourBlock(a, b, pixels, indices, out);
    return;
  }

  // The covariance of the colours (times the count squared, in whole numbers), and its principal
  // axis by a few power iterations, started from the covariance's column of the channel that
  // varies most (a start across the axis, as the channels' ranges are for red against green,
  // would never turn towards it).
  const int n = pixels.count;
  int64_t cov[6] = {0, 0, 0, 0, 0, 0};  // rr rg rb gg gb bb
  for (int i = 0; i < n; ++i) {
    const int r = pixels.rgb[i][0] * n - sum[0];
    const int g = pixels.rgb[i][1] * n - sum[1];
    const int b = pixels.rgb[i][2] * n - sum[2];
    cov[0] += r * r;
    cov[1] += r * g;
    cov[2] += r * b;
    cov[3] += g * g;
    cov[4] += g * b;
    cov[5] += b * b;
  }
  float c[6];
  for (int i = 0; i < 6; ++i) c[i] = static_cast<float>(cov[i]);
  static constexpr int kColumn[3][3] = {{0, 1, 2}, {1, 3, 4}, {2, 4, 5}};
  const int widest = c[0] >= c[3] && c[0] >= c[5] ? 0 : c[3] >= c[5] ? 1 : 2;
  float axis[3];
  for (int k = 0; k < 3; ++k) axis[k] = c[kColumn[widest][k]];
  for (int iteration = 0; iteration < 4; ++iteration) {
    const float x = c[0] * axis[0] + c[1] * axis[1] + c[2] * axis[2];
    const float y = c[1] * axis[0] + c[3] * axis[1] + c[4] * axis[2];
    const float z = c[2] * axis[0] + c[4] * axis[1] + c[5] * axis[2];
    const float largest = std::max({std::fabs(x), std::fabs(y), std::fabs(z)});
    if (largest <= 0.0f) break;
    axis[0] = x / largest;
    axis[1] = y / largest;
    axis[2] = z / largest;
  }

  // The outermost pixels along the axis are the first end points.
  float lowest = 1e30f;
  float highest = -1e30f;
  int lowPixel = 0;
  int highPixel = 0;
  for (int i = 0; i < n; ++i) {
    const int* p = pixels.rgb[i];
    const float t = static_cast<float>(p[0]) * axis[0] + static_cast<float>(p[1]) * axis[1] +
                    static_cast<float>(p[2]) * axis[2];
    if (t < lowest) {
      lowest = t;
      lowPixel = i;
    }
    if (t > highest) {
      highest = t;
      highPixel = i;
    }
  }
  float first[3];
  float second[3];
  for (int k = 0; k < 3; ++k) {
    // Should the axis still miss the spread, the corners of the colours' box serve instead.
    first[k] = static_cast<float>(lowPixel != highPixel ? pixels.rgb[highPixel][k] : high[k]);
    second[k] = static_cast<float>(lowPixel != highPixel ? pixels.rgb[lowPixel][k] : low[k]);
  }
  EndPoint a = Nearest565(first);
  EndPoint b = Nearest565(second);
  int error = ChooseIndices(pixels, a, b, indices);

  // One refinement: the end points that best fit the indices chosen, kept when they fit better.
  if (error > 0 && RefineEndPoints(pixels, indices, first, second)) {
    uint8_t refined[16];
    const EndPoint ra = Nearest565(first);
    const EndPoint rb = Nearest565(second);
    if (ChooseIndices(pixels, ra, rb, refined) < error) {
      a = ra;
      b = rb;
      std::copy(refined, refined + n, indices);
    }
  }
  PutColourBlock(a, b, pixels, indices, out);
}

void EncodeAlphaBlock(const uint8_t rgba[64], int mask, uint8_t out[8]) {
  int low = 255;
  int high = 0;
  // The same without the values the 6-value mode holds anyway.
  int innerLow = 255;
  int innerHigh = 0;
  for (int i = 0; i < 16; ++i) {
    if (!(mask & (1 << i))) continue;
    const int alpha = rgba[i * 4 + 3];
    low = std::min(low, alpha);
    high = std::max(high, alpha);
    if (alpha != 0 && alpha != 255) {
      innerLow = std::min(innerLow, alpha);
      innerHigh = std::max(innerHigh, alpha);
    }
  }
  if (low > high) low = high = 255;  // no pixel of the image in the block

  int a0 = high;
  int a1 = low;
  uint8_t indices[16];
  int error = ChooseAlphaIndices(rgba, mask, a0, a1, indices);
  if (error > 0) {
    if (innerLow > innerHigh) innerLow = innerHigh = 0;  // only 0 and 255: both are explicit
    uint8_t six[16];
    const int sixError = ChooseAlphaIndices(rgba, mask, innerLow, innerHigh, six);
    if (sixError < error) {
      a0 = innerLow;
      a1 = innerHigh;
      error = sixError;
      std::copy(six, six + 16, indices);
    }
  }
  uint64_t bits = 0;
  for (int i = 0; i < 16; ++i) bits |= static_cast<uint64_t>(indices[i]) << (3 * i);
  out[0] = static_cast<uint8_t>(a0);
  out[1] = static_cast<uint8_t>(a1);
  for (int i = 0; i < 6; ++i) out[2 + i] = static_cast<uint8_t>(bits >> (8 * i));
}

}  // namespace rk
