// Fast paths of resampling: linear stretches with 17-bit fractions, the area
// mean of 1-bit blocks and the projections to one bit per pixel.
#include <algorithm>
#include <cstring>
#include <vector>

#include "ieimage/bitmap/iedibbitmap.h"
#include "ieimage/proc/ieresample.h"
#include "ieimage/proc/ieresample_workers.h"

namespace {

// Fractions are scaled by 2^17 to match the shift in Lerp. One level difference of 255 times the
// largest fraction 131071 is about 33 million, so the product stays well inside an int.
constexpr double FractionOne = 131072;  // 1 << 17

// f runs from 0 to 131071, so the result stays between a and b in either direction. The shift
// rounds down also for a falling step: a = 20, b = 11, f = 65536 gives -4.5, taken as -5, so 15.
inline int Lerp(int a, int b, int f) { return a + (((b - a) * f) >> 17); }

// Source column q[i] and its fraction f[i] of each target column i.
struct TColumnTable {
  // Two columns made into four (sx = 2) give q = 0, 0, 1, 1 and f = 0, 65536, 0, 65536.
  std::vector<int> q, f;
  TColumnTable(int W, int DW, double sx) : q(static_cast<size_t>(DW)), f(static_cast<size_t>(DW)) {
    for (int i = 0; i < DW; ++i) {
      const double p = i / sx;
      // The limit keeps q a valid column should the division round up to W.
      q[i] = std::min(static_cast<int>(p), W - 1);
      f[i] = static_cast<int>((p - static_cast<int>(p)) * FractionOne);
    }
  }
};

// Work rows r and r + 1 (r alone at the last row) with their fraction, for
// target row j of an enlargement.
struct TRowPair {
  int r0, r1, f;
  TRowPair(int j, double sy, int H) {
    const double p = j / sy;
    r0 = std::min(static_cast<int>(p), H - 1);
    // At the last row both indices are equal, so Lerp returns that row unchanged whatever f is.
    r1 = std::min(r0 + 1, H - 1);
    f = static_cast<int>((p - static_cast<int>(p)) * FractionOne);
  }
};

// Each target column between source columns q and q + 1 (the last column alone).
template <int C> void HorizontalLerp(const uint8_t* s, uint8_t* w, const TColumnTable& t, int W, int DW) {
  for (int i = 0; i < DW; ++i) {
    const uint8_t* a = s + t.q[i] * C;
    // The right neighbour is held at the last column, which keeps the read inside the row.
    const uint8_t* b = s + std::min(t.q[i] + 1, W - 1) * C;
    for (int c = 0; c < C; ++c) w[i * C + c] = static_cast<uint8_t>(Lerp(a[c], b[c], t.f[i]));
  }
}

// Target row j of an enlargement between two work rows: len samples.
void VerticalLerp(TIEWorkBitmap& work, int j, double sy, int H, int64_t len, uint8_t* d) {
  const TRowPair r(j, sy, H);
  const uint8_t* a = work.GetScanline(r.r0);
  const uint8_t* b = work.GetScanline(r.r1);
  for (int64_t x = 0; x < len; ++x) d[x] = static_cast<uint8_t>(Lerp(a[x], b[x], r.f));
}

// Stretches in two passes: every source row is first brought to the target width in a work image,
// then target rows are made from its columns. Each direction chooses on its own between
// interpolation and box means, so an image may grow one way and shrink the other.
template <int C> void FastLinear(TIEBitmap& source, TIEBitmap& target, TObject* sender, const TIEProgressEvent& progress) {
  const int W = source.GetWidth(), H = source.GetHeight(), DW = target.GetWidth(), DH = target.GetHeight();
  // Rows are indexed as C bytes a pixel, so the bit count has to agree with C.
  if (W < 1 || H < 1 || DW < 1 || DH < 1 || source.GetBitCount() != 8 * C) return;
  if (!IETargetFormat(target, source.GetPixelFormat())) return;
  if (W == DW && H == DH) {
    target.Assign(&source);
    return;
  }
  const double sx = static_cast<double>(DW) / W, sy = static_cast<double>(DH) / H;
  const TColumnTable t(W, DW, sx);
  std::vector<int> e(static_cast<size_t>(DW));
  // Last column of each box, inclusive; q holds the first. Six columns made into three give the
  // middle target column the box 2 to 4. The 1e-10 stops a quotient just below a whole number from
  // being cut to the column before.
  for (int i = 0; i < DW; ++i) e[i] = std::min(static_cast<int>(std::min(i + 1, DW - 1) / sx + 1e-10), W - 1);
  TIEWorkBitmap work(DW, 8 * C, H);
  if (!work.GetData()) throw EOutOfMemory("Out of memory");
  // Both passes share one scale of H + DH rows, and the extra 0.5 keeps the last report below 100:
  // with 100 rows each way it is 199 x 0.49875, cut to 99.
  const double k = 100 / (H + DH + 0.5);
  TIEAccessScope readSource(source, iedRead);
  TIEAccessScope writeTarget(target, iedWrite);

  for (int y = 0; y < H; ++y) {
    const uint8_t* s = source.GetScanline(y);
    uint8_t* w = work.GetScanline(y);
    if (sx > 1) {
      HorizontalLerp<C>(s, w, t, W, DW);
    } else {
      // Box means; neighbouring boxes share their border column.
      for (int i = 0; i < DW; ++i) {
        int sum[C] = {};
        for (int x = t.q[i]; x <= e[i]; ++x)
          for (int c = 0; c < C; ++c) sum[c] += s[x * C + c];
        // The box end is never before its start, so n is at least 1.
        const int n = e[i] - t.q[i] + 1;
        for (int c = 0; c < C; ++c) w[i * C + c] = static_cast<uint8_t>(sum[c] / n);
      }
    }
    if (progress) progress(sender, static_cast<int>(k * y));
  }

  const int64_t len = static_cast<int64_t>(DW) * C;
  std::vector<int32_t> sum(static_cast<size_t>(len));
  for (int j = 0; j < DH; ++j) {
    uint8_t* d = target.GetScanline(j);
    if (sy > 1) {
      VerticalLerp(work, j, sy, H, len, d);
    } else {
      // Rows r0 to r1 are inclusive like the column boxes: six rows made into three give target
      // row 1 the work rows 2 to 4.
      const int r0 = std::min(static_cast<int>(j / sy), H - 1);
      const int r1 = std::min(static_cast<int>(std::min(j + 1, DH - 1) / sy), H - 1);
      std::fill(sum.begin(), sum.end(), 0);
      for (int r = r0; r <= r1; ++r) {
        const uint8_t* a = work.GetScanline(r);
        for (int64_t x = 0; x < len; ++x) sum[x] += a[x];
      }
      const int n = r1 - r0 + 1;
      for (int64_t x = 0; x < len; ++x) d[x] = static_cast<uint8_t>(sum[x] / n);
    }
    // Adding H continues the percentage from where the horizontal pass stopped.
    if (progress) progress(sender, static_cast<int>(k * (H + j)));
  }
}

// Clears (black wins) or sets (white wins) target bits of blocks holding a
// source pixel of that kind. kind(y) gives, per source row, one byte per
// column: 1 where the pixel is of the winning kind.
template <class Kind>
void Projection(TIEBitmap& source, TIEBitmap& target, bool whiteWins, TObject* sender, const TIEProgressEvent& progress,
                const Kind& kind) {
  const int W = source.GetWidth(), H = source.GetHeight();
  int DW = target.GetWidth(), DH = target.GetHeight();
  if (W < 1 || H < 1 || DW < 1 || DH < 1) return;
  if (!IETargetFormat(target, ie1g)) return;
  TIEAccessScope readSource(source, iedRead);
  TIEAccessScope writeTarget(target, iedWrite);
  std::vector<int> m(static_cast<size_t>(DW));
  for (int x = 0; x < DW; ++x) m[x] = std::min(static_cast<int>(static_cast<double>(W) / DW * x), W - 1);
  const double r = static_cast<double>(H) / DH;
  const double k = 100 / (DH + 0.5);
  // hit is refilled for each source row, while any gathers over all rows of the block and is
  // cleared per target row.
  std::vector<uint8_t> hit(static_cast<size_t>(W)), any(static_cast<size_t>(DW));
  for (int y = 0; y < DH; ++y) {
    const int y0 = y == 0 ? 0 : std::min(static_cast<int>(r * (y - 1)), H - 1);
    const int y1 = y == 0 ? 0 : std::min(static_cast<int>(r * y), H - 1);
    std::fill(any.begin(), any.end(), 0);
    for (int sy = y0; sy <= y1; ++sy) {
      kind(sy, hit.data());
      for (int x = 0; x < DW; ++x) {
        const int x0 = x == 0 ? 0 : m[x - 1];
        // A target column stops being searched at its first hit, in this row and in the block's
        // later ones. The ranges include both ends, so a winning pixel on a shared border marks
        // both neighbours.
        for (int sx = x0; sx <= m[x] && !any[x]; ++sx) any[x] = hit[sx];
      }
    }
    uint8_t* d = target.GetScanline(y);
    // A set bit is white. Without a hit the pixel gets the losing colour, and each bit of the row
    // is written either way.
    for (int x = 0; x < DW; ++x) IESetBitAt(d, x, whiteWins ? any[x] != 0 : any[x] == 0);
    if (progress) progress(sender, static_cast<int>(k * y));
  }
}

}  // namespace

