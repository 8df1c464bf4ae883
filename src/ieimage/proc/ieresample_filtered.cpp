// Two-pass filtered resampling: contributor lists of fixed-point weights per
// target column and row, a horizontal pass from the source rows into a work
// image of the target width, a vertical pass from the work image into the
// target rows. Both passes run in bands over the worker threads; every output
// sample depends only on its own inputs, so the bytes are the same for any
// number of workers.
//
// Precision: each list's weights are normalised in double and quantised to
// 1/16384 so that they sum to exactly 16384 (cumulative rounding), the work
// image holds samples in 1/64 as signed 16-bit values (room for the filters'
// overshoot), and both passes round to nearest. The result stays within
// rounding of the same two passes computed exactly in double.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "ieimage/proc/ieresample.h"
#include "ieimage/proc/ieresample_workers.h"

namespace {

constexpr int WeightBits = 14;  // weights in 1/16384
constexpr int WorkBits = 6;     // work-image samples in 1/64
using TWorkSample = int16_t;

// The contributor lists of one direction. A list covers source indices
// First .. First + Count - 1 of the source extended by mirroring at both ends
// (index j < 0 reads -j, j >= S reads 2S - 1 - j, then kept inside 0..S-1);
// weights of 0 inside the range add nothing to the sums.
struct TContributors {
  int S = 0, D = 0;
  int Left = 0;   // smallest First over the lists (<= 0)
  int Right = 0;  // largest First + Count over the lists (>= S)
  std::vector<int> First, Count, Offset;
  std::vector<int32_t> Weights;  // each list sums to 1 << WeightBits
  // When every weight fits 16 bits, the weights of each list by twos
  // (contributors k and k + 1 as the low and high half of a word, the odd
  // last one with 0), list i's from PairOffset[i]; else both empty.
  std::vector<int32_t> Pairs;
  std::vector<int> PairOffset;

  int Mirror(int j) const {
    if (j < 0) j = -j;
    else if (j >= S) j = 2 * S - 1 - j;
    return std::clamp(j, 0, S - 1);
  }
};

// Exact weights of the source indices left, left + 1, ... (total their sum)
// normalised to sum 1 and quantised with cumulative rounding (each weight is
// within 1 of its exact value, and the total is exact). The range is then
// narrowed to its non-zero weights. Weights that sum to 0 give all to the
// index nearest.
void QuantiseWeights(const std::vector<double>& exact, double total, int left, int nearest, std::vector<int32_t>& w,
                     int& first) {
  w.clear();
  if (total == 0) {
    first = nearest;
    w.push_back(1 << WeightBits);
    return;
  }
  double cumulative = 0;
  int64_t previous = 0;
  for (double v : exact) {
    cumulative += v / total;
    const int64_t q = static_cast<int64_t>(std::nearbyint(cumulative * (1 << WeightBits)));
    w.push_back(static_cast<int32_t>(q - previous));
    previous = q;
  }
  w.back() += static_cast<int32_t>((1 << WeightBits) - previous);  // the last sum is exact whatever the doubles did
  size_t a = 0, b = w.size();
  while (a < b && w[a] == 0) ++a;
  while (b > a && w[b - 1] == 0) --b;
  w.erase(w.begin() + static_cast<std::ptrdiff_t>(b), w.end());
  w.erase(w.begin(), w.begin() + static_cast<std::ptrdiff_t>(a));
  first = left + static_cast<int>(a);
}

// Weights of one target index, f((c - j) / fs) / fs for j in left..right.
void ListWeights(const TIEResampleFilterInfo& filter, double c, double fs, int left, int right,
                 std::vector<int32_t>& w, int& first) {
  std::vector<double> exact;
  exact.reserve(static_cast<size_t>(right - left + 1));
  double total = 0;
  for (int j = left; j <= right; ++j) {
    const double v = fs == 1 ? filter.Func(c - j) : filter.Func((c - j) / fs) / fs;
    exact.push_back(v);
    total += v;
  }
  QuantiseWeights(exact, total, left, std::clamp(static_cast<int>(std::nearbyint(c)), left, right), w, first);
}

// The samples of a reduced source along one axis: S of them, sample m at
// Place(m) of the F samples of the full picture.
struct TReducedAxis {
  int S, F;
  TIEResampleGrid Grid;
  double Last;  // where sample S - 1 lies

