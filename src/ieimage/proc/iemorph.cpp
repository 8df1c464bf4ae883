// Rank filters. The colour filter's window winner is the extreme gray level,
// ties going to the smallest row, then the smallest column: a total order, so
// the square window splits into a row window (the winning column of each row)
// and a column window over those winners. Each 1-D window is found with the
// van Herk / Gil-Werman blocks, so the cost does not grow with n.
#include "ieimage/proc/iemorph.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/core/iesetup.h"
#include "ieimage/proc/ieresample_workers.h"

namespace {

// Window half-widths up to this compare rows directly in the column pass.
constexpr int DirectColumnWindow = 8;

// For each p of 0..L-1 the best index of [max(0, p - n), min(L - 1, p + n)],
// where better(i, j) says i beats j (a strict total order).
template <class Better> void WindowBest(int L, int n, const Better& better, int* out, std::vector<int>& pre,
                                        std::vector<int>& suf) {
  const int k = 2 * n + 1;
  pre.resize(static_cast<size_t>(L));
  suf.resize(static_cast<size_t>(L));
  for (int i = 0; i < L; ++i)
    pre[i] = i % k == 0 || better(i, pre[i - 1]) ? i : pre[i - 1];
  for (int i = L - 1; i >= 0; --i) {
    const bool end = i == L - 1 || (i + 1) % k == 0;
    suf[i] = end ? i : (better(suf[i + 1], i) ? suf[i + 1] : i);
  }
  for (int p = 0; p < L; ++p) {
    const int lo = std::max(0, p - n), hi = std::min(L - 1, p + n);
    if (lo / k == hi / k) out[p] = lo % k == 0 ? pre[hi] : suf[lo];
    else out[p] = better(pre[hi], suf[lo]) ? pre[hi] : suf[lo];
  }
}

}  // namespace

void IEMorphFilter(TIEBitmap& bitmap, int n, int mode, int x1, int y1, int x2, int y2,
                   const TIEProgressEvent& progress, TObject* sender) {
  if (bitmap.GetPixelFormat() != ie24RGB || mode < 0 || mode > 3) return;
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  const int right = std::min(x2, bitmap.GetWidth()) - 1, bottom = std::min(y2, bitmap.GetHeight()) - 1;
  const int C = right - x1 + 1, R = bottom - y1 + 1;
  if (C <= 0 || R <= 0 || n < 0) return;
  // Past the rectangle the window only repeats its edge pixels.
  n = std::min(n, std::max(C, R));
  const size_t plane = static_cast<size_t>(C) * R;
  std::vector<uint8_t> gray(plane), pixels(plane * 3);
  std::vector<int32_t> rowBest(plane), best(plane);
  const int workers = IEResampleWorkersFor(bitmap);
  const bool twoPass = mode >= 2;
  double factor = 100.0 / ((bottom - y1) + 0.5);
  if (twoPass) factor /= 2;
  TIEResampleProgress report(sender, progress, factor);

  const bool maxFirst = mode == 0 || mode == 3;
  for (int pass = 0; pass < (twoPass ? 2 : 1); ++pass) {
    const bool maximum = (pass == 0) == maxFirst;
    IERunBands(R, workers, nullptr, 0, [&](int first, int count, TIEBandTicker&) {
      for (int r = first; r < first + count; ++r) {
        const uint8_t* p = bitmap.GetScanline(y1 + r) + int64_t{3} * x1;
        std::memcpy(&pixels[static_cast<size_t>(r) * C * 3], p, static_cast<size_t>(C) * 3);
        uint8_t* g = &gray[static_cast<size_t>(r) * C];
        for (int c = 0; c < C; ++c)
          g[c] = static_cast<uint8_t>(
              (p[3 * c + 2] * IEGrayWeightRed + p[3 * c + 1] * IEGrayWeightGreen + p[3 * c] * IEGrayWeightBlue) / 100);
      }
    });
    auto beats = [maximum](uint8_t a, uint8_t b) { return maximum ? a > b : a < b; };
    // Row windows.
    IERunBands(R, workers, nullptr, 0, [&](int first, int count, TIEBandTicker&) {
      std::vector<int> pre, suf;
      for (int r = first; r < first + count; ++r) {
        const uint8_t* g = &gray[static_cast<size_t>(r) * C];
        WindowBest(C, n, [&](int i, int j) { return beats(g[i], g[j]) || (g[i] == g[j] && i < j); },
                   &rowBest[static_cast<size_t>(r) * C], pre, suf);
      }
    });
    // Column windows over the row winners: best holds the winning row. Small
    // windows compare a row at a time (rows ascending, so only a strictly
    // better row replaces the best); large ones use the blocks per column.
    auto rowValue = [&](int r, int c) {
      return gray[static_cast<size_t>(r) * C + static_cast<size_t>(rowBest[static_cast<size_t>(r) * C + c])];
    };
    if (n <= DirectColumnWindow) {
      IERunBands(R, workers, nullptr, 0, [&](int first, int count, TIEBandTicker&) {
        for (int r = first; r < first + count; ++r) {
          int32_t* out = &best[static_cast<size_t>(r) * C];
          const int top = std::max(r - n, 0);
          for (int c = 0; c < C; ++c) out[c] = top;
          for (int i = top + 1; i <= std::min(r + n, R - 1); ++i)
            for (int c = 0; c < C; ++c)
              if (beats(rowValue(i, c), rowValue(out[c], c))) out[c] = i;
        }
      });
    } else {
      IERunBands(C, workers, nullptr, 0, [&](int first, int count, TIEBandTicker&) {
        std::vector<int> pre, suf, column(static_cast<size_t>(R));
        std::vector<uint8_t> v(static_cast<size_t>(R));
        for (int c = first; c < first + count; ++c) {
          for (int r = 0; r < R; ++r) v[r] = rowValue(r, c);
          WindowBest(R, n, [&](int i, int j) { return beats(v[i], v[j]) || (v[i] == v[j] && i < j); },
                     column.data(), pre, suf);
          for (int r = 0; r < R; ++r) best[static_cast<size_t>(r) * C + c] = column[r];
        }
      });
    }
    const uint8_t start = maximum ? 0 : 255;
    IERunBands(R, workers, &report, int64_t{pass} * R, [&](int first, int count, TIEBandTicker& ticker) {
      for (int r = first; r < first + count; ++r) {
        uint8_t* out = bitmap.GetScanline(y1 + r) + int64_t{3} * x1;
        for (int c = 0; c < C; ++c) {
          const size_t wr = static_cast<size_t>(best[static_cast<size_t>(r) * C + c]);
          const size_t wc = static_cast<size_t>(rowBest[wr * C + c]);
          const size_t at = gray[wr * C + wc] == start ? static_cast<size_t>(r) * C + c : wr * C + wc;
          std::memcpy(out + 3 * c, &pixels[at * 3], 3);
        }
        ticker.Row();
      }
    });
  }
}

