// Two-pass filtered resampling: contributor lists of integer weights (1/256)
// per target column and row, a horizontal pass from the source rows into a
// work image of the target width, a vertical pass from the work image into
// the target rows. Both passes run in bands over the worker threads; every
// output sample depends only on its own inputs, so the bytes are the same for
// any number of workers.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "ieimage/proc/ieresample.h"
#include "ieimage/proc/ieresample_workers.h"

namespace {

// The contributor lists of one direction. A list covers source indices
// First .. First + Count - 1 of the source extended by mirroring at both ends
// (index j < 0 reads -j, j >= S reads 2S - 1 - j, then kept inside 0..S-1);
// weights of 0 inside the range add nothing to the sums.
struct TContributors {
  int S = 0, D = 0;
  int Left = 0;              // smallest First over the lists (<= 0)
  int Right = 0;             // largest First + Count over the lists (>= S)
  std::vector<int> First, Count, Offset;
  std::vector<int32_t> Weights;
  // Sums are divided by the list's total weight (256 when the weights vanish):
  // q = Trunc(sum x Recip) is exact for 0 <= sum < 2^31 (Recip is 1/total
  // raised by 2^-50).
  std::vector<double> Recip;

  int Mirror(int j) const {
    if (j < 0) j = -j;
    else if (j >= S) j = 2 * S - 1 - j;
    return std::clamp(j, 0, S - 1);
  }
};

double BiasedReciprocal(int64_t total) { return 1.0 / static_cast<double>(total) * (1 + 0x1p-50); }

// Trunc(sum / total) held inside 0..255 (a negative sum gives 0).
inline uint8_t Mean(int32_t sum, double recip) {
  return static_cast<uint8_t>(static_cast<int>(std::clamp(static_cast<double>(sum) * recip, 0.0, 255.0)));
}

// Weights of one target index: Round(f((c - j) / fs) x scale / fs) for j in
// left..right; the range is then narrowed to its non-zero weights.
void ListWeights(const TIEResampleFilterInfo& filter, double c, double fs, double scale, int left, int right,
                 std::vector<int32_t>& w, int& first) {
  w.clear();
  for (int j = left; j <= right; ++j) {
    const double v = fs == 1 ? filter.Func(c - j) * scale : filter.Func((c - j) / fs) * scale / fs;
    w.push_back(static_cast<int32_t>(std::nearbyint(v)));
  }
  size_t a = 0, b = w.size();
  while (a < b && w[a] == 0) ++a;
  while (b > a && w[b - 1] == 0) --b;
  w.erase(w.begin() + static_cast<std::ptrdiff_t>(b), w.end());
  w.erase(w.begin(), w.begin() + static_cast<std::ptrdiff_t>(a));
  first = left + static_cast<int>(a);
}

TContributors BuildContributors(int S, int D, TResampleFilter code) {
  const TIEResampleFilterInfo& filter = IEResampleFilterTable[code];
  TContributors L;
  L.S = S;
  L.D = D;
  L.Left = 0;
  L.Right = S;
  L.First.resize(D);
  L.Count.resize(D);
  L.Offset.resize(D);
  L.Recip.resize(D);
  const double s = (S == 1 || D == 1) ? static_cast<double>(D) / S : static_cast<double>(D - 1) / (S - 1);
  const bool enlarging = s >= 1;
  const double width = enlarging ? filter.Support : filter.Support / s;
  const double fs = enlarging ? 1 : 1 / s;
  std::vector<int32_t> w;
  for (int i = 0; i < D; ++i) {
    const double c = i / s;
    const int left = static_cast<int>(std::floor(c - width));
    const int right = static_cast<int>(std::ceil(c + width));
    int first = 0;
    ListWeights(filter, c, fs, 256, left, right, w, first);
    // Reducing by several hundred times rounds every weight to 0, which would
    // give black: such a list is weighed at a finer scale (totals stay below
    // 2^23, so sums of 8-bit samples stay below 2^31).
    if (w.empty() && !enlarging) ListWeights(filter, c, fs, 4194304, left, right, w, first);
    int64_t total = 0;
    for (int32_t v : w) total += v;
    if (total < 0) {  // Trunc(a / b) = Trunc(-a / -b): keep divisors positive
      for (int32_t& v : w) v = -v;
      total = -total;
    }
    L.First[i] = first;
    L.Count[i] = static_cast<int>(w.size());
    L.Offset[i] = static_cast<int>(L.Weights.size());
    L.Recip[i] = BiasedReciprocal(total == 0 ? 256 : total);
    L.Weights.insert(L.Weights.end(), w.begin(), w.end());
    if (!w.empty()) {
      L.Left = std::min(L.Left, first);
      L.Right = std::max(L.Right, first + static_cast<int>(w.size()));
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

template <int C>
[[gnu::always_inline]] inline void HorizontalRowOf(const TContributors& L, const uint8_t* padded, uint8_t* out) {
  const int32_t* weights = L.Weights.data();
  for (int x = 0; x < L.D; ++x, out += C) {
    const int32_t* w = weights + L.Offset[x];
    const uint8_t* p = padded + static_cast<int64_t>(L.First[x] - L.Left) * C;
    int32_t acc[C] = {};
    for (int k = 0, n = L.Count[x]; k < n; ++k, p += C)
      for (int c = 0; c < C; ++c) acc[c] += w[k] * p[c];
    for (int c = 0; c < C; ++c) out[c] = Mean(acc[c], L.Recip[x]);
  }
}

// The hot loops are built per instruction set for 1 and 3 samples a pixel.
IE_HOT_LOOP void HorizontalRow1(const TContributors& L, const uint8_t* padded, uint8_t* out) {
  HorizontalRowOf<1>(L, padded, out);
}
IE_HOT_LOOP void HorizontalRow3(const TContributors& L, const uint8_t* padded, uint8_t* out) {
  HorizontalRowOf<3>(L, padded, out);
}

// One target row from the horizontally resampled rows its list reads
// (rows[k] for contributor k): len samples, in chunks that keep the sums in
// the first-level cache.
IE_HOT_LOOP void VerticalRow(const TContributors& L, int j, const uint8_t* const* rows, int64_t len, uint8_t* out,
                             int32_t* acc) {
  constexpr int64_t chunk = 4096;
  const int32_t* w = L.Weights.data() + L.Offset[j];
  const int n = L.Count[j];
  const double recip = L.Recip[j];
  for (int64_t x0 = 0; x0 < len; x0 += chunk) {
    const int64_t m = std::min(chunk, len - x0);
    std::fill(acc, acc + m, 0);
    for (int k = 0; k < n; ++k) {
      const uint8_t* r = rows[k] + x0;
      const int32_t wk = w[k];
      for (int64_t x = 0; x < m; ++x) acc[x] += wk * r[x];
    }
    for (int64_t x = 0; x < m; ++x) out[x0 + x] = Mean(acc[x], recip);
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
void TwoPass(int W, int H, int DW, int DH, TResampleFilter filter, int workers, TIEResampleProgress* progress,
             const Load& load, const Out& out, const Stored& stored) {
  const TContributors LH = BuildContributors(W, DW, filter);
  const TContributors LV = BuildContributors(H, DH, filter);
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
  IERunBands(DH, workers, progress, 0, [&](int first, int count, TIEBandTicker& ticker) {
    std::vector<uint8_t> padded(static_cast<size_t>(LH.Right - LH.Left) * C);
    uint8_t* row = padded.data() - static_cast<int64_t>(LH.Left) * C;
    std::vector<uint8_t> work(static_cast<size_t>(ring * len));
    std::vector<int> held(static_cast<size_t>(ring), -1);
    std::vector<const uint8_t*> rows;
    std::vector<int32_t> acc(static_cast<size_t>(std::min<int64_t>(len, 4096)));
    std::vector<uint8_t> scratch(static_cast<size_t>(len));
    for (int j = first; j < first + count; ++j) {
      rows.clear();
      for (int k = 0; k < LV.Count[j]; ++k) {
        const int y = LV.Mirror(LV.First[j] + k);
        const int slot = y % ring;
        uint8_t* w = work.data() + slot * len;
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
  });
}

bool TooSmall(TIEBitmap& s) {
  return s.GetWidth() == 0 || s.GetHeight() == 0 || (s.GetWidth() < 2 && s.GetHeight() < 2);
}

// One byte per pixel in and out (ie8g images, alpha channels).
void TwoPassGray8(TIEBitmap& source, TIEBitmap& target, TResampleFilter filter) {
  TIEAccessScope readSource(source, iedRead);
  TIEAccessScope writeTarget(target, iedWrite);
  const int W = source.GetWidth();
  TwoPass<1>(
      W, source.GetHeight(), target.GetWidth(), target.GetHeight(), filter, IEResampleWorkersFor(source, &target),
      nullptr, [&](int y, uint8_t* row) { std::memcpy(row, source.GetScanline(y), static_cast<size_t>(W)); },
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
  const int W = src->GetWidth(), H = src->GetHeight(), DW = target.GetWidth(), DH = target.GetHeight();
  if (DW < 1 || DH < 1) return;
  if (filter == rfProjectBW || filter == rfProjectWB)
    return IEProjection24(*src, target, filter == rfProjectWB, sender, progress);
  if (!IETargetFormat(target, ie24RGB)) return;
  if (filter == rfFastLinear) return IEFastLinear24(*src, target, sender, progress);

  TIEAccessScope readSource(*src, iedRead);
  TIEAccessScope writeTarget(target, iedWrite);
  // Rows of both passes count: Trunc((H + DH) x 100 / (H + DH + 0.5)) at the end.
  TIEResampleProgress report(sender, progress, 100 / (H + DH + 0.5), H + DH, DH);
  TwoPass<3>(
      W, H, DW, DH, filter, IEResampleWorkersFor(*src, &target), &report,
      [&](int y, uint8_t* row) { std::memcpy(row, src->GetScanline(y), static_cast<size_t>(W) * 3); },
      [&](int j, uint8_t*) { return target.GetScanline(j); }, [](int, const uint8_t*) {});
}

void IEResampleGray8(TIEBitmap& source, TIEBitmap& target, TResampleFilter filter) {
  if (filter >= rfFastLinear && filter <= rfProjectWB) return IEFastLinear8(source, target, nullptr, {});
  if (TooSmall(source) || !IEHasWeightFunction(filter) || target.GetWidth() < 1 || target.GetHeight() < 1) return;
  if (source.GetBitCount() != 8 || (target.GetBitCount() != 8 && !IETargetFormat(target, source.GetPixelFormat())))
    return;
  TwoPassGray8(source, target, filter);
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
      W, source.GetHeight(), DW, target.GetHeight(), filter, IEResampleWorkersFor(source, &target), nullptr,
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