  TReducedAxis(int s, const TIEResampleGrid& grid) : S(s), F(grid.FullSize), Grid(grid) {
    Last = grid.Last >= 0 ? grid.Last : grid.Origin + (S - 1) * grid.Spacing;
  }
  // Also of the samples beyond either end that a filter reaches.
  double Place(int m) const {
    return m < S - 1 ? Grid.Origin + m * Grid.Spacing : Last + (m - (S - 1)) * Grid.Spacing;
  }
  // The sample at or before place p (within 0 .. S - 2), and how far p lies
  // towards the next one (0 .. 1).
  void Between(double p, int& m, double& t) const {
    if (S == 1) {
      m = 0, t = 0;
      return;
    }
    m = std::clamp(static_cast<int>(std::floor((p - Grid.Origin) / Grid.Spacing)), 0, S - 2);
    t = std::clamp((p - Place(m)) / (Place(m + 1) - Place(m)), 0.0, 1.0);
  }
};

// Weights of the target sample at c (a place in the full picture) over a
// reduced source: the filter at fs of the full picture's pixels, taken at
// each sample's place. A place beyond the picture's ends is mirrored back as
// the full picture's resampling mirrors its samples (about the first sample,
// and about the far edge of the last), and read between the two samples
// around it.
// exact: S zeros, given back so.
void ReducedListWeights(const TIEResampleFilterInfo& filter, const TReducedAxis& A, double c, double fs,
                        std::vector<double>& exact, std::vector<int32_t>& w, int& first) {
  const double reach = filter.Support * fs;
  const int from = static_cast<int>(std::floor((c - reach - A.Grid.Origin) / A.Grid.Spacing)) - 1;
  const int to = static_cast<int>(std::ceil((c + reach - A.Grid.Origin) / A.Grid.Spacing)) + 1;
  int low = A.S, high = -1;
  double total = 0;
  auto add = [&](int m, double v) {
    exact[static_cast<size_t>(m)] += v;
    low = std::min(low, m);
    high = std::max(high, m);
  };
  for (int m = from; m <= to; ++m) {
    const double place = A.Place(m);
    const double v = filter.Func((c - place) / fs) / fs;
    if (v == 0) continue;
    total += v;
    if (m >= 0 && m < A.S) {
      add(m, v);
      continue;
    }
    double mirrored = place < 0 ? -place : 2.0 * A.F - 1 - place;
    mirrored = std::clamp(mirrored, 0.0, A.F - 1.0);
    int k;
    double t;
    A.Between(mirrored, k, t);
    add(k, v * (1 - t));
    if (t > 0) add(k + 1, v * t);
  }
  int nearest;
  double t;
  A.Between(std::clamp(c, 0.0, A.F - 1.0), nearest, t);
  if (t > 0.5) ++nearest;
  if (high < low) low = high = nearest;
  const std::vector<double> range(exact.begin() + low, exact.begin() + high + 1);
  std::fill(exact.begin() + low, exact.begin() + high + 1, 0.0);
  QuantiseWeights(range, total, low, nearest, w, first);
}

TContributors BuildContributors(int S, int D, TResampleFilter code, const TIEResampleGrid& grid) {
  const TIEResampleFilterInfo& filter = IEResampleFilterTable[code];
  TContributors L;
  L.S = S;
  L.D = D;
  L.Left = 0;
  L.Right = S;
  L.First.resize(D);
  L.Count.resize(D);
  L.Offset.resize(D);
  // Target index i samples the picture at i / s of its full sampling, the
  // first and last samples of both landing on each other; the source holds
  // that sampling itself, or a reduced one (grid).
  const bool reduced = grid.FullSize > 0;
  const int full = reduced ? grid.FullSize : S;
  const double s = (full == 1 || D == 1) ? static_cast<double>(D) / full : static_cast<double>(D - 1) / (full - 1);
  const bool enlarging = s >= 1;
  const double fs = enlarging ? 1 : 1 / s;
  const double width = enlarging ? filter.Support : filter.Support / s;
  const TReducedAxis axis(S, grid);
  std::vector<double> exact(reduced ? static_cast<size_t>(S) : 0, 0.0);
  std::vector<int32_t> w;
  for (int i = 0; i < D; ++i) {
    const double c = i / s;
    int first = 0;
    if (reduced) {  // the filter reaches at least its own width of the source's samples
      ReducedListWeights(filter, axis, c, std::max(fs, grid.Spacing), exact, w, first);
    } else {
      const int left = static_cast<int>(std::floor(c - width));
      const int right = static_cast<int>(std::ceil(c + width));
      ListWeights(filter, c, fs, left, right, w, first);
    }
    L.First[i] = first;
    L.Count[i] = static_cast<int>(w.size());
    L.Offset[i] = static_cast<int>(L.Weights.size());
    L.Weights.insert(L.Weights.end(), w.begin(), w.end());
    L.Left = std::min(L.Left, first);
    L.Right = std::max(L.Right, first + static_cast<int>(w.size()));
  }
  if (!std::all_of(L.Weights.begin(), L.Weights.end(), [](int32_t v) { return v >= -32768 && v <= 32767; }))
    return L;
  L.PairOffset.resize(D);
  for (int i = 0; i < D; ++i) {
    L.PairOffset[i] = static_cast<int>(L.Pairs.size());
    const int32_t* w = L.Weights.data() + L.Offset[i];
    for (int k = 0; k < L.Count[i]; k += 2) {
      const uint32_t high = k + 1 < L.Count[i] ? static_cast<uint16_t>(w[k + 1]) : 0;
      L.Pairs.push_back(static_cast<int32_t>(static_cast<uint16_t>(w[k]) | high << 16));
    }
  }
  return L;
}

// A source row of C samples per pixel widened by the mirrored margins the
// lists reach: padded[(j - Left) C + c] holds sample c of extended index j.
template <int C> void PadRow(const TContributors& L, uint8_t* padded) {
  uint8_t* row = padded - static_cast<int64_t>(L.Left) * C;  // extended index 0
  for (int j = L.Left; j < 0; ++j) std::memcpy(row + j * C, row + L.Mirror(j) * C, C);
  for (int j = L.S; j < L.Right; ++j) std::memcpy(row + static_cast<int64_t>(j) * C, row + L.Mirror(j) * C, C);
}

// A horizontal sum (samples x 2^14) as a work sample in 1/64, rounded.
inline TWorkSample ToWork(int32_t sum) {
  constexpr int shift = WeightBits - WorkBits;
  return static_cast<TWorkSample>(std::clamp((sum + (1 << (shift - 1))) >> shift, -32768, 32767));
}

// A vertical sum (work samples x 2^14) as a byte, rounded with halves to even
// (a box filter's means often end in exactly one half) and held in 0..255.
inline uint8_t ToByte(int32_t sum) {
  constexpr int shift = WeightBits + WorkBits;
  constexpr int32_t half = 1 << (shift - 1);
  int32_t q = (sum + half) >> shift;
  q -= static_cast<int32_t>((sum & (2 * half - 1)) == half) & q;
  return static_cast<uint8_t>(std::clamp(q, 0, 255));
}

template <int C>
[[gnu::always_inline]] inline void HorizontalRowOf(const TContributors& L, const uint8_t* padded, TWorkSample* out) {
  const int32_t* weights = L.Weights.data();
  for (int x = 0; x < L.D; ++x, out += C) {
    const int32_t* w = weights + L.Offset[x];
    const uint8_t* p = padded + static_cast<int64_t>(L.First[x] - L.Left) * C;
    int32_t acc[C] = {};
    for (int k = 0, n = L.Count[x]; k < n; ++k, p += C)
      for (int c = 0; c < C; ++c) acc[c] += w[k] * p[c];
    for (int c = 0; c < C; ++c) out[c] = ToWork(acc[c]);
  }
}

// The hot loops are built per instruction set for 1 and 3 samples a pixel.
IE_HOT_LOOP void HorizontalRow1(const TContributors& L, const uint8_t* padded, TWorkSample* out) {
  HorizontalRowOf<1>(L, padded, out);
}
IE_HOT_LOOP void HorizontalRow3Plain(const TContributors& L, const uint8_t* padded, TWorkSample* out) {
  HorizontalRowOf<3>(L, padded, out);
}

// Bytes a padded row needs after its last pixel for the vector loads.
constexpr int PadSlack = 8;

#if defined(__SSE2__)
// Three samples a pixel, two contributors at a time: the samples of both
// pixels interleaved as 16-bit pairs, multiplied by the pair of weights and
// summed (madd); the sums, rounding and saturation are those of the plain
// loop, so the bytes are the same. Reads up to 5 bytes past the last pixel
// of a list (PadSlack), under a weight of 0.
inline int32_t PairsCount(const TContributors& L, int x) { return (L.Count[x] + 1) / 2; }
inline const uint8_t* ListPixels(const TContributors& L, const uint8_t* padded, int x) {
  return padded + static_cast<int64_t>(L.First[x] - L.Left) * 3;
}
// The three sums in lanes 0..2 as work samples.
inline void StoreWork3(__m128i acc, TWorkSample* out) {
  constexpr int shift = WeightBits - WorkBits;
  const __m128i q = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(acc, _mm_set1_epi32(1 << (shift - 1))), shift),
                                    _mm_setzero_si128());
  int16_t v[8];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(v), q);
  std::memcpy(out, v, 3 * sizeof(TWorkSample));
}