void IEFastLinear24(TIEBitmap& source, TIEBitmap& target, TObject* sender, const TIEProgressEvent& progress) {
  FastLinear<3>(source, target, sender, progress);
}

// IEResampleGray8 comes here with a null sender and an empty progress event, which is why
// FastLinear tests the event before each call.
void IEFastLinear8(TIEBitmap& source, TIEBitmap& target, TObject* sender, const TIEProgressEvent& progress) {
  FastLinear<1>(source, target, sender, progress);
}

void IEFastLinear1(TIEBitmap& source, TIEBitmap& target, TObject* sender, const TIEProgressEvent& progress) {
  const int W = source.GetWidth(), H = source.GetHeight(), DW = target.GetWidth(), DH = target.GetHeight();
  if (W < 1 || H < 1 || DW < 1 || DH < 1 || source.GetPixelFormat() != ie1g) return;
  if (W == DW && H == DH) {
    target.Assign(&source);
    return;
  }
  const double sx = static_cast<double>(DW) / W, sy = static_cast<double>(DH) / H;
  if (!IETargetFormat(target, ie24RGB)) return;
  // IEFastStretch accepts only an ie24RGB target, so the format must be set first. This path
  // reports no progress. If just one direction shrinks, the code below still interpolates there
  // between two neighbours instead of averaging.
  if (sx < 1 && sy < 1) return IEFastStretch(source, 0, 0, W - 1, H - 1, target);
  const TColumnTable t(W, DW, sx);
  TIEWorkBitmap work(DW, 8, H);
  if (!work.GetData()) throw EOutOfMemory("Out of memory");
  const double k = 100 / (H + DH + 0.5);
  TIEAccessScope readSource(source, iedRead);
  TIEAccessScope writeTarget(target, iedWrite);
  // The buffer serves both passes, first for W source levels and then for DW result levels, hence
  // the larger of the two.
  std::vector<uint8_t> levels(static_cast<size_t>(std::max(W, DW)));  // a row as 0 and 255
  for (int y = 0; y < H; ++y) {
    const uint8_t* s = source.GetScanline(y);
    for (int x = 0; x < W; ++x) levels[x] = IEGetBitAt(s, x) ? 255 : 0;
    HorizontalLerp<1>(levels.data(), work.GetScanline(y), t, W, DW);
    if (progress) progress(sender, static_cast<int>(k * y));
  }
  for (int j = 0; j < DH; ++j) {
    VerticalLerp(work, j, sy, H, DW, levels.data());
    uint8_t* d = target.GetScanline(j);
    for (int x = 0; x < DW; ++x, d += 3) d[0] = d[1] = d[2] = levels[x];
    if (progress) progress(sender, static_cast<int>(k * (H + j)));
  }
}

