#include "ieimage/proc/ierotate.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <numbers>
#include <optional>
#include <type_traits>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/proc/ieflip.h"
#include "ieimage/proc/ieresample_workers.h"

namespace {

constexpr double DegToRad = std::numbers::pi / 180;

int RoundInt(double v) { return static_cast<int>(std::nearbyint(v)); }

// One pixel of N one-byte samples.
template <int N> struct TPix {
  uint8_t c[N];
};

// Every row of a bitmap, valid together also with file storage, read only;
// or the rows of pixels held elsewhere, stride bytes apart.
class TRowTable {
public:
  explicit TRowTable(TIEBitmap& bitmap) : FBitmap(&bitmap) {
    FRead.emplace(bitmap, iedRead);
    FRows.resize(static_cast<size_t>(bitmap.GetHeight()));
    for (int y = 0; y < bitmap.GetHeight(); ++y) FRows[static_cast<size_t>(y)] = bitmap.GetRow(y);
  }
  TRowTable(const uint8_t* first, int64_t stride, int height) {
    FRows.resize(static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) FRows[static_cast<size_t>(y)] = first + y * stride;
  }
  ~TRowTable() {
    // Newest first: each release then finds its row at once.
    if (FBitmap)
      for (int y = FBitmap->GetHeight() - 1; y >= 0; --y) FBitmap->FreeRow(y);
  }
  TRowTable(const TRowTable&) = delete;
  TRowTable& operator=(const TRowTable&) = delete;
  const uint8_t* operator[](int y) const { return FRows[static_cast<size_t>(y)]; }

private:
  TIEBitmap* FBitmap = nullptr;
  std::optional<TIEAccessScope> FRead;
  std::vector<const uint8_t*> FRows;
};

// A bitmap for the result of turning bitmap, at its new size: the same
// format, palette, row alignment and memory threshold, so that bitmap can
// take its pixels over (TakeImage) without a copy. False when it cannot be had.
bool NewTargetFor(TIEBitmap& bitmap, int width, int height, TIEBitmap& target) {
  target.SetMinFileSize(bitmap.GetMinFileSize());
  target.SetRowAlign(bitmap.GetRowAlign());
  if (!target.Allocate(width, height, bitmap.GetPixelFormat()) || target.IsEmpty()) return false;
  bitmap.CopyPaletteTo(&target);
  return true;
}

// ---- nearest neighbour

// Target pixel (i, j) takes the source pixel (sx, sy) that map(i, j, sx, sy)
// gives, when it lies inside the source; N bytes per pixel, 0 for one bit.
template <int N, class Map>
void MapPixels(TIEBitmap& source, TIEBitmap& target, Map map, TObject* sender, const TIEProgressEvent& progress) {
  const int sw = source.GetWidth(), sh = source.GetHeight();
  const int tw = target.GetWidth(), th = target.GetHeight();
  const TRowTable rows(source);
  for (int j = 0; j < th; ++j) {
    uint8_t* out = target.GetScanline(j);
    for (int i = 0; i < tw; ++i) {
      int sx, sy;
      map(i, j, sx, sy);
      if (sx < 0 || sy < 0 || sx >= sw || sy >= sh) continue;
      if constexpr (N == 0) IESetBitAt(out, i, IEGetBitAt(rows[sy], sx));
      else std::memcpy(out + int64_t{i} * N, rows[sy] + int64_t{sx} * N, N);
    }
    if (progress) progress(sender, static_cast<int>(j * 100.0 / th));
  }
}

// body(std::integral_constant<int, N>) with N the bytes of a pixel of
// bitCount bits, 0 for one bit; nothing for other counts.
template <class Body> void WithPixelBytes(int bitCount, const Body& body) {
  switch (bitCount) {
    case 1: body(std::integral_constant<int, 0>{}); break;
    case 8: body(std::integral_constant<int, 1>{}); break;
    case 16: body(std::integral_constant<int, 2>{}); break;
    case 24: body(std::integral_constant<int, 3>{}); break;
    case 32: body(std::integral_constant<int, 4>{}); break;
    case 48: body(std::integral_constant<int, 6>{}); break;
    default: break;
  }
}

template <class Map>
void MapAnyFormat(TIEBitmap& source, TIEBitmap& target, Map map, TObject* sender, const TIEProgressEvent& progress) {
  WithPixelBytes(source.GetBitCount(),
                 [&](auto n) { MapPixels<decltype(n)::value>(source, target, map, sender, progress); });
}

// ---- right angles

// Pixel x of row into pixel i of out; N bytes per pixel, 0 for one bit.
// With on (the bytes after pixel x may be read, and pixel i + 1 of out is
// written after this one), pixels of 3 and 6 bytes are copied as 4 and 8: one load and one
// store, the bytes after the pixel read from x + 1 and written over i + 1.
template <int N> void CopyPixel(const uint8_t* row, int x, uint8_t* out, int i, bool on = false) {
  if constexpr (N == 0) {
    IESetBitAt(out, i, IEGetBitAt(row, x));
  } else if constexpr (N == 3 || N == 6) {
    constexpr int wide = N == 3 ? 4 : 8;
    uint8_t v[wide];
    if (on) {
      std::memcpy(v, row + int64_t{x} * N, wide);
      std::memcpy(out + int64_t{i} * N, v, wide);
    } else {
      std::memcpy(out + int64_t{i} * N, row + int64_t{x} * N, N);
    }
  } else {
    std::memcpy(out + int64_t{i} * N, row + int64_t{x} * N, N);
  }
}

#if defined(__x86_64__)
// Eight pixels of 3 or 4 bytes at p as the eight 32-bit lanes of a vector
// (3-byte pixels read 8 bytes beyond the eighth).
template <int N> __attribute__((target("avx2"))) inline __m256i LoadPixels8(const uint8_t* p) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  if constexpr (N == 4) return v;
  const __m256i spread = _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6));
  const __m128i lane = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  return _mm256_shuffle_epi8(spread, _mm256_setr_m128i(lane, lane));
}

