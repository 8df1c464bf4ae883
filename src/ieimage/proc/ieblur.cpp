// Gaussian blur and shadows. The blur convolves each row, then convolves
// those rows down the columns (a tap per row, summed across the whole row at
// once), in bands of rows over the worker threads, each band keeping only the
// rows its next output rows need. The integer sums are those of a
// column-by-column convolution, so the bytes are the same for any number of
// workers.
#include "ieimage/proc/ieblur.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/core/ieutils.h"
#include "ieimage/proc/ieconvolve.h"
#include "ieimage/proc/ieresample_workers.h"
#include "platform/exception.h"

void IEGaussianKernel(TIEGaussianKernel& kernel, double radius) {
  double q[201], sum = 0;
  for (int i = 0; i <= 200; ++i) {
    const double t = (i - 100) / radius;
    q[i] = std::exp(-t * t / 2);
    sum += q[i];
  }
  for (int i = 0; i <= 200; ++i) kernel.Weights[i] = static_cast<int32_t>(std::nearbyint(q[i] * 65536 / sum));
  kernel.R = 100;
  while (kernel.R > 1 && kernel.Weights[100 + kernel.R] == 0 && kernel.Weights[100 - kernel.R] == 0) --kernel.R;
}

namespace {

inline uint8_t Out16(int32_t acc) { return static_cast<uint8_t>(std::min(acc >> 16, 255)); }

// The taps of one output sample stream: dest[i] = (32768 + w[0] centre[i] +
// sum over k = 1 .. R of w[k] (before[k][i] + after[k][i])) shr 16, at most
// 255, for i < n, where before[k] and after[k] are the samples at distance k
// on either side (a symmetric kernel: taps at equal distance share one
// multiplication, the integer sums unchanged).
struct TTapRows {
  const int32_t* W;  // W[0] the centre weight, W[k] = W[-k]
  int R;
  const uint8_t* Centre;
  const uint8_t* const* Before;  // [1 .. R]
  const uint8_t* const* After;   // [1 .. R]
};

IE_HOT_LOOP void SumTapsPlain(const TTapRows& t, uint8_t* dest, int n) {
  constexpr int Chunk = 512;
  int32_t acc[Chunk];
  for (int start = 0; start < n; start += Chunk) {
    const int m = std::min(Chunk, n - start);
    const uint8_t* centre = t.Centre + start;
    for (int i = 0; i < m; ++i) acc[i] = 32768 + t.W[0] * centre[i];
    for (int k = 1; k <= t.R; ++k) {
      const int32_t wk = t.W[k];
      if (wk == 0) continue;
      const uint8_t* a = t.Before[k] + start;
      const uint8_t* b = t.After[k] + start;
      for (int i = 0; i < m; ++i) acc[i] += wk * (a[i] + b[i]);
    }
    for (int i = 0; i < m; ++i) dest[start + i] = Out16(acc[i]);
  }
}

#if defined(__x86_64__)
// The vector sums below take the pair sums of two distances interleaved as
// 16-bit values and multiply them by their two weights at once (madd), which
// needs the weights off the centre below 32768: the weights of distances
// 2p + 1 and 2p + 2 as the low and high halves of pairs[p]; returns the
// count of pairs.
int PairWeights(const TTapRows& t, int32_t* pairs) {
  const int count = (t.R + 1) / 2;
  for (int p = 0; p < count; ++p) {
    const int k = 2 * p + 1;
    const int32_t w1 = t.W[k], w2 = k + 1 <= t.R ? t.W[k + 1] : 0;
    pairs[p] = static_cast<int32_t>(static_cast<uint32_t>(w1) | static_cast<uint32_t>(w2) << 16);
  }
  return count;
}

// The samples from `from` on, summed by rest.
void SumTapsFrom(const TTapRows& t, uint8_t* dest, int n, int from, void (*rest)(const TTapRows&, uint8_t*, int)) {
  if (from >= n) return;
  const uint8_t* before[101];
  const uint8_t* after[101];
  for (int k = 1; k <= t.R; ++k) before[k] = t.Before[k] + from, after[k] = t.After[k] + from;
  rest({t.W, t.R, t.Centre + from, before, after}, dest + from, n - from);
}

// The sums 16 samples at a time.
__attribute__((target("avx2"))) inline __m256i Widened(const uint8_t* p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// 16 samples from i: lo and hi start at the centre's products.
struct TSums16 {
  __m256i Lo, Hi;
};

__attribute__((target("avx2"))) inline TSums16 CentreSums(const uint8_t* centre, __m256i weight, __m256i half) {
  const __m256i c = Widened(centre);
  // Lanes in the order the 16-bit interleave gives (0-3, 8-11 | 4-7, 12-15 per half).
  return {_mm256_add_epi32(half, _mm256_mullo_epi32(_mm256_unpacklo_epi16(c, _mm256_setzero_si256()), weight)),
          _mm256_add_epi32(half, _mm256_mullo_epi32(_mm256_unpackhi_epi16(c, _mm256_setzero_si256()), weight))};
}

// Adds the taps at distances k and k2 (the pair's two weights in weights).
__attribute__((target("avx2"))) inline void AddPair(TSums16& sums, const uint8_t* b1, const uint8_t* a1,
                                                   const uint8_t* b2, const uint8_t* a2, __m256i weights) {
  const __m256i s1 = _mm256_add_epi16(Widened(b1), Widened(a1));
  const __m256i s2 = _mm256_add_epi16(Widened(b2), Widened(a2));
  sums.Lo = _mm256_add_epi32(sums.Lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(s1, s2), weights));
  sums.Hi = _mm256_add_epi32(sums.Hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(s1, s2), weights));
}

