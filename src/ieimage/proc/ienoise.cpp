// Isolated pixels and kFill.
#include "ieimage/proc/ienoise.h"

#include <algorithm>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/core/iehelpers.h"

void IERemoveIsolatedPixels(TIEBitmap& bitmap, int x1, int y1, int n, int colorBit, int x2, int y2) {
  if (n == 0 || bitmap.GetPixelFormat() != ie1g) return;
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  const int C = std::min(x2, bitmap.GetWidth()) - x1, R = std::min(y2, bitmap.GetHeight()) - y1;
  if (C <= 0 || R <= 0) return;
  const bool value = colorBit != 0;
  const size_t stride = static_cast<size_t>(C) + 2;
  // One spare cell on each side takes the spill of pixels at the rectangle's edge, so the adding
  // loop needs no bounds tests. All counts are made before the first flip, so a removed pixel
  // still counts for its neighbours. Pixels outside the rectangle add nothing.
  std::vector<uint8_t> counts(stride * (static_cast<size_t>(R) + 2));
  for (int r = 0; r < R; ++r) {
    const uint8_t* row = bitmap.GetScanline(y1 + r);
    for (int c = 0; c < C; ++c)
      if (IEGetBit(row, x1 + c) == value)
        for (int dy = 0; dy < 3; ++dy)
          for (int dx = 0; dx < 3; ++dx) ++counts[(r + dy) * stride + c + dx];
  }
  for (int r = 0; r < R; ++r) {
    uint8_t* row = bitmap.GetScanline(y1 + r);
    for (int c = 0; c < C; ++c) {
      const int k = counts[(r + 1) * stride + c + 1];
      // k includes the pixel itself, so a lone one has 1. A pixel of the other colour may pass
      // this test too, but is only given the value it already has.
      if (k >= 1 && k <= n) IESetBit(row, x1 + c, !value);
    }
  }
}

namespace {

// The 3 x 3 ring, clockwise from the top-left corner; corners are bits 0, 2, 4, 6.
constexpr int RingX[8] = {-1, 0, 1, 1, 1, 0, -1, -1};
constexpr int RingY[8] = {-1, -1, -1, 0, 1, 1, 1, 0};

// Whether the core changes for a ring pattern (bit i set: ring pixel i is on).
bool KFillRule(int pattern, int phase, bool connectivity, bool fullSurround) {
  const int len = 8, k = 3;
  // Indices wrap around the ring: corner 0 asks for on(-1), which reads pixel 7.
  auto on = [&](int i) { return (pattern >> ((i + len) % len) & 1) != 0; };
  // Components: off-to-on steps around the ring of edge (non-corner) pixels,
  // plus each corner that is on between two off neighbours.
  int c = 0, r = 0;
  for (int i = 3; i < len; i += 2)
    if (on(i) && !on(i - 2)) ++c;
  if (on(1) && !on(len - 1)) ++c;
  for (int m = 0; m < len; m += 2) {
    if (!on(m)) continue;
    ++r;
    if (!on(m - 1) && !on(m + 1)) ++c;
  }
  const int ones = __builtin_popcount(static_cast<unsigned>(pattern));
  // n counts the ring pixels of the colour the core would change to, and 3 * k - 4 is 5. Filling
  // takes 6 or more, or 5 with two corners on; clearing takes 5 off with two corners on, or all 8
  // off with fullSurround. Pattern 7 (pixels 0, 1, 2 on) has 5 off, two corners and one component,
  // so phase 0 clears the core.
  const int n = phase == 1 ? ones : len - ones;
  if (connectivity && c > 1) return false;
  if (phase == 1 && n > 3 * k - 4) return true;
  if (phase == 0 && fullSurround && n == len) return true;
  return n == 3 * k - 4 && r == 2;
}

}  // namespace

void IEKFill(TIEBitmap& bitmap, bool connectivity, bool fullSurround, bool invert, int /*maxWindow*/,
             int iterations) {
  if (bitmap.GetPixelFormat() != ie1g || bitmap.IsEmpty()) return;
  const int W = bitmap.GetWidth(), H = bitmap.GetHeight();
  if (invert) IEInvertRows(bitmap);
  std::vector<uint8_t> B(static_cast<size_t>(W) * H);
  auto at = [&](int x, int y) -> uint8_t& { return B[static_cast<size_t>(y) * W + x]; };
  for (int y = 0; y < H; ++y) {
    const uint8_t* row = bitmap.GetScanline(y);
    for (int x = 0; x < W; ++x)
      at(x, y) = (y == 0 || x == 0 || y == H - 1 || x == W - 1 || !IEGetBit(row, x)) ? 0 : 255;
  }
  bool table[2][256];
  for (int p = 0; p < 256; ++p)
    for (int phase = 0; phase < 2; ++phase) table[phase][p] = KFillRule(p, phase, connectivity, fullSurround);

  // A pass writes low or high as its mark, and its own tests still read that mark as the old
  // colour, so it works in place as if all cores changed at once. A pixel cleared to 1 counts as
  // on while low is 1 and as off once low is 2.
  int low = 1, high = 254, phase = 0;
  // One pass of the current phase over the interior; true when it changed a pixel.
  auto pass = [&]() {
    bool changed = false;
    for (int y = 1; y < H - 1; ++y)
      for (int x = 1; x < W - 1; ++x) {
        uint8_t& v = at(x, y);
        if (phase == 0 ? v <= low : v >= high) continue;
        int pattern = 0;
        for (int i = 0; i < 8; ++i) {
          const uint8_t q = at(x + RingX[i], y + RingY[i]);
          if (phase == 0 ? q >= low : q > high) pattern |= 1 << i;
        }
        if (table[phase][pattern]) {
          v = static_cast<uint8_t>(phase == 0 ? low : high);
          changed = true;
        }
      }
    return changed;
  };
  if (iterations > 0 && W > 2 && H > 2) {
    bool before = true, last = pass();
    phase = 1;
    --high;
    // before starts as true so that a first pass without changes does not end the work. Each turn
    // narrows the gap between low and high by one.
    for (int made = 1; made < iterations && (last || before); ++made) {
      const bool changed = pass();
      if (phase == 1) ++low;
      else --high;
      if (last) phase ^= 1;
      before = last;
      last = changed;
      if (low >= high) break;
    }
  }
  for (int y = 1; y < H - 1; ++y) {
    uint8_t* row = bitmap.GetScanline(y);
    for (int x = 1; x < W - 1; ++x) {
      const uint8_t v = at(x, y);
      IESetBit(row, x, v > low);
    }
  }
  if (invert) IEInvertRows(bitmap);
}