// The eight pixels of v into out (3-byte pixels write 4 bytes beyond the eighth).
template <int N> __attribute__((target("avx2"))) inline void StorePixels8(uint8_t* out, __m256i v) {
  if constexpr (N == 4) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v);
  } else {
    const __m128i lane = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m256i packed = _mm256_shuffle_epi8(v, _mm256_setr_m128i(lane, lane));
    const __m128i high = _mm256_extracti128_si256(packed, 1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(packed));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12), high);
  }
}

// A gathered tile (count rows of span pixels, stride bytes apart, readable 8
// bytes beyond) transposed: tile pixel (ii, k) to pixel ii of row k of
// placed (rows placedStride bytes apart, each with 8 bytes of room after
// count pixels). Blocks of 8 x 8 pixels are transposed in registers, the
// pixels outside whole blocks copied one by one.
template <int N>
__attribute__((target("avx2"))) void PlaceTileAVX2(const uint8_t* tile, int64_t stride, int count, int span,
                                                   uint8_t* placed, int64_t placedStride) {
  const int count8 = count & ~7, span8 = span & ~7;
  for (int ii = 0; ii < count8; ii += 8) {
    for (int k = 0; k < span8; k += 8) {
      __m256i r[8];
      for (int a = 0; a < 8; ++a) r[a] = LoadPixels8<N>(tile + (ii + a) * stride + int64_t{k} * N);
      __m256i t[8], u[8];
      for (int a = 0; a < 8; a += 2) {
        t[a] = _mm256_unpacklo_epi32(r[a], r[a + 1]);
        t[a + 1] = _mm256_unpackhi_epi32(r[a], r[a + 1]);
      }
      for (int a = 0; a < 8; a += 4) {
        u[a] = _mm256_unpacklo_epi64(t[a], t[a + 2]);
        u[a + 1] = _mm256_unpackhi_epi64(t[a], t[a + 2]);
        u[a + 2] = _mm256_unpacklo_epi64(t[a + 1], t[a + 3]);
        u[a + 3] = _mm256_unpackhi_epi64(t[a + 1], t[a + 3]);
      }
      // u[c] holds pixel k + c (k + c + 4 in its high half) of rows ii..ii + 3, u[c + 4] of ii + 4..ii + 7.
      for (int c = 0; c < 4; ++c) {
        StorePixels8<N>(placed + (k + c) * placedStride + int64_t{ii} * N,
                        _mm256_permute2x128_si256(u[c], u[c + 4], 0x20));
        StorePixels8<N>(placed + (k + c + 4) * placedStride + int64_t{ii} * N,
                        _mm256_permute2x128_si256(u[c], u[c + 4], 0x31));
      }
    }
  }
  for (int k = 0; k < span; ++k)
    for (int ii = k < span8 ? count8 : 0; ii < count; ++ii)
      CopyPixel<N>(tile + ii * stride, k, placed + k * placedStride, ii, true);
}

bool HasAVX2() {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
}
#endif

// Target pixel (i, j) from source pixel (w - 1 - j, i) for one quarter turn
// counter-clockwise, (w - 1 - i, h - 1 - j) for two, (j, h - 1 - i) for
// three. The target goes to the workers in blocks of kTurnTile rows, each
// walked in tiles of kTurnTile columns. For one and three quarter turns in
// memory, a tile's source pixels (a stretch of each of its source rows) are
// first copied into a small block, which the tile's rows then read across:
// reading across the source rows themselves touched a page per pixel. A
// target held in a file keeps one row valid at a time: its blocks are walked
// row by row, across the source rows. Each row's pixels are written in
// order, so all but its last may be copied wide. With AVX2, pixels of 3 and
// 4 bytes are transposed into a second small block whose rows are then
// copied out whole: writing across the target rows wrote to 64 pages in turn.
constexpr int kTurnTile = 64;  // 64 x 64 pixels of up to 6 bytes: 24 KB

// One worker's blocks for the gathered tiles: none without gathering.
template <int N> struct TTurnScratch {
  explicit TTurnScratch(bool gather)
      : Tile(gather ? static_cast<size_t>(kTurnTile) * kTurnTile * N + 8 : 0),  // with room for a wide copy's last read
        Placed(gather && (N == 3 || N == 4) ? static_cast<size_t>(kTurnTile * PlacedStride) : 0) {}
  static constexpr int64_t PlacedStride = int64_t{kTurnTile} * N + 8;
  std::vector<uint8_t> Tile;    // the tile's source pixels
  std::vector<uint8_t> Placed;  // the transposed tile's rows (3- and 4-byte pixels with AVX2)
};