void IEFastStretch(TIEBitmap& source, int x1, int y1, int x2, int y2, TIEBitmap& target) {
  const int W = source.GetWidth(), H = source.GetHeight(), DW = target.GetWidth(), DH = target.GetHeight();
  if (W < 1 || H < 1 || DW < 1 || DH < 1 || source.GetPixelFormat() != ie1g || target.GetPixelFormat() != ie24RGB)
    return;
  // The rectangle, kept inside the source; blocks are kept inside it.
  x1 = std::clamp(x1, 0, W - 1);
  // x1 must be limited before x2, as it is the lower bound here; a reversed rectangle shrinks to
  // one column. The rows work alike.
  x2 = std::clamp(x2, x1, W - 1);
  y1 = std::clamp(y1, 0, H - 1);
  y2 = std::clamp(y2, y1, H - 1);
  const double fx = static_cast<double>(x2 - x1 + 1) / DW, fy = static_cast<double>(y2 - y1 + 1) / DH;
  const int hy = static_cast<int>(fy);
  std::vector<int> c0(static_cast<size_t>(DW)), c1(static_cast<size_t>(DW));
  for (int j = 0; j < DW; ++j) {
    // Blocks reach half a block to each side of fx x j. Eight columns made into two (fx = 4) give
    // target column 1 the source columns 2 to 6; column 0 would start at -2 and is held at x1.
    c0[j] = std::clamp(x1 + static_cast<int>(fx * j - fx / 2), x1, x2);
    c1[j] = std::clamp(x1 + static_cast<int>(fx / 2 + fx * j), x1, x2);
  }
  TIEAccessScope readSource(source, iedRead);
  TIEAccessScope writeTarget(target, iedWrite);
  std::vector<int> set(static_cast<size_t>(DW));
  for (int i = 0; i < DH; ++i) {
    const int r0 = std::clamp(y1 + static_cast<int>(fy * i - fy / 2), y1, y2);
    const int r1 = std::clamp(y1 + static_cast<int>(hy / 2.0 + fy * i), y1, y2);
    std::fill(set.begin(), set.end(), 0);
    for (int r = r0; r <= r1; ++r) {
      const uint8_t* s = source.GetScanline(r);
      for (int j = 0; j < DW; ++j)
        for (int x = c0[j]; x <= c1[j]; ++x) set[j] += IEGetBitAt(s, x);
    }
    uint8_t* d = target.GetScanline(i);
    // Blocks differ in size at the edges, so the mean divides by the actual pixel count: 10 set
    // bits in a 5 x 5 block give 2550 / 25 = 102.
    const int rows = r1 - r0 + 1;
    for (int j = 0; j < DW; ++j, d += 3)
      d[0] = d[1] = d[2] = static_cast<uint8_t>(255 * set[j] / (rows * (c1[j] - c0[j] + 1)));
  }
}