void HorizontalRow3SSE2(const TContributors& L, const uint8_t* padded, TWorkSample* out) {
  auto pixel = [](const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
  };
  const __m128i zero = _mm_setzero_si128();
  for (int x = 0; x < L.D; ++x, out += 3) {
    const int32_t* w = L.Pairs.data() + L.PairOffset[x];
    const uint8_t* p = ListPixels(L, padded, x);
    __m128i acc = zero;
    for (int q = 0, n = PairsCount(L, x); q < n; ++q, p += 6) {
      const __m128i ab = _mm_unpacklo_epi8(_mm_unpacklo_epi8(pixel(p), pixel(p + 3)), zero);
      acc = _mm_add_epi32(acc, _mm_madd_epi16(ab, _mm_set1_epi32(w[q])));
    }
    StoreWork3(acc, out);
  }
}

// The same, two target pixels at once (one in each 128-bit lane) over the
// pairs both lists have, the longer list's rest on its own; both pixels of a
// pair of contributors come from one 8-byte load.
inline __m128i Load8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }

// Pairs from .. n - 1 of a list onto acc.
__attribute__((target("avx2"))) inline __m128i PairsOnto(__m128i acc, const uint8_t* p, const int32_t* w, int from,
                                                         int n) {
  const __m128i order = _mm_setr_epi8(0, -1, 3, -1, 1, -1, 4, -1, 2, -1, 5, -1, -1, -1, -1, -1);
  for (int q = from; q < n; ++q)
    acc = _mm_add_epi32(acc, _mm_madd_epi16(_mm_shuffle_epi8(Load8(p + 6 * q), order), _mm_set1_epi32(w[q])));
  return acc;
}