__attribute__((target("avx2"))) inline void StoreSums(const TSums16& sums, uint8_t* dest) {
  const __m256i words = _mm256_packs_epi32(_mm256_srai_epi32(sums.Lo, 16), _mm256_srai_epi32(sums.Hi, 16));
  const __m256i bytes = _mm256_packus_epi16(words, words);
  const __m256i ordered = _mm256_permute4x64_epi64(bytes, 0x08);  // the two halves' low quarters together
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dest), _mm256_castsi256_si128(ordered));
}

// Blocks of 16 x Blocks samples from i (each tap's row pointers and weights
// loaded once for all of them); returns the first sample not summed.
template <int Blocks>
__attribute__((target("avx2"))) inline int SumBlocks(const TTapRows& t, const int32_t* pairWeights, int pairs,
                                                    const uint8_t* const* rows, uint8_t* dest, int i, int n) {
  const __m256i centreWeight = _mm256_set1_epi32(t.W[0]);
  const __m256i half = _mm256_set1_epi32(32768);
  for (; i + 16 * Blocks <= n; i += 16 * Blocks) {
    TSums16 sums[Blocks];
#pragma GCC unroll 4
    for (int b = 0; b < Blocks; ++b) sums[b] = CentreSums(t.Centre + i + 16 * b, centreWeight, half);
    for (int p = 0; p < pairs; ++p) {
      const __m256i weights = _mm256_set1_epi32(pairWeights[p]);
      const uint8_t* const* r = rows + 4 * p;  // before k, after k, before k2, after k2
#pragma GCC unroll 4
      for (int b = 0; b < Blocks; ++b) {
        const int at = i + 16 * b;
        AddPair(sums[b], r[0] + at, r[1] + at, r[2] + at, r[3] + at, weights);
      }
    }
#pragma GCC unroll 4
    for (int b = 0; b < Blocks; ++b) StoreSums(sums[b], dest + i + 16 * b);
  }
  return i;
}

// 64 samples a step where they reach, then 16.
__attribute__((target("avx2"))) void SumTapsAVX2(const TTapRows& t, uint8_t* dest, int n) {
  int32_t pairWeights[51];
  const int pairs = PairWeights(t, pairWeights);
  const uint8_t* rows[4 * 51];
  for (int p = 0; p < pairs; ++p) {
    const int k = 2 * p + 1, k2 = k + 1 <= t.R ? k + 1 : k;
    rows[4 * p] = t.Before[k], rows[4 * p + 1] = t.After[k], rows[4 * p + 2] = t.Before[k2], rows[4 * p + 3] = t.After[k2];
  }
  int i = SumBlocks<4>(t, pairWeights, pairs, rows, dest, 0, n);
  i = SumBlocks<1>(t, pairWeights, pairs, rows, dest, i, n);
  SumTapsFrom(t, dest, n, i, SumTapsPlain);
}