void IEProjection1(TIEBitmap& source, TIEBitmap& target, bool whiteWins, TObject* sender,
                   const TIEProgressEvent& progress) {
  if (source.GetPixelFormat() != ie1g) return;
  const int W = source.GetWidth();
  // Projection calls this only after opening read access on the source, so the scanline is fetched
  // inside the callback.
  Projection(source, target, whiteWins, sender, progress, [&](int y, uint8_t* hit) {
    const uint8_t* s = source.GetScanline(y);
    for (int x = 0; x < W; ++x) hit[x] = IEGetBitAt(s, x) == whiteWins;
  });
}

void IEProjection24(TIEBitmap& source, TIEBitmap& target, bool whiteWins, TObject* sender,
                    const TIEProgressEvent& progress) {
  if (source.GetPixelFormat() != ie24RGB) return;
  const int W = source.GetWidth();
  Projection(source, target, whiteWins, sender, progress, [&](int y, uint8_t* hit) {
    const uint8_t* s = source.GetScanline(y);
    // All three samples must pass, and 128 itself counts as neither kind. A pixel of 200, 200, 100
    // therefore never wins: alone in its block it turns black when white wins and white when black
    // wins.
    for (int x = 0; x < W; ++x, s += 3)
      hit[x] = whiteWins ? (s[0] > 128 && s[1] > 128 && s[2] > 128) : (s[0] < 128 && s[1] < 128 && s[2] < 128);
  });
}