__attribute__((target("avx2"))) void HorizontalRow3AVX2(const TContributors& L, const uint8_t* padded,
                                                        TWorkSample* out) {
  const __m256i order2 = _mm256_broadcastsi128_si256(_mm_setr_epi8(0, -1, 3, -1, 1, -1, 4, -1, 2, -1, 5, -1, -1, -1, -1, -1));
  const int32_t* pairs = L.Pairs.data();
  int x = 0;
  for (; x + 1 < L.D; x += 2, out += 6) {
    const int32_t *w0 = pairs + L.PairOffset[x], *w1 = pairs + L.PairOffset[x + 1];
    const uint8_t *p0 = ListPixels(L, padded, x), *p1 = ListPixels(L, padded, x + 1);
    const int n0 = PairsCount(L, x), n1 = PairsCount(L, x + 1), both = std::min(n0, n1);
    __m256i acc = _mm256_setzero_si256();
    for (int q = 0; q < both; ++q) {
      const __m256i ab =
          _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(Load8(p0 + 6 * q)), Load8(p1 + 6 * q), 1), order2);
      const __m256i ww = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_set1_epi32(w0[q])), _mm_set1_epi32(w1[q]), 1);
      acc = _mm256_add_epi32(acc, _mm256_madd_epi16(ab, ww));
    }
    StoreWork3(PairsOnto(_mm256_castsi256_si128(acc), p0, w0, both, n0), out);
    StoreWork3(PairsOnto(_mm256_extracti128_si256(acc, 1), p1, w1, both, n1), out + 3);
  }
  if (x < L.D) StoreWork3(PairsOnto(_mm_setzero_si128(), ListPixels(L, padded, x), pairs + L.PairOffset[x], 0, PairsCount(L, x)), out);
}