// Target rows j0..j1 - 1 (at most kTurnTile) of a source of w x h pixels
// turned into a target tw pixels wide, row j written at rowOut(j); tiles of
// tileWidth columns. SwapRB (3-byte pixels): the first and third bytes of
// each pixel exchanged on the way.
template <int N, bool SwapRB = false, class RowOut>
void TurnBlock(const TRowTable& rows, int w, int h, int tw, int turns, int j0, int j1, int tileWidth,
               TTurnScratch<N>& scratch, const RowOut& rowOut) {
  static_assert(!SwapRB || N == 3);
  const bool gather = !scratch.Tile.empty();
  const int span = j1 - j0;
  for (int i0 = 0; i0 < tw; i0 += tileWidth) {
    const int i1 = std::min(i0 + tileWidth, tw);
    if (gather) {
      uint8_t* tile = scratch.Tile.data();
      const int64_t x0 = turns == 1 ? w - j1 : j0, stride = int64_t{span} * N;
      for (int i = i0; i < i1; ++i)
        std::memcpy(tile + (i - i0) * stride, rows[turns == 1 ? i : h - 1 - i] + x0 * N, static_cast<size_t>(stride));
#if defined(__x86_64__)
      if constexpr (N == 3 || N == 4) {
        if (HasAVX2()) {
          constexpr int64_t placedStride = TTurnScratch<N>::PlacedStride;
          PlaceTileAVX2<N>(tile, stride, i1 - i0, span, scratch.Placed.data(), placedStride);
          for (int k = 0; k < span; ++k) {
            uint8_t* out = rowOut(turns == 1 ? j1 - 1 - k : j0 + k) + int64_t{i0} * N;
            const uint8_t* placed = scratch.Placed.data() + k * placedStride;
            if constexpr (SwapRB) IECopySwapRB(out, placed, i1 - i0);
            else std::memcpy(out, placed, static_cast<size_t>(i1 - i0) * N);
          }
          continue;
        }
      }
#endif
      for (int j = j0; j < j1; ++j) {
        uint8_t* out = rowOut(j);
        const int k = turns == 1 ? j1 - 1 - j : j - j0;
        for (int i = i0; i < i1; ++i) CopyPixel<N>(tile + (i - i0) * stride, k, out, i, i + 1 < tw);
        if constexpr (SwapRB) IECopySwapRB(out + int64_t{i0} * N, out + int64_t{i0} * N, i1 - i0);
      }
      continue;
    }
    for (int j = j0; j < j1; ++j) {
      uint8_t* out = rowOut(j);
      if (turns == 1) {
        for (int i = i0; i < i1; ++i) CopyPixel<N>(rows[i], w - 1 - j, out, i, j > 0 && i + 1 < tw);
      } else if (turns == 3) {
        for (int i = i0; i < i1; ++i) CopyPixel<N>(rows[h - 1 - i], j, out, i, j + 1 < w && i + 1 < tw);
      } else {
        const uint8_t* row = rows[h - 1 - j];
        for (int i = i0; i < i1; ++i) CopyPixel<N>(row, w - 1 - i, out, i, i > 0 && i + 1 < tw);
      }
      if constexpr (SwapRB) IECopySwapRB(out + int64_t{i0} * N, out + int64_t{i0} * N, i1 - i0);
    }
  }
}

template <int N>
void TurnTiled(TIEBitmap& source, TIEBitmap& target, int turns, TObject* sender, const TIEProgressEvent& progress) {
  const int w = source.GetWidth(), h = source.GetHeight();
  const int tw = target.GetWidth(), th = target.GetHeight();
  const TRowTable rows(source);
  const bool inMemory = target.GetLocation() == ieMemory;
  const bool gather = N > 0 && turns != 2 && inMemory;
  const int tileWidth = inMemory ? kTurnTile : tw;
  const int blocks = (th + kTurnTile - 1) / kTurnTile;
  TIEResampleProgress report(sender, progress, 100.0 / th);
  const int workers = IEResampleWorkersFor(source, &target);
  IERunInTurn(blocks, workers, &report, 0, [&](int, TIETurns& left, TIEBandTicker& ticker) {
    TTurnScratch<N> scratch(gather);
    for (int b; left.Take(b);) {
      const int j0 = b * kTurnTile, j1 = std::min(j0 + kTurnTile, th);
      TurnBlock<N>(rows, w, h, tw, turns, j0, j1, tileWidth, scratch, [&](int j) { return target.GetScanline(j); });
      for (int j = j0; j < j1; ++j) ticker.Row();
    }
  });
}

// ---- three shears

// Where a shear line starts (A) and its blending weights in 1/4096: B for the
// previous pixel, C for the pixel itself. The weights come from the fraction
// above the start, so every blend lies between two neighbours.
struct TShift {
  int A, B, C;
};
TShift ShiftOf(double w, bool blend) {
  if (!blend) return {RoundInt(w), 0, 4096};
  const double a = std::floor(w);
  const int b = static_cast<int>((w - a) * 4096);
  return {static_cast<int>(a), b, 4096 - b};
}