void IEMorphFilterBW(TIEBitmap& bitmap, int passes, int type, int windowSize, bool invert,
                     const TIEProgressEvent& progress, TObject* sender) {
  if (bitmap.GetPixelFormat() != ie1g || bitmap.IsEmpty() || type < 1 || type > 4) return;
  const int W = bitmap.GetWidth(), H = bitmap.GetHeight();
  const int c = std::max(windowSize / 2, 0);
  const int64_t full = int64_t{2 * c + 1} * (2 * c + 1);
  // The set pixels as bytes, with their summed-area table.
  std::vector<uint8_t> source(static_cast<size_t>(W) * H), target;
  for (int y = 0; y < H; ++y) {
    const uint8_t* row = bitmap.GetScanline(y);
    for (int x = 0; x < W; ++x) source[static_cast<size_t>(y) * W + x] = IEGetBit(row, x) != invert;
  }
  std::vector<int64_t> sums(static_cast<size_t>(W + 1) * (H + 1));
  auto S = [&](int x, int y) -> int64_t& { return sums[static_cast<size_t>(y) * (W + 1) + x]; };
  for (int pass = 0; pass < passes; ++pass) {
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        S(x + 1, y + 1) = source[static_cast<size_t>(y) * W + x] + S(x, y + 1) + S(x + 1, y) - S(x, y);
    target = source;
    const bool dilate = type == 1 || type == 3;
    for (int y = 0; y < H; ++y) {
      const int ya = std::max(y - c, 0), yb = std::min(y + c, H - 1) + 1;
      for (int x = 0; x < W; ++x) {
        const int xa = std::max(x - c, 0), xb = std::min(x + c, W - 1) + 1;
        const int64_t m = S(xb, yb) - S(xa, yb) - S(xb, ya) + S(xa, ya);
        uint8_t& t = target[static_cast<size_t>(y) * W + x];
        if (dilate && m > 0) t = 1;
        else if (!dilate && m < full) t = 0;
      }
      if (progress) progress(sender, static_cast<int>(y * 100.0 / H));
    }
    source.swap(target);
    if (type == 3) type = 4;
    else if (type == 4) type = 3;
  }
  for (int y = 0; y < H; ++y) {
    uint8_t* row = bitmap.GetScanline(y);
    for (int x = 0; x < W; ++x) IESetBit(row, x, (source[static_cast<size_t>(y) * W + x] != 0) != invert);
  }
}