void HorizontalRow3(const TContributors& L, const uint8_t* padded, TWorkSample* out) {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (L.Pairs.empty()) return HorizontalRow3Plain(L, padded, out);
  if (avx2) return HorizontalRow3AVX2(L, padded, out);
  HorizontalRow3SSE2(L, padded, out);
}
#else
void HorizontalRow3(const TContributors& L, const uint8_t* padded, TWorkSample* out) {
  HorizontalRow3Plain(L, padded, out);
}
#endif

// One target row from the horizontally resampled rows its list reads
// (rows[k] for contributor k): len samples, in chunks that keep the sums in
// the first-level cache.
IE_HOT_LOOP void VerticalRow(const TContributors& L, int j, const TWorkSample* const* rows, int64_t len,
                             uint8_t* out, int32_t* acc) {
  constexpr int64_t chunk = 4096;
  const int32_t* w = L.Weights.data() + L.Offset[j];
  const int n = L.Count[j];
  for (int64_t x0 = 0; x0 < len; x0 += chunk) {
    const int64_t m = std::min(chunk, len - x0);
    std::fill(acc, acc + m, 0);
    for (int k = 0; k < n; ++k) {
      const TWorkSample* r = rows[k] + x0;
      const int32_t wk = w[k];
      for (int64_t x = 0; x < m; ++x) acc[x] += wk * r[x];
    }
    for (int64_t x = 0; x < m; ++x) out[x0 + x] = ToByte(acc[x]);
  }
}

// The two passes for C samples per pixel, by bands of target rows. A band
// resamples horizontally the source rows its target rows read, into a ring of
// rows (the "work image" of the band, enough rows for any one list), then
// makes each target row from them.
// load(y, row) puts source row y into row (W x C bytes). out(j, scratch)
// gives where the DW x C means of target row j go (the target row itself, or
// scratch of that size); stored(j, means) finishes the row.
template <int C, class Load, class Out, class Stored>
void TwoPass(int W, int H, int DW, int DH, TResampleFilter filter, const TIEResampleGrid* grid, int workers,
             TIEResampleProgress* progress, const Load& load, const Out& out, const Stored& stored) {
  const TContributors LH = BuildContributors(W, DW, filter, grid ? grid[0] : TIEResampleGrid{});
  const TContributors LV = BuildContributors(H, DH, filter, grid ? grid[1] : TIEResampleGrid{});
  int ring = 1;  // rows of the widest list, mirrored rows included
  for (int j = 0; j < DH; ++j) {
    int lo = H, hi = -1;
    for (int k = 0; k < LV.Count[j]; ++k) {
      const int r = LV.Mirror(LV.First[j] + k);
      lo = std::min(lo, r);
      hi = std::max(hi, r);
    }
    ring = std::max(ring, hi - lo + 1);
  }
  const int64_t len = static_cast<int64_t>(DW) * C;
  // Four bands a worker, each taken by the next worker free: one slowed by
  // other programs makes fewer. A band's first rows filter again the source
  // rows that the band before it had (a few per band).
  const int bandRows = std::max(1, (DH + 4 * workers - 1) / (4 * workers));
  const int bands = (DH + bandRows - 1) / bandRows;
  IERunInTurn(bands, workers, progress, 0, [&](int, TIETurns& turns, TIEBandTicker& ticker) {
    std::vector<uint8_t> padded(static_cast<size_t>(LH.Right - LH.Left) * C + PadSlack);
    uint8_t* row = padded.data() - static_cast<int64_t>(LH.Left) * C;
    std::vector<TWorkSample> work(static_cast<size_t>(ring * len));
    std::vector<int> held(static_cast<size_t>(ring), -1);
    std::vector<const TWorkSample*> rows;
    std::vector<int32_t> acc(static_cast<size_t>(std::min<int64_t>(len, 4096)));
    std::vector<uint8_t> scratch(static_cast<size_t>(len));
    for (int band; turns.Take(band);) {
      for (int j = band * bandRows; j < std::min(DH, (band + 1) * bandRows); ++j) {
        rows.clear();
        for (int k = 0; k < LV.Count[j]; ++k) {
          const int y = LV.Mirror(LV.First[j] + k);
          const int slot = y % ring;
          TWorkSample* w = work.data() + slot * len;
          if (held[slot] != y) {
            load(y, row);
            PadRow<C>(LH, padded.data());
            if constexpr (C == 1) HorizontalRow1(LH, padded.data(), w);
            else HorizontalRow3(LH, padded.data(), w);
            held[slot] = y;
          }
          rows.push_back(w);
        }
        uint8_t* means = out(j, scratch.data());
        VerticalRow(LV, j, rows.data(), len, means, acc.data());
        stored(j, means);
        ticker.Row();
      }
    }
  });
}