template <int N> TPix<N> Blend(const TPix<N>& p, const TPix<N>& s, const TShift& shift) {
  TPix<N> r;
  for (int k = 0; k < N; ++k) r.c[k] = static_cast<uint8_t>((p.c[k] * shift.B + s.c[k] * shift.C + 2048) >> 12);
  return r;
}

// n source pixels into a line of m background pixels, pixel i landing at
// i + offset when inside; with blending, one more pixel after the last.
template <int N>
void ShearLine(const TPix<N>* src, int n, TPix<N>* dst, int m, int offset, const TShift& shift, const TPix<N>& bg) {
  TPix<N> prev = bg;
  for (int i = 0; i < n; ++i) {
    const TPix<N> cur = src[i];
    const int k = i + offset;
    if (k >= 0 && k < m) dst[k] = shift.B ? Blend(prev, cur, shift) : cur;
    prev = cur;
  }
  const int k = n + offset;
  if (shift.B > 0 && k >= 0 && k < m) dst[k] = Blend(prev, bg, shift);
}

// The image turned by whole quarter turns counter-clockwise into target,
// with the image's palette.
void QuarterTurns(TIEBitmap& bitmap, int turns, TIEBitmap& target) {
  target.SetMinFileSize(bitmap.GetMinFileSize());
  target.SetRowAlign(bitmap.GetRowAlign());
  IETurnRightAngles(bitmap, target, turns, nullptr, nullptr);
}

template <int N>
void ThreeShears(TIEBitmap& bitmap, bool blend, const TPix<N>& bg, TObject* sender, const TIEProgressEvent& progress,
                 double angle) {
  if (!std::isfinite(angle) || bitmap.IsEmpty()) return;
  // Thousandths of a degree; whole quarter turns first, so that |c| <= 45.
  double c = std::fmod(std::trunc(angle * 1000), 360000.0) / 1000;
  int turns = 0;
  while (c > 45) c -= 90, ++turns;
  while (c < -45) c += 90, --turns;
  turns = ((turns % 4) + 4) % 4;
  if (c == 0) {
    if (turns == 0) return;
    TIEBitmap turned;
    QuarterTurns(bitmap, turns, turned);
    bitmap.TakeImage(turned);
    return;
  }
  TIEBitmap turnedCopy;
  TIEBitmap* T = &bitmap;
  if (turns) {
    QuarterTurns(bitmap, turns, turnedCopy);
    T = &turnedCopy;
  }

  const double q = c * DegToRad;
  const int W = T->GetWidth(), H = T->GetHeight();
  const double t = std::fabs(std::tan(q / 2)), sn = std::fabs(std::sin(q));
  const int W1 = RoundInt(H * t + W + 1);
  const int h = RoundInt((W1 - W) * sn);
  const int H1 = RoundInt(sn * W1 + H + 1);
  const int m = RoundInt(t * (H1 - H - h));
  const int H2 = std::max(RoundInt(H1 - 2.0 * h), 1);
  const int W2 = std::max(RoundInt(t * H2 + W1 + 1 - 2.0 * m), 1);
  // Progress in rows of the three passes: row y of a pass reports its units
  // (the rows of the passes before, plus y) once it is done.
  TIEResampleProgress report(sender, progress, 100.0 / (H + W1 + H2));
  const int workers = IEResampleWorkersFor(*T);

  // First shear, rows of T into S1 (W1 x H).
  std::vector<TPix<N>> s1(static_cast<size_t>(int64_t{W1} * H), bg);
  auto s1Row = [&](int y) { return &s1[static_cast<size_t>(int64_t{y} * W1)]; };
  {
    TIEAccessScope read(*T, iedRead);
    IERunBands(H, workers, &report, -1, [&](int first, int count, TIEBandTicker& ticker) {
      for (int y = first; y < first + count; ++y) {
        const TShift s = ShiftOf(q > 0 ? t * y : t * (H - y), blend);
        ShearLine<N>(reinterpret_cast<const TPix<N>*>(T->GetScanline(y)), W, s1Row(y), W1, s.A, s, bg);
        ticker.Row();
      }
    });
  }
  // Second shear, columns of S1 into S2 (W1 x H2). Walked row by row: pixel
  // (x, y) lands at row y + offset of its column, blended with (x, y - 1).
  std::vector<TPix<N>> s2(static_cast<size_t>(int64_t{W1} * H2), bg);
  std::vector<TShift> columns(static_cast<size_t>(W1));
  for (int x = 0; x < W1; ++x) {
    TShift& s = columns[static_cast<size_t>(x)];
    s = ShiftOf(q > 0 ? sn * (W1 - x) : sn * x, blend);
    s.A -= h;
  }
  auto s2Row = [&](int y) { return &s2[static_cast<size_t>(int64_t{y} * W1)]; };
  const std::vector<TPix<N>> bgRow(static_cast<size_t>(W1), bg);
  // Columns are independent: bands of columns, each walked row by row.
  IERunBands(W1, workers, nullptr, 0, [&](int first, int count, TIEBandTicker&) {
    for (int y = 0; y <= H; ++y) {
      const TPix<N>* prev = y > 0 ? s1Row(y - 1) : bgRow.data();
      const TPix<N>* cur = y < H ? s1Row(y) : bgRow.data();
      for (int x = first; x < first + count; ++x) {
        const TShift& s = columns[static_cast<size_t>(x)];
        const int k = y + s.A;
        if (k < 0 || k >= H2 || (y == H && s.B == 0)) continue;  // the row after the last only where blending
        s2Row(k)[x] = s.B ? Blend(prev[x], cur[x], s) : cur[x];
      }
    }
  });
  report.Report(H + W1 - 1);  // the third pass may report before its first row is done
  s1 = {};
  // Third shear, rows of S2 into the image (W2 x H2).
  TIEBitmap out;
  if (!NewTargetFor(bitmap, W2, H2, out)) return;
  IERunBands(H2, IEResampleWorkersFor(out), &report, H + W1 - 1, [&](int first, int count, TIEBandTicker& ticker) {
    for (int y = first; y < first + count; ++y) {
      TPix<N>* row = reinterpret_cast<TPix<N>*>(out.GetScanline(y));
      std::fill(row, row + W2, bg);
      const TShift s = ShiftOf(q > 0 ? t * y : t * (H2 - y), blend);
      ShearLine<N>(s2Row(y), W1, row, W2, s.A - m, s, bg);
      ticker.Row();
    }
  });
  bitmap.TakeImage(out);
}