// The same 32 samples at a time. Each 128-bit lane of the 16-bit interleave
// holds 8 samples, 4 in lo and 4 in hi: the bytes of lo and hi come out as
// groups of 4 that alternate.
__attribute__((target("avx512bw"))) inline __m512i Widened32(const uint8_t* p) {
  return _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
}

// With AVX-512 VNNI: each pair's multiply and add are one instruction.
__attribute__((target("avx512bw,avx512vnni"))) void SumTapsAVX512(const TTapRows& t, uint8_t* dest, int n) {
  int32_t pairWeights[51];
  const int pairs = PairWeights(t, pairWeights);
  __m512i weights[51];
  for (int p = 0; p < pairs; ++p) weights[p] = _mm512_set1_epi32(pairWeights[p]);
  const __m512i centreWeight = _mm512_set1_epi32(t.W[0]);
  const __m512i half = _mm512_set1_epi32(32768);
  int i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m512i c = Widened32(t.Centre + i);
    __m512i lo = _mm512_add_epi32(half, _mm512_mullo_epi32(_mm512_unpacklo_epi16(c, _mm512_setzero_si512()), centreWeight));
    __m512i hi = _mm512_add_epi32(half, _mm512_mullo_epi32(_mm512_unpackhi_epi16(c, _mm512_setzero_si512()), centreWeight));
    for (int p = 0; p < pairs; ++p) {
      const int k = 2 * p + 1, k2 = k + 1 <= t.R ? k + 1 : k;
      const __m512i s1 = _mm512_add_epi16(Widened32(t.Before[k] + i), Widened32(t.After[k] + i));
      const __m512i s2 = _mm512_add_epi16(Widened32(t.Before[k2] + i), Widened32(t.After[k2] + i));
      lo = _mm512_dpwssd_epi32(lo, _mm512_unpacklo_epi16(s1, s2), weights[p]);
      hi = _mm512_dpwssd_epi32(hi, _mm512_unpackhi_epi16(s1, s2), weights[p]);
    }
    // The sums are never negative: at most 255 by unsigned saturation. (The
    // zero-masked forms of every lane, as the plain ones warn of an undefined
    // source in GCC's headers.)
    const __mmask16 all = 0xFFFF;
    const __m128i a = _mm512_maskz_cvtusepi32_epi8(all, _mm512_maskz_srai_epi32(all, lo, 16));
    const __m128i b = _mm512_maskz_cvtusepi32_epi8(all, _mm512_maskz_srai_epi32(all, hi, 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + i), _mm_unpacklo_epi32(a, b));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + i + 16), _mm_unpackhi_epi32(a, b));
  }
  SumTapsFrom(t, dest, n, i, SumTapsAVX2);
}

bool UseAVX2(const TIEGaussianKernel& kernel) {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  for (int k = 1; k <= kernel.R; ++k)
    if (kernel.Weights[100 + k] > 32767) return false;
  return avx2;
}
#else
bool UseAVX2(const TIEGaussianKernel&) { return false; }
#endif

void SumTaps(const TTapRows& t, uint8_t* dest, int n, bool avx2) {
#if defined(__x86_64__)
  static const bool avx512 = __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vnni");
  if (avx2 && avx512) return SumTapsAVX512(t, dest, n);
  if (avx2) return SumTapsAVX2(t, dest, n);
#endif
  SumTapsPlain(t, dest, n);
}

// dest[i] for i < count from padded, which holds R samples of repetition
// before and after the row; taps step bytes apart.
void ConvolvePadded(const TIEGaussianKernel& kernel, const uint8_t* padded, int step, uint8_t* dest, int count,
                    bool avx2) {
  const int R = kernel.R;
  const uint8_t* before[101];
  const uint8_t* after[101];
  const uint8_t* centre = padded + static_cast<ptrdiff_t>(step) * R;
  for (int k = 1; k <= R; ++k) {
    before[k] = centre - static_cast<ptrdiff_t>(step) * k;
    after[k] = centre + static_cast<ptrdiff_t>(step) * k;
  }
  SumTaps({kernel.Weights + 100, R, centre, before, after}, dest, count, avx2);
}