bool TooSmall(TIEBitmap& s) {
  return s.GetWidth() == 0 || s.GetHeight() == 0 || (s.GetWidth() < 2 && s.GetHeight() < 2);
}

// One byte per pixel in and out (ie8g images, alpha channels).
void TwoPassGray8(TIEBitmap& source, TIEBitmap& target, TResampleFilter filter, const TIEResampleGrid* grid) {
  TIEAccessScope readSource(source, iedRead);
  TIEAccessScope writeTarget(target, iedWrite);
  const int W = source.GetWidth();
  TwoPass<1>(
      W, source.GetHeight(), target.GetWidth(), target.GetHeight(), filter, grid,
      IEResampleWorkersFor(source, &target), nullptr,
      [&](int y, uint8_t* row) { std::memcpy(row, source.GetScanline(y), static_cast<size_t>(W)); },
      [&](int j, uint8_t*) { return target.GetScanline(j); }, [](int, const uint8_t*) {});
}

// Three bytes per pixel in and out (ie24RGB).
void TwoPassRGB(TIEBitmap& source, TIEBitmap& target, TResampleFilter filter, const TIEResampleGrid* grid,
                TObject* sender, const TIEProgressEvent& progress) {
  const int W = source.GetWidth(), H = source.GetHeight(), DW = target.GetWidth(), DH = target.GetHeight();
  TIEAccessScope readSource(source, iedRead);
  TIEAccessScope writeTarget(target, iedWrite);
  // Rows of both passes count: Trunc((H + DH) x 100 / (H + DH + 0.5)) at the end.
  TIEResampleProgress report(sender, progress, 100 / (H + DH + 0.5), H + DH, DH);
  TwoPass<3>(
      W, H, DW, DH, filter, grid, IEResampleWorkersFor(source, &target), &report,
      [&](int y, uint8_t* row) { std::memcpy(row, source.GetScanline(y), static_cast<size_t>(W) * 3); },
      [&](int j, uint8_t*) { return target.GetScanline(j); }, [](int, const uint8_t*) {});
}

}  // namespace

void _ResampleEx(TIEBitmap& source, TIEBitmap& target, TResampleFilter filter, TObject* sender,
                 const TIEProgressEvent& progress) {
  if (TooSmall(source) || filter == rfNone || filter >= IEResampleFilterCount) return;
  const TIEPixelFormat format = source.GetPixelFormat();
  if (filter == rfBilinear || filter == rfBicubic) {
    if (format == ie24RGB || format == ie8g) return IEAreaResample8(source, target, filter == rfBicubic, sender, progress);
    if (format == ieRGB48 || format == ie16g)
      return IEAreaResample16(source, target, filter == rfBicubic, sender, progress);
    filter = rfTriangle;
  }
  if (format == ie8g) return IEResampleGray8(source, target, filter);

  TIEBitmap converted;
  TIEBitmap* src = &source;
  if (format != ie24RGB) {
    if (format == ie1g || format == ieNull) return;
    IECopyAs24RGB(source, converted);
    src = &converted;
  }
  const int DW = target.GetWidth(), DH = target.GetHeight();
  if (DW < 1 || DH < 1) return;
  if (filter == rfProjectBW || filter == rfProjectWB)
    return IEProjection24(*src, target, filter == rfProjectWB, sender, progress);
  if (!IETargetFormat(target, ie24RGB)) return;
  if (filter == rfFastLinear) return IEFastLinear24(*src, target, sender, progress);
  TwoPassRGB(*src, target, filter, nullptr, sender, progress);
}