// ---- bilinear and bicubic

// Cubic convolution weights (a = -1) of the four samples around fraction f.
void CubicWeights(double f, double w[4]) {
  w[0] = -f * (1 - f) * (1 - f);
  w[1] = 1 - 2 * f * f + f * f * f;
  w[2] = f * (1 + f - f * f);
  w[3] = -f * f * (1 - f);
}

// The target pixels of a row whose samples all lie inside the image: those
// with lo <= x < hi and lo <= y < hi (per axis) along x = i cs + x0,
// y = i sn + y0, as the first and last index (first > last when none).
// inside(i) tells exactly; x and y are monotonic in i, so the pixels that
// pass form one run, found from the straight-line estimate by a few steps.
struct TRun {
  int First, Last;
};
template <class Inside>
TRun InsideRun(int width, double cs, double x0, double xlo, double xhi, double sn, double y0, double ylo, double yhi,
               const Inside& inside) {
  double a = -1, b = width;
  auto limit = [&](double k, double base, double lo, double hi) {
    if (k == 0) {
      if (!(base >= lo && base < hi)) a = width, b = -1;
      return;
    }
    const double p = (lo - base) / k, q = (hi - base) / k;
    a = std::max(a, std::min(p, q));
    b = std::min(b, std::max(p, q));
  };
  limit(cs, x0, xlo, xhi);
  limit(sn, y0, ylo, yhi);
  if (!(a <= b)) return {0, -1};
  int first = static_cast<int>(std::clamp(std::ceil(a) - 2, 0.0, width - 1.0));
  int last = static_cast<int>(std::clamp(std::floor(b) + 2, 0.0, width - 1.0));
  while (first <= last && !inside(first)) ++first;
  while (last >= first && !inside(last)) --last;
  return {first, last};
}

// Target pixels in order of rows j = c, c + n, c + 2n, ... for c = 0 .. n - 1:
// the k-th of them. Consecutive bands of k then share the image's rows
// evenly, background and picture alike.
int StripedRow(int k, int total, int n) {
  const int q = total / n, r = total % n;
  const int tall = r * (q + 1);  // the first r classes have one row more
  if (k < tall) return (k % (q + 1)) * n + k / (q + 1);
  k -= tall;
  return (k % q) * n + r + k / q;
}