void BlurRow(const TIEGaussianKernel& kernel, const uint8_t* source, uint8_t* dest, int n, int bytes,
             std::vector<uint8_t>& padded, bool avx2) {
  if (n <= 0) return;
  const int R = kernel.R;
  padded.resize(static_cast<size_t>(n + 2 * R) * bytes);
  uint8_t* p = padded.data();
  for (int i = 0; i < R; ++i) std::memcpy(p + static_cast<size_t>(i) * bytes, source, bytes);
  std::memcpy(p + static_cast<size_t>(R) * bytes, source, static_cast<size_t>(n) * bytes);
  for (int i = 0; i < R; ++i)
    std::memcpy(p + static_cast<size_t>(n + R + i) * bytes, source + static_cast<size_t>(n - 1) * bytes, bytes);
  ConvolvePadded(kernel, p, bytes, dest, n * bytes, avx2);
}

// Row y of the column pass: taps over the rows y - R .. y + R (clamped into
// first..last) of the row table.
void BlurColumnsRow(const TIEGaussianKernel& kernel, const std::vector<const uint8_t*>& rows, int first, int last,
                    int y, uint8_t* dest, int count, bool avx2) {
  const int R = kernel.R;
  const uint8_t* before[101];
  const uint8_t* after[101];
  for (int k = 1; k <= R; ++k) {
    before[k] = rows[static_cast<size_t>(std::max(y - k, first))];
    after[k] = rows[static_cast<size_t>(std::min(y + k, last))];
  }
  SumTaps({kernel.Weights + 100, R, rows[static_cast<size_t>(y)], before, after}, dest, count, avx2);
}

int BytesPerPixel(TIEBitmap& b) { return b.GetPixelFormat() == ie24RGB ? 3 : 1; }

// Rows of a pass, not cleared first (every byte is written before it is read).
using TWorkRows = std::unique_ptr<uint8_t, decltype(&std::free)>;
TWorkRows WorkRows(size_t bytes) {
  TWorkRows rows(static_cast<uint8_t*>(IESafeGetMem(std::max<size_t>(bytes, 1))), &std::free);
  if (!rows) throw EOutOfMemory("Out of memory");
  return rows;
}

}  // namespace

void IEBlurRow8(const TIEGaussianKernel& kernel, const uint8_t* source, uint8_t* dest, int n) {
  std::vector<uint8_t> padded;
  BlurRow(kernel, source, dest, n, 1, padded, UseAVX2(kernel));
}

void IEBlurRow24(const TIEGaussianKernel& kernel, const uint8_t* source, uint8_t* dest, int n) {
  std::vector<uint8_t> padded;
  BlurRow(kernel, source, dest, n, 3, padded, UseAVX2(kernel));
}