void IEResampleReduced(TIEBitmap& source, TIEBitmap& target, TResampleFilter filter, const TIEResampleGrid& x,
                       const TIEResampleGrid& y, TObject* sender, const TIEProgressEvent& progress) {
  const TIEPixelFormat format = source.GetPixelFormat();
  if (!IEHasWeightFunction(filter) || format == ie1g || format == ieNull || source.IsEmpty())
    return IEResampleBitmap(source, target, filter, sender, progress);
  if (target.GetWidth() < 1 || target.GetHeight() < 1) return;
  const TIEResampleGrid grid[2] = {x, y};
  if (format == ie8g) {
    TwoPassGray8(source, target, filter, grid);
  } else {
    TIEBitmap converted;
    TIEBitmap* src = &source;
    if (format != ie24RGB) {
      IECopyAs24RGB(source, converted);
      src = &converted;
    }
    if (!IETargetFormat(target, ie24RGB)) return;
    TwoPassRGB(*src, target, filter, grid, sender, progress);
  }
  if (!source.HasAlphaChannel()) return;
  TIEBitmap& sa = *source.GetAlphaChannel();
  TIEBitmap& ta = *target.GetAlphaChannel();
  if (ta.GetWidth() != target.GetWidth() || ta.GetHeight() != target.GetHeight())
    ta.Allocate(target.GetWidth(), target.GetHeight(), ie8g);
  TwoPassGray8(sa, ta, filter, grid);
  ta.SetFull(sa.GetFull());
}

void IEResampleGray8(TIEBitmap& source, TIEBitmap& target, TResampleFilter filter) {
  if (filter >= rfFastLinear && filter <= rfProjectWB) return IEFastLinear8(source, target, nullptr, {});
  if (TooSmall(source) || !IEHasWeightFunction(filter) || target.GetWidth() < 1 || target.GetHeight() < 1) return;
  if (source.GetBitCount() != 8 || (target.GetBitCount() != 8 && !IETargetFormat(target, source.GetPixelFormat())))
    return;
  TwoPassGray8(source, target, filter, nullptr);
}

void _Resample1BitEx(TIEBitmap& source, TIEBitmap& target, TResampleFilter filter) {
  if (filter == rfFastLinear || filter == rfBilinear || filter == rfBicubic)
    return IEFastLinear1(source, target, nullptr, {});
  if (filter == rfProjectBW || filter == rfProjectWB) return IEProjection1(source, target, filter == rfProjectWB, nullptr, {});
  if (TooSmall(source) || !IEHasWeightFunction(filter) || target.GetWidth() < 1 || target.GetHeight() < 1) return;
  if (source.GetPixelFormat() != ie1g || !IETargetFormat(target, ie24RGB)) return;
  TIEAccessScope readSource(source, iedRead);
  TIEAccessScope writeTarget(target, iedWrite);
  const int W = source.GetWidth(), DW = target.GetWidth();
  TwoPass<1>(
      W, source.GetHeight(), DW, target.GetHeight(), filter, nullptr, IEResampleWorkersFor(source, &target), nullptr,
      [&](int y, uint8_t* row) {
        const uint8_t* bits = source.GetScanline(y);
        for (int x = 0; x < W; ++x) row[x] = IEGetBitAt(bits, x) ? 255 : 0;
      },
      [](int, uint8_t* scratch) { return scratch; },
      [&](int j, const uint8_t* v) {
        uint8_t* d = target.GetScanline(j);
        for (int x = 0; x < DW; ++x, d += 3) d[0] = d[1] = d[2] = v[x];
      });
}