// The image, bordered by 3 pixels of background, sampled at the inverse
// mapping of each target pixel; the target loses the border again.
template <int N>
void Smooth(TIEBitmap& bitmap, const TPix<N>& bg, bool bicubic, TObject* sender, const TIEProgressEvent& progress,
            double angle) {
  if (!std::isfinite(angle) || bitmap.IsEmpty()) return;
  const int w = bitmap.GetWidth(), h = bitmap.GetHeight();
  const double theta = angle * DegToRad, cs = std::cos(theta), sn = std::sin(theta);
  const int wg = w + 6, hg = h + 6;  // the bordered canvas
  const int wt = RoundInt(std::fabs(cs * (wg - 1)) + std::fabs(sn * (hg - 1)));
  const int ht = RoundInt(std::fabs(sn * (wg - 1)) + std::fabs(cs * (hg - 1)));
  TIEBitmap out;
  if (!NewTargetFor(bitmap, std::max(wt - 6, 1), std::max(ht - 6, 1), out)) return;
  const int wo = out.GetWidth();
  const double cx = (wg - 1) / 2.0, cy = (hg - 1) / 2.0, tx = (wt - 1) / 2.0, ty = (ht - 1) / 2.0;
  const TRowTable rows(bitmap);
  // Pixel (gx, gy) of the bordered canvas; background outside the image.
  auto at = [&](int gx, int gy) -> const TPix<N>& {
    const int x = gx - 3, y = gy - 3;
    if (x < 0 || y < 0 || x >= w || y >= h) return bg;
    return reinterpret_cast<const TPix<N>*>(rows[y])[x];
  };
  auto bilinear = [](const TPix<N>& p00, const TPix<N>& p10, const TPix<N>& p01, const TPix<N>& p11, double fx,
                     double fy, TPix<N>& o) {
    for (int c = 0; c < N; ++c) {
      const double top = (p10.c[c] - p00.c[c]) * fx + p00.c[c];
      const double bottom = fx * (p11.c[c] - p01.c[c]) + p01.c[c];
      o.c[c] = static_cast<uint8_t>(top + (bottom - top) * fy);
    }
  };
  // Bicubic over the 4 x 4 samples at(ix - 1 + k, iy - 1 + r) = sample(k, r).
  auto cubic = [](double fx, double fy, const auto& sample, TPix<N>& o) {
    double wx[4], wy[4];
    CubicWeights(fx, wx);
    CubicWeights(fy, wy);
    double sum[N] = {};
    for (int r = 0; r < 4; ++r)
      for (int k = 0; k < 4; ++k) {
        const TPix<N>& p = sample(k, r);
        const double weight = wy[r] * wx[k];
        for (int c = 0; c < N; ++c) sum[c] += weight * p.c[c];
      }
    // Ringing below 0 stays dark: limited, not mirrored. The weights' sum
    // of 1 is inexact in doubles: flat areas must not lose a level.
    for (int c = 0; c < N; ++c) o.c[c] = static_cast<uint8_t>(std::clamp(std::trunc(sum[c] + 1e-7), 0.0, 255.0));
  };
  // Canvas positions whose samples all lie in the image: ix from lo to
  // hi - 1 (ix = trunc(x), so lo <= x < hi), and alike for iy.
  const double lo = bicubic ? 4 : 3;
  const double xhi = bicubic ? w + 1 : w + 2, yhi = bicubic ? h + 1 : h + 2;
  // One target row from the inverse mapping of its pixels.
  // Pixels i0 .. i1 - 1 of target row j from the inverse mapping of each;
  // run: the row's pixels whose samples all lie inside the image.
  // The runs of one target row: Inside, whose samples all lie in the image
  // (a part of it may be left out), and Picture, exactly the pixels whose
  // bilinear samples are not all background (the whole row for the bicubic).
  struct TRowRuns {
    TRun Inside, Picture;
  };
  auto smoothSpan = [&](int j, const TRowRuns& runs, int i0, int i1) {
    TPix<N>* o = reinterpret_cast<TPix<N>*>(out.GetScanline(j));
    const double d = j + 3 - ty, dsn = d * sn, dcs = d * cs;
    auto xAt = [&](int i) { return (i + 3 - tx) * cs + cx - dsn; };
    auto yAt = [&](int i) { return (i + 3 - tx) * sn + cy + dcs; };
    // Anywhere: samples from the bordered canvas.
    auto general = [&](int i) {
      const double x = xAt(i), y = yAt(i);
      const int ix = static_cast<int>(x), iy = static_cast<int>(y);
      if (!bicubic) {
        // All four samples background: the blend is the background.
        if (ix + 1 < 3 || iy + 1 < 3 || ix > w + 2 || iy > h + 2) o[i] = bg;
        else bilinear(at(ix, iy), at(ix + 1, iy), at(ix, iy + 1), at(ix + 1, iy + 1), x - std::floor(x),
                      y - std::floor(y), o[i]);
        return;
      }
      cubic(x - ix, y - iy, [&](int k, int r) -> const TPix<N>& { return at(ix - 1 + k, iy - 1 + r); }, o[i]);
    };
    // Outside Picture: the background.
    const int p0 = std::clamp(runs.Picture.First, i0, i1), p1 = std::max(std::min(runs.Picture.Last + 1, i1), p0);
    std::fill(o + i0, o + p0, bg);
    std::fill(o + p1, o + i1, bg);
    i0 = p0, i1 = p1;
    const TRun& run = runs.Inside;
    const int first = std::clamp(run.First, i0, i1), last = std::max(std::min(run.Last, i1 - 1), first - 1);
    for (int i = i0; i < first; ++i) general(i);
    // Inside: x and y are positive, so trunc is floor, and no sample needs a check.
    for (int i = first; i <= last; ++i) {
      const double x = xAt(i), y = yAt(i);
      const int ix = static_cast<int>(x), iy = static_cast<int>(y);
      const double fx = x - ix, fy = y - iy;
      if (!bicubic) {
        const TPix<N>* r0 = reinterpret_cast<const TPix<N>*>(rows[iy - 3]) + (ix - 3);
        const TPix<N>* r1 = reinterpret_cast<const TPix<N>*>(rows[iy - 2]) + (ix - 3);
        bilinear(r0[0], r0[1], r1[0], r1[1], fx, fy, o[i]);
      } else {
        const TPix<N>* r[4];
        for (int k = 0; k < 4; ++k) r[k] = reinterpret_cast<const TPix<N>*>(rows[iy - 4 + k]) + (ix - 4);
        cubic(fx, fy, [&](int k, int rr) -> const TPix<N>& { return r[rr][k]; }, o[i]);
      }
    }
    for (int i = std::max(last + 1, i0); i < i1; ++i) general(i);
  };
  auto runOf = [&](int j) {
    const double d = j + 3 - ty, dsn = d * sn, dcs = d * cs;
    auto xAt = [&](int i) { return (i + 3 - tx) * cs + cx - dsn; };
    auto yAt = [&](int i) { return (i + 3 - tx) * sn + cy + dcs; };
    auto inside = [&](int i) {
      const double x = xAt(i), y = yAt(i);
      return x >= lo && x < xhi && y >= lo && y < yhi;
    };
    TRowRuns runs{InsideRun(wo, cs, xAt(0), lo, xhi, sn, yAt(0), lo, yhi, inside), {0, wo - 1}};
    if (runs.Inside.First > runs.Inside.Last) runs.Inside = {wo, wo - 1};
    if (bicubic) return runs;
    // ix = trunc(x): the four samples are all background unless 2 <= x < w + 3, alike for y.
    auto picture = [&](int i) {
      const double x = xAt(i), y = yAt(i);
      return x >= 2 && x < w + 3 && y >= 2 && y < h + 3;
    };
    TRun p = InsideRun(wo, cs, xAt(0), 2, w + 3, sn, yAt(0), 2, h + 3, picture);
    if (p.First > p.Last) return runs;  // none found: every pixel through the general path
    while (p.First > 0 && picture(p.First - 1)) --p.First;  // the estimate may lie inward
    while (p.Last < wo - 1 && picture(p.Last + 1)) ++p.Last;
    runs.Picture = p;
    return runs;
  };
  // The target in blocks of kBlockRows rows, each walked in tiles of
  // kTileWidth columns: the source pixels one tile reads stay in the cache.
  // Blocks go to the workers striped (every n-th), so that all get as much
  // picture. Each row reports (rows done + 3) x 100 / ht once its block is done.
  constexpr int kBlockRows = 32, kTileWidth = 128;
  TIEResampleProgress report(sender, progress, 100.0 / ht);
  const int workers = IEResampleWorkersFor(bitmap, &out), rowsOut = out.GetHeight();
  const int blocks = (rowsOut + kBlockRows - 1) / kBlockRows;
  IERunBands(blocks, std::min(workers, blocks), &report, 2, [&](int first, int count, TIEBandTicker& ticker) {
    std::vector<TRowRuns> runs(kBlockRows);
    for (int k = first; k < first + count; ++k) {
      const int j0 = StripedRow(k, blocks, std::min(workers, blocks)) * kBlockRows;
      const int j1 = std::min(j0 + kBlockRows, rowsOut);
      for (int j = j0; j < j1; ++j) runs[static_cast<size_t>(j - j0)] = runOf(j);
      for (int i0 = 0; i0 < wo; i0 += kTileWidth)
        for (int j = j0; j < j1; ++j) smoothSpan(j, runs[static_cast<size_t>(j - j0)], i0, std::min(i0 + kTileWidth, wo));
      for (int j = j0; j < j1; ++j) ticker.Row();
    }
  });
  bitmap.TakeImage(out);
}