void IEGaussianBlur(TIEBitmap& bitmap, TObject* sender, const TIEProgressEvent& progress, double radius) {
  const TIEPixelFormat f = bitmap.GetPixelFormat();
  if ((f != ie8g && f != ie24RGB) || !(radius > 0) || bitmap.IsEmpty()) return;
  TIEGaussianKernel kernel;
  IEGaussianKernel(kernel, radius);
  const int w = bitmap.GetWidth(), h = bitmap.GetHeight(), bytes = BytesPerPixel(bitmap), R = kernel.R;
  const size_t rowBytes = static_cast<size_t>(w) * bytes;
  const int workers = IEResampleWorkersFor(bitmap);
  const bool avx2 = UseAVX2(kernel);
  TIEResampleProgress report(sender, progress, 100.0 / h);

  // The row pass of row y, rows[y], is read by the column pass of the rows
  // y - R .. y + R, and bands of rows are written in place beside one
  // another: the row passes within R of a band's edge (whose source rows the
  // band on the other side overwrites) are made first; each band makes the
  // others into a ring of 2R + 1 rows just before its first output row that
  // needs them, when no output row has yet replaced their source row.
  std::vector<const uint8_t*> rows(static_cast<size_t>(h), nullptr);
  std::vector<char> nearEdge(static_cast<size_t>(h), 0);
  const int bandRows = h / workers;  // IERunBands' split: bandRows each, the last band the rest
  for (int k = 1; k < workers && bandRows > 0; ++k)
    for (int y = std::max(0, k * bandRows - R); y < std::min(h, k * bandRows + R); ++y) nearEdge[static_cast<size_t>(y)] = 1;
  std::vector<int> edgeRows;
  for (int y = 0; y < h; ++y)
    if (nearEdge[static_cast<size_t>(y)]) edgeRows.push_back(y);
  const TWorkRows edges = WorkRows(edgeRows.size() * rowBytes);
  IERunBands(static_cast<int>(edgeRows.size()), workers, nullptr, 0, [&](int first, int count, TIEBandTicker&) {
    std::vector<uint8_t> padded;
    for (int i = first; i < first + count; ++i) {
      uint8_t* row = edges.get() + rowBytes * i;
      BlurRow(kernel, bitmap.GetScanline(edgeRows[static_cast<size_t>(i)]), row, w, bytes, padded, avx2);
      rows[static_cast<size_t>(edgeRows[static_cast<size_t>(i)])] = row;
    }
  });
  IERunBands(h, workers, &report, 0, [&](int first, int count, TIEBandTicker& ticker) {
    const int end = first + count, slots = 2 * R + 1;
    const TWorkRows ring = WorkRows(static_cast<size_t>(slots) * rowBytes);
    std::vector<uint8_t> padded;
    int next = first;  // the next row of the band whose row pass is to come
    for (int y = first; y < end; ++y) {
      for (; next < end && next <= y + R; ++next) {
        if (rows[static_cast<size_t>(next)]) continue;  // made with the edges
        uint8_t* row = ring.get() + rowBytes * static_cast<size_t>(next % slots);
        BlurRow(kernel, bitmap.GetScanline(next), row, w, bytes, padded, avx2);
        rows[static_cast<size_t>(next)] = row;
      }
      BlurColumnsRow(kernel, rows, 0, h - 1, y, bitmap.GetScanline(y), static_cast<int>(rowBytes), avx2);
      ticker.Row();
    }
  });
}

void IEGaussianBlurRect8(TIEBitmap& bitmap, int x1, int y1, double radius, int y2, int x2) {
  if (bitmap.GetPixelFormat() != ie8g || !(radius > 0) || bitmap.IsEmpty()) return;
  x1 = std::clamp(x1, 0, bitmap.GetWidth() - 1);
  x2 = std::clamp(x2, 0, bitmap.GetWidth() - 1);
  y1 = std::clamp(y1, 0, bitmap.GetHeight() - 1);
  y2 = std::clamp(y2, 0, bitmap.GetHeight() - 1);
  if (x2 < x1 || y2 < y1) return;
  TIEGaussianKernel kernel;
  IEGaussianKernel(kernel, radius);
  const int n = x2 - x1 + 1, rowsCount = y2 - y1 + 1;
  const bool avx2 = UseAVX2(kernel);
  std::vector<uint8_t> work(static_cast<size_t>(n) * rowsCount), padded;
  for (int y = y1; y <= y2; ++y)
    BlurRow(kernel, bitmap.GetScanline(y) + x1, work.data() + static_cast<size_t>(n) * (y - y1), n, 1, padded, avx2);
  std::vector<const uint8_t*> rows(static_cast<size_t>(rowsCount));
  for (int y = 0; y < rowsCount; ++y) rows[static_cast<size_t>(y)] = work.data() + static_cast<size_t>(n) * y;
  for (int y = 0; y < rowsCount; ++y)
    BlurColumnsRow(kernel, rows, 0, rowsCount - 1, y, bitmap.GetScanline(y1 + y) + x1, n, avx2);
}

// ---------------------------------------------------------------- shadows

