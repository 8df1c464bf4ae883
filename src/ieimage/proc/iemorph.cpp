// Rank filters. The colour filter's window winner is the extreme gray level,
// ties going to the smallest row, then the smallest column: a total order, so
// the square window splits into a row window (the winning column of each row)
// and a column window over those winners.
//
// Small windows stream each band of rows once: a pixel becomes a 32-bit word,
// its gray level (inverted for a minimum) above its colour, a row's window
// winner is the first word of the row window with the highest top byte, and
// the column window picks among the row winners of the rows around alike
// (the first of the highest wins, so ties keep scan order). A band keeps the
// row winners of its window rows in a ring; the rows beyond its own, which
// the neighbouring bands overwrite, are copied before any band writes.
// Large windows find each 1-D window with the van Herk / Gil-Werman blocks,
// so their cost does not grow with n.
#include "ieimage/proc/iemorph.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/core/iesetup.h"
#include "ieimage/proc/ieresample_workers.h"

namespace {

// Window half-widths up to this stream the bands; larger ones use the blocks.
constexpr int StreamedWindow = 8;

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

// The rectangle a pass filters and how.
struct TMorphPass {
  TIEBitmap* Bitmap;
  int X1, Y1, C, R, N;
  bool Maximum;
};

// Words of C pixels (blue, green, red) with their ranking key above the
// colour: the gray level, or 255 less it for a minimum.
IE_HOT_LOOP void MorphWords(const uint8_t* px, int C, bool maximum, uint32_t* words) {
  for (int c = 0; c < C; ++c)
    words[c] = uint32_t{px[3 * c]} | uint32_t{px[3 * c + 1]} << 8 | uint32_t{px[3 * c + 2]} << 16;
  const int wr = IEGrayWeightRed, wg = IEGrayWeightGreen, wb = IEGrayWeightBlue;
  const uint32_t flip = maximum ? 0 : 255;
  for (int c = 0; c < C; ++c) {
    const uint32_t w = words[c];
    const int gray = (static_cast<int>(w >> 16) * wr + static_cast<int>((w >> 8) & 255) * wg +
                      static_cast<int>(w & 255) * wb) / 100;
    words[c] = w | ((static_cast<uint32_t>(gray) & 255) ^ flip) << 24;
  }
}

// best[c] becomes the first of best[c], next[c] with the highest key.
IE_HOT_LOOP void MorphKeepFirst(uint32_t* best, const uint32_t* next, int count) {
  for (int c = 0; c < count; ++c) best[c] = (next[c] >> 24) > (best[c] >> 24) ? next[c] : best[c];
}

// One pass over the rows first .. first + count - 1 of the rectangle, in
// place. Rows beyond them come from the saved copies (above: rows first - N
// .., below: rows first + count ..), the band's own rows from the bitmap
// before they are written.
void MorphBand(const TMorphPass& pass, int first, int count, const std::vector<uint8_t>& above,
               const std::vector<uint8_t>& below, TIEBandTicker& ticker) {
  const int C = pass.C, R = pass.R, n = pass.N, K = 2 * n + 1;
  const size_t rowBytes = static_cast<size_t>(C) * 3;
  const int aboveFirst = std::max(first - n, 0), end = first + count;
  std::vector<uint32_t> words(static_cast<size_t>(C) + 2 * n), winners(static_cast<size_t>(K) * C),
      own(static_cast<size_t>(n + 1) * C), best(static_cast<size_t>(C));
  std::vector<uint8_t> out(rowBytes);
  auto slot = [&](int i, std::vector<uint32_t>& ring, int size) {
    return &ring[static_cast<size_t>((i % size + size) % size) * C];
  };
  // Row i of the window (clamped into the rectangle) into the rings.
  auto take = [&](int i) {
    const int r = std::clamp(i, 0, R - 1);
    const uint8_t* px = r < first ? &above[static_cast<size_t>(r - aboveFirst) * rowBytes]
                        : r >= end ? &below[static_cast<size_t>(r - end) * rowBytes]
                                   : pass.Bitmap->GetScanline(pass.Y1 + r) + int64_t{3} * pass.X1;
    uint32_t* w = words.data() + n;
    MorphWords(px, C, pass.Maximum, w);
    for (int k = 1; k <= n; ++k) w[-k] = w[0], w[C - 1 + k] = w[C - 1];
    uint32_t* win = slot(i, winners, K);
    std::memcpy(win, words.data(), static_cast<size_t>(C) * 4);
    for (int o = 1; o < K; ++o) MorphKeepFirst(win, words.data() + o, C);
    std::memcpy(slot(i, own, n + 1), w, static_cast<size_t>(C) * 4);
  };
  for (int i = first - n; i < first + n; ++i) take(i);
  for (int r = first; r < end; ++r) {
    take(r + n);
    std::memcpy(best.data(), slot(r - n, winners, K), static_cast<size_t>(C) * 4);
    for (int i = r - n + 1; i <= r + n; ++i) MorphKeepFirst(best.data(), slot(i, winners, K), C);
    // A window whose best key is 0 beat nothing: the pixel keeps its colour.
    const uint32_t* self = slot(r, own, n + 1);
    for (int c = 0; c < C; ++c) {
      const uint32_t w = best[c] >> 24 ? best[c] : self[c];
      out[3 * c] = static_cast<uint8_t>(w);
      out[3 * c + 1] = static_cast<uint8_t>(w >> 8);
      out[3 * c + 2] = static_cast<uint8_t>(w >> 16);
    }
    std::memcpy(pass.Bitmap->GetScanline(pass.Y1 + r) + int64_t{3} * pass.X1, out.data(), rowBytes);
    ticker.Row();
  }
}

// One pass of a small window: the bands' outside rows are saved first, then
// every band streams its rows.
void StreamedPass(const TMorphPass& pass, int workers, TIEResampleProgress& report, int64_t base) {
  // Four bands a worker, each taken by the next worker free: one slowed by
  // other programs makes fewer.
  const int bands = workers > 1 ? std::max(1, std::min(4 * workers, pass.R)) : 1;
  const size_t rowBytes = static_cast<size_t>(pass.C) * 3;
  auto bandFirst = [&](int b) { return static_cast<int>(int64_t{pass.R} * b / bands); };
  std::vector<std::vector<uint8_t>> above(static_cast<size_t>(bands)), below(static_cast<size_t>(bands));
  auto save = [&](std::vector<uint8_t>& copy, int from, int to) {
    from = std::max(from, 0), to = std::min(to, pass.R);
    copy.resize(static_cast<size_t>(std::max(to - from, 0)) * rowBytes);
    for (int r = from; r < to; ++r)
      std::memcpy(&copy[static_cast<size_t>(r - from) * rowBytes],
                  pass.Bitmap->GetScanline(pass.Y1 + r) + int64_t{3} * pass.X1, rowBytes);
  };
  if (bands > 1)
    IERunBands(bands, workers, nullptr, 0, [&](int firstBand, int count, TIEBandTicker&) {
      for (int b = firstBand; b < firstBand + count; ++b) {
        save(above[b], bandFirst(b) - pass.N, bandFirst(b));
        save(below[b], bandFirst(b + 1), bandFirst(b + 1) + pass.N);
      }
    });
  IERunInTurn(bands, workers, &report, base, [&](int, TIETurns& turns, TIEBandTicker& ticker) {
    for (int b; turns.Take(b);)
      MorphBand(pass, bandFirst(b), bandFirst(b + 1) - bandFirst(b), above[b], below[b], ticker);
  });
}

// One pass of a large window over whole planes of the rectangle.
void BlockPass(const TMorphPass& pass, int workers, TIEResampleProgress& report, int64_t base) {
  TIEBitmap& bitmap = *pass.Bitmap;
  const int C = pass.C, R = pass.R, x1 = pass.X1, y1 = pass.Y1;
  // Past the rectangle the window only repeats its edge pixels.
  const int n = std::min(pass.N, std::max(C, R));
  const bool maximum = pass.Maximum;
  const size_t plane = static_cast<size_t>(C) * R;
  std::vector<uint8_t> gray(plane), pixels(plane * 3);
  std::vector<int32_t> rowBest(plane), best(plane);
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
  // Column windows over the row winners: best holds the winning row.
  auto rowValue = [&](int r, int c) {
    return gray[static_cast<size_t>(r) * C + static_cast<size_t>(rowBest[static_cast<size_t>(r) * C + c])];
  };
  IERunBands(C, workers, nullptr, 0, [&](int first, int count, TIEBandTicker&) {
    std::vector<int> pre, suf, column(static_cast<size_t>(R));
    std::vector<uint8_t> v(static_cast<size_t>(R));
    for (int c = first; c < first + count; ++c) {
      for (int r = 0; r < R; ++r) v[r] = rowValue(r, c);
      WindowBest(R, n, [&](int i, int j) { return beats(v[i], v[j]) || (v[i] == v[j] && i < j); }, column.data(),
                 pre, suf);
      for (int r = 0; r < R; ++r) best[static_cast<size_t>(r) * C + c] = column[r];
    }
  });
  const uint8_t start = maximum ? 0 : 255;
  IERunBands(R, workers, &report, base, [&](int first, int count, TIEBandTicker& ticker) {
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

}  // namespace

void IEMorphFilter(TIEBitmap& bitmap, int n, int mode, int x1, int y1, int x2, int y2,
                   const TIEProgressEvent& progress, TObject* sender) {
  if (bitmap.GetPixelFormat() != ie24RGB || mode < 0 || mode > 3) return;
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  const int right = std::min(x2, bitmap.GetWidth()) - 1, bottom = std::min(y2, bitmap.GetHeight()) - 1;
  const int C = right - x1 + 1, R = bottom - y1 + 1;
  if (C <= 0 || R <= 0 || n < 0) return;
  const int workers = IEResampleWorkersFor(bitmap);
  const bool twoPass = mode >= 2;
  double factor = 100.0 / ((bottom - y1) + 0.5);
  if (twoPass) factor /= 2;
  TIEResampleProgress report(sender, progress, factor);
  const bool maxFirst = mode == 0 || mode == 3;
  for (int pass = 0; pass < (twoPass ? 2 : 1); ++pass) {
    const TMorphPass p{&bitmap, x1, y1, C, R, n, (pass == 0) == maxFirst};
    if (n <= StreamedWindow) StreamedPass(p, workers, report, int64_t{pass} * R);
    else BlockPass(p, workers, report, int64_t{pass} * R);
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