bool OneBytePerPixel(const TIEBitmap& b) { return b.GetPixelFormat() == ie8g || b.GetPixelFormat() == ie8p; }

}  // namespace

void IERotateFast(TIEBitmap& bitmap, bool antiAlias, TObject* sender, const TIEProgressEvent& progress,
                  uint32_t background, double angle) {
  if (angle == 0) return;
  const TPix<3> bg{{static_cast<uint8_t>(background), static_cast<uint8_t>(background >> 8),
                    static_cast<uint8_t>(background >> 16)}};
  if (bitmap.GetPixelFormat() == ie1g) {
    TIEProgressRecord record;
    record.Callback = progress;
    record.Sender = sender;
    IERotate1Bit(bitmap, bg.c[0] && bg.c[1] && bg.c[2], record, angle);
  } else if (bitmap.GetPixelFormat() == ie24RGB) {
    ThreeShears<3>(bitmap, antiAlias, bg, sender, progress, angle);
  }
}

void IERotateFast8(TIEBitmap& bitmap, bool antiAlias, uint8_t background, TObject* sender,
                   const TIEProgressEvent& progress, double angle) {
  if (angle != 0 && OneBytePerPixel(bitmap)) ThreeShears<1>(bitmap, antiAlias, {{background}}, sender, progress, angle);
}

void IERotateSmooth24(TIEBitmap& bitmap, TColor background, int mode, TObject* sender,
                      const TIEProgressEvent& progress, double angle) {
  if (bitmap.GetPixelFormat() != ie24RGB) return;
  const TRGB bg = IETColor2TRGB(background);
  Smooth<3>(bitmap, {{bg.b, bg.g, bg.r}}, mode == 2, sender, progress, angle);
}

void IERotateSmooth8(TIEBitmap& bitmap, uint8_t background, int mode, double angle) {
  if (OneBytePerPixel(bitmap)) Smooth<1>(bitmap, {{background}}, mode == 2, nullptr, nullptr, angle);
}