namespace {

struct TShadowColor {
  uint8_t b, g, r;
  explicit TShadowColor(uint32_t c)
      : b(static_cast<uint8_t>(c)), g(static_cast<uint8_t>(c >> 8)), r(static_cast<uint8_t>(c >> 16)) {}
};

// max(2 max(|offset x|, |offset y|) + Trunc(5 radius), 1), held to a size a
// canvas can have (a larger one fails to allocate and leaves the image).
int ShadowMargin(int offsetX, int offsetY, double radius) {
  const double m = std::max(std::fabs(static_cast<double>(offsetX)), std::fabs(static_cast<double>(offsetY)));
  const double g = 2 * m + std::trunc(std::clamp(radius * 5, -1e9, 1e9));
  return static_cast<int>(std::clamp(g, 1.0, 1e9));
}

// Composes pixel (x, y) from its own alpha a and the shadow alpha s (the
// value the alpha channel holds now). divideAlpha: pure shadow alpha s / d.
void ComposeShadow(TIEBitmap& bitmap, TIEBitmap& alpha, int x, int y, uint8_t a, const TShadowColor& color,
                   double d, bool divideAlpha) {
  uint8_t* ap = alpha.GetScanline(y) + x;
  const uint8_t s = *ap;
  if (a > 0 || a == s) {
    if (bitmap.GetPixelFormat() == ie24RGB && a > 0 && a < 255) {
      uint8_t* p = bitmap.GetScanline(y) + int64_t{3} * x;
      const double u = s / 255.0, b = a / 255.0;
      const uint8_t c[3] = {color.b, color.g, color.r};
      for (int k = 0; k < 3; ++k) {
        const double v = static_cast<int>(c[k] * u + p[k] * (1 - u));
        p[k] = static_cast<uint8_t>(static_cast<int>(b * p[k] + (1 - b) * v));
      }
      *ap = static_cast<uint8_t>(static_cast<int>((b + u * (1 - b)) * 255));
    } else {
      *ap = a;
    }
  } else {  // a = 0 < s: pure shadow
    if (bitmap.GetPixelFormat() == ie24RGB) {
      uint8_t* p = bitmap.GetScanline(y) + int64_t{3} * x;
      p[0] = color.b, p[1] = color.g, p[2] = color.r;
    } else {
      IESetBit(bitmap.GetScanline(y), x, false);
    }
    if (divideAlpha && d != 1) *ap = static_cast<uint8_t>(static_cast<int>(s / d));
  }
}

// The canvas grown by g, its alpha and the work copies of the blur fit in the
// memory available now (a huge radius would otherwise ask for terabytes).
bool CanvasFits(TIEBitmap& bitmap, int g) {
  const double pixels = (static_cast<double>(bitmap.GetWidth()) + g) * (static_cast<double>(bitmap.GetHeight()) + g);
  return pixels * 8 <= static_cast<double>(IEGetPhysicalMemory(true));
}

double ShadowDivisor(int intensity) { return 3 - 2 * std::clamp(intensity, 0, 100) / 100.0; }

}  // namespace

void IESoftShadow(TIEBitmap& bitmap, int offsetX, int offsetY, TObject* sender, const TIEProgressEvent& progress,
                  uint32_t color, bool adaptSize, int intensity, double radius) {
  if (bitmap.IsEmpty()) return;
  // Only ie24RGB and ie1g pixels can take the shadow's colour; the others are
  // worked on as ie24RGB rather than left with the shadow as their alpha.
  if (bitmap.GetPixelFormat() != ie24RGB && bitmap.GetPixelFormat() != ie1g && !bitmap.ConvertPixelFormat(ie24RGB))
    return;
  bitmap.GetAlphaChannel()->SetFull(false);
  if (adaptSize) {
    const int g = ShadowMargin(offsetX, offsetY, radius);
    if (!CanvasFits(bitmap, g) || !bitmap.Resize(bitmap.GetWidth() + g, bitmap.GetHeight() + g, 0, 0, 1, 1)) return;
  }
  TIEBitmap& alpha = *bitmap.GetAlphaChannel();
  TIEBitmap a0;
  a0.Assign(&alpha);
  IEGaussianBlur(alpha, sender, progress, radius);
  const int w = bitmap.GetWidth(), h = bitmap.GetHeight();
  if (offsetX != 0 || offsetY != 0) alpha.MoveRegion(0, 0, w - 1, h - 1, offsetX, offsetY, 0, true);
  const TShadowColor c(color);
  const double d = ShadowDivisor(intensity);
  for (int y = 0; y < h; ++y) {
    const uint8_t* a0row = a0.GetScanline(y);
    for (int x = 0; x < w; ++x) ComposeShadow(bitmap, alpha, x, y, a0row[x], c, d, true);
  }
}