void IERotateInto(TIEBitmap& source, TIEBitmap& target, double background, TObject* sender,
                  const TIEProgressEvent& progress, double angle) {
  if (source.IsEmpty() || !std::isfinite(angle)) return;
  const int w = source.GetWidth(), h = source.GetHeight();
  const TIEPixelFormat format = source.GetPixelFormat();
  if (IEIsRightAngle(angle)) {
    IETurnRightAngles(source, target, IERightAngleTurns(angle), sender, progress);
    return;
  }
  const double theta = angle * DegToRad, cs = std::cos(theta), sn = std::sin(theta);
  const int tw = std::max(RoundInt(std::fabs(sn * h) + std::fabs(cs * w)), 1);
  const int th = std::max(RoundInt(std::fabs(cs * h) + std::fabs(sn * w)), 1);
  if (!target.Allocate(tw, th, format)) return;
  source.CopyPaletteTo(&target);
  target.Fill(background);
  const double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0, tx = (tw - 1) / 2.0, ty = (th - 1) / 2.0;
  MapAnyFormat(
      source, target,
      [&](int i, int j, int& sx, int& sy) {
        const double u = i - tx, d = j - ty;
        sx = RoundInt(u * cs + cx - d * sn);
        sy = RoundInt(u * sn + cy + d * cs);
      },
      sender, progress);
}

void IETurnRightAngles(TIEBitmap& source, TIEBitmap& target, int turns, TObject* sender,
                       const TIEProgressEvent& progress) {
  turns = ((turns % 4) + 4) % 4;
  if (turns == 0) {
    target.Assign(&source);
    return;
  }
  const int w = source.GetWidth(), h = source.GetHeight();
  if (source.IsEmpty() || !target.Allocate(turns == 2 ? w : h, turns == 2 ? h : w, source.GetPixelFormat())) return;
  source.CopyPaletteTo(&target);
  WithPixelBytes(source.GetBitCount(),
                 [&](auto n) { TurnTiled<decltype(n)::value>(source, target, turns, sender, progress); });
}

struct TIETurnedRows::TState {
  TState(TIEBitmap& source, int turns, int bits)
      : Rows(source), W(source.GetWidth()), H(source.GetHeight()), Turns(turns), Bits(bits) {}
  TState(const uint8_t* pixels, int64_t stride, int width, int height, int turns, int bits)
      : Rows(pixels, stride, height), W(width), H(height), Turns(turns), Bits(bits) {}
  const TRowTable Rows;
  const int W, H, Turns, Bits;
};

TIETurnedRows::TIETurnedRows(TIEBitmap& source, int turns) {
  turns = ((turns % 4) + 4) % 4;
  const int bits = source.GetBitCount();
  if (turns != 0 && bits >= 8 && bits % 8 == 0 && !source.IsEmpty())
    FState = std::make_unique<TState>(source, turns, bits);
}

TIETurnedRows::TIETurnedRows(const uint8_t* pixels, int64_t stride, int width, int height, int bits, int turns) {
  turns = ((turns % 4) + 4) % 4;
  if (turns != 0 && bits >= 8 && bits % 8 == 0 && pixels && width > 0 && height > 0 && stride >= width * (bits / 8))
    FState = std::make_unique<TState>(pixels, stride, width, height, turns, bits);
}

TIETurnedRows::~TIETurnedRows() = default;

bool TIETurnedRows::Get(int first, int count, uint8_t* out, int64_t outStride, bool swapRB) const {
  if (!FState || (swapRB && FState->Bits != 24)) return false;
  const TState& s = *FState;
  const int tw = s.Turns == 2 ? s.W : s.H, th = s.Turns == 2 ? s.H : s.W;
  if (first < 0 || count < 0 || count > th - first) return false;
  bool done = false;
  WithPixelBytes(s.Bits, [&](auto n) {
    constexpr int N = decltype(n)::value;
    TTurnScratch<N> scratch(s.Turns != 2);
    const auto rowOut = [&](int j) { return out + (j - first) * outStride; };
    for (int j0 = first; j0 < first + count; j0 += kTurnTile) {
      const int j1 = std::min(j0 + kTurnTile, first + count);
      if constexpr (N == 3) {
        if (swapRB) {
          TurnBlock<N, true>(s.Rows, s.W, s.H, tw, s.Turns, j0, j1, kTurnTile, scratch, rowOut);
          continue;
        }
      }
      TurnBlock<N>(s.Rows, s.W, s.H, tw, s.Turns, j0, j1, kTurnTile, scratch, rowOut);
    }
    done = true;
  });
  return done;
}

void IERotateNearest(TIEBitmap& bitmap, double background, TObject* sender, const TIEProgressEvent& progress,
                     double angle) {
  TIEBitmap target;
  target.SetMinFileSize(bitmap.GetMinFileSize());
  target.SetRowAlign(bitmap.GetRowAlign());
  IERotateInto(bitmap, target, background, sender, progress, angle);
  if (!target.IsEmpty()) bitmap.TakeImage(target);
}

void IERotate1Bit(TIEBitmap& bitmap, bool backgroundBit, const TIEProgressRecord& progress, double angle) {
  if (bitmap.GetPixelFormat() == ie1g) IERotateNearest(bitmap, backgroundBit ? 1 : 0, progress.Sender, progress.Callback, angle);
}

void IERotate8(TIEBitmap& bitmap, uint8_t background, double angle) {
  if (OneBytePerPixel(bitmap)) IERotateNearest(bitmap, background, nullptr, nullptr, angle);
}