int IESoftShadowRect(TIEBitmap& bitmap, int offsetX, int offsetY, double radius, int intensity, uint32_t color,
                     int x1, int y1, int x2, int y2) {
  const bool box = radius == 0;
  if (box) radius = 2;
  const int g = ShadowMargin(offsetX, offsetY, radius), half = g / 2;
  if (bitmap.IsEmpty()) return g;
  const int w = bitmap.GetWidth(), h = bitmap.GetHeight();
  TIEBitmap& alpha = *bitmap.GetAlphaChannel();
  alpha.SetFull(false);
  TIEBitmap a0;
  a0.Assign(&alpha);
  const int bx1 = std::max(x1 - half, 0), by1 = std::max(y1 - half, 0);
  const int bx2 = std::min(x2 + half, w - 1), by2 = std::min(y2 + half, h - 1);
  if (bx1 <= bx2 && by1 <= by2) {
    if (box) {
      TIEFilter3x3 blur;
      IENamedFilters().Get(1, blur);
      IEApplyFilter3x3Gray(alpha, blur, bx1, by1, bx2 + 1, by2 + 1);
    } else {
      IEGaussianBlurRect8(alpha, bx1, by1, radius, by2, bx2);
    }
    if (offsetX != 0 || offsetY != 0) alpha.MoveRegion(bx1, by1, bx2, by2, bx1 + offsetX, by1 + offsetY, 0, true);
  }
  const TShadowColor c(color);
  const double d = ShadowDivisor(intensity);
  const bool color24 = bitmap.GetPixelFormat() == ie24RGB;
  if (!color24 && bitmap.GetPixelFormat() != ie1g) return g;
  for (int y = std::max(y1 - g, 0); y <= std::min(y2 + g, h - 1); ++y) {
    const uint8_t* a0row = a0.GetScanline(y);
    for (int x = std::max(x1 - g, 0); x <= std::min(x2 + g, w - 1); ++x)
      ComposeShadow(bitmap, alpha, x, y, a0row[x], c, d, color24);
  }
  return g;
}

void IEInnerShadow(TIEBitmap& bitmap, int offsetX, int offsetY, TObject* sender, const TIEProgressEvent& progress,
                   uint32_t color, double radius) {
  if (bitmap.IsEmpty()) return;
  TIEBitmap& alpha = *bitmap.GetAlphaChannel();
  alpha.SetFull(false);
  const int w = bitmap.GetWidth(), h = bitmap.GetHeight();
  const int g = ShadowMargin(offsetX, offsetY, radius);
  TIEBitmap c;
  c.Assign(&alpha);
  if (!CanvasFits(bitmap, g) || !c.Resize(w + g, h + g, 0, 0, 1, 1)) return;
  IEGaussianBlur(c, sender, progress, radius);
  if (offsetX != 0 || offsetY != 0) c.MoveRegion(0, 0, w - 1, h - 1, offsetX, offsetY, 0, true);
  if (bitmap.GetPixelFormat() != ie24RGB) return;
  const TShadowColor s(color);
  const int shadow[3] = {s.b, s.g, s.r};
  for (int y = 0; y < h; ++y) {
    uint8_t* p = bitmap.GetScanline(y);
    const uint8_t* crow = c.GetScanline(y + g / 2) + g / 2;
    for (int x = 0; x < w; ++x, p += 3) {
      const int weight = (255 - crow[x]) * 1024;
      for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>(p[k] + (((shadow[k] - p[k]) * weight) >> 18));
    }
  }
}
