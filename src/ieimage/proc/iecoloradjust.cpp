/*
 * Adjusts the colours of ie24RGB bitmaps in place within a rectangle, and holds the HSV conversion
 * and histogram this relies on. The workers return early for other formats, build a TIEWorkerRect
 * from the bounds and report each finished row through RowDone. Changes that treat the channels
 * independently go through 256-entry tables, while hue changes convert pixel by pixel. Equalizing
 * also looks at neighbouring pixels, so it works from saved copies of the rows, and merging first
 * stretches the second bitmap to the rectangle's size.
 */
#include "ieimage/proc/iecoloradjust.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/bitmap/iemask.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/proc/ieimageproc_worker.h"
#include "ieimage/proc/ieresample.h"

namespace {

// Clamps before the cast, because converting an out-of-range double to a byte is undefined. In the
// default rounding mode ties go to the even value, so 2.5 gives 2.
uint8_t RoundByte(double v) { return static_cast<uint8_t>(std::clamp(std::nearbyint(v), 0.0, 255.0)); }

// Maps every pixel of the rectangle through one table per channel.
void MapChannels(TIEBitmap& bitmap, const uint8_t (&r)[256], const uint8_t (&g)[256], const uint8_t (&b)[256],
                 const TIEWorkerRect& rect) {
  for (int y = rect.y1; y < rect.y2; ++y) {
    // The cast relies on three-byte pixels, so callers must have checked for ie24RGB.
    TRGB* p = reinterpret_cast<TRGB*>(bitmap.GetScanline(y)) + rect.x1;
    for (int x = rect.x1; x < rect.x2; ++x, ++p) {
      p->r = r[p->r];
      p->g = g[p->g];
      p->b = b[p->b];
    }
    rect.RowDone(y);
  }
}

// Replaces every pixel of the rectangle by change(pixel).
template <class Change> void ChangePixels(TIEBitmap& bitmap, const TIEWorkerRect& rect, Change change) {
  for (int y = rect.y1; y < rect.y2; ++y) {
    TRGB* p = reinterpret_cast<TRGB*>(bitmap.GetScanline(y)) + rect.x1;
    for (int x = rect.x1; x < rect.x2; ++x, ++p) change(*p);
    rect.RowDone(y);
  }
}

}  // namespace

// ---- colour spaces

void IERGB2HSV(TRGB pixel, int& h, int& s, int& v) {
  // Channels are first reduced to 0..99, the scale of s and v; h is in degrees. For (255, 128, 0)
  // this gives 99, 50, 0, hence v = 99, s = 99 and h = 50 * 60 / 99 = 30.
  const int r = static_cast<int>(std::nearbyint(pixel.r / 255.0 * 99));
  const int g = static_cast<int>(std::nearbyint(pixel.g / 255.0 * 99));
  const int b = static_cast<int>(std::nearbyint(pixel.b / 255.0 * 99));
  v = std::max({r, g, b});
  const int mn = std::min({r, g, b});
  // As v is at most 99, any difference of 1 or more yields s >= 1. So s is 0 exactly when the
  // channels are equal, and the return below also keeps d from being zero in the divisions.
  s = v > 0 ? (v - mn) * 99 / v : 0;
  if (s == 0) {
    h = 0;
    return;
  }
  const int d = v - mn;
  if (r == v) h = (g - b) * 60 / d;
  else if (g == v) h = (b - r) * 60 / d + 120;
  else h = (r - g) * 60 / d + 240;
  // Only the red sector can go negative, when blue exceeds green: red and blue at 99 with green at
  // 0 give -60, stored as 300.
  if (h < 0) h += 360;
}

void IEHSV2RGB(TRGB& pixel, int h, int s, int v) {
  // Taken modulo 360: a single wrap would leave large offsets outside the six sectors.
  h %= 360;
  // The remainder keeps the sign of h, so -30 becomes 330 here.
  if (h < 0) h += 360;
  s = std::clamp(s, 0, 99);
  v = std::clamp(v, 0, 99);
  int r, g, b;
  if (s == 0) {
    r = g = b = v;
  } else {
    const int f = h % 60;
    // 5940 is 99 * 60, the saturation scale times the sector width. Across a sector e climbs from
    // w towards v while u falls from v towards w. With h = 30 and s = v = 99, e is 99 - 49 = 50
    // and w is 0.
    const int e = v - s * v * (60 - f) / 5940;
    const int u = v - s * v * f / 5940;
    const int w = v - s * v / 99;
    switch (h / 60) {
      case 0: r = v, g = e, b = w; break;
      case 1: r = u, g = v, b = w; break;
      case 2: r = w, g = v, b = e; break;
      case 3: r = w, g = u, b = v; break;
      case 4: r = e, g = w, b = v; break;
      default: r = v, g = w, b = u; break;
    }
  }
  // The coarse 0..99 scale makes a round trip inexact: (255, 128, 0) comes back as (255, 129, 0),
  // so even zero offsets can alter a pixel.
  pixel = IECreateRGB(RoundByte(r / 99.0 * 255), RoundByte(g / 99.0 * 255), RoundByte(b / 99.0 * 255));
}

// ---- histogram

void IEHistogram(TIEBitmap& bitmap, THistogram& histogram, int x1, int y1, int x2, int y2, TIEMask* mask) {
  // Cleared before the format test, so an unsupported bitmap yields all zeros rather than old
  // counts.
  histogram.fill(THistogramItem{});
  if (bitmap.GetPixelFormat() != ie24RGB) return;
  const TIEWorkerRect rect(bitmap, x1, y1, x2, y2, nullptr, nullptr);
  // An empty mask counts as no mask, so the whole rectangle is counted.
  if (mask && mask->IsEmpty()) mask = nullptr;
  TIEAccessScope read(bitmap, iedRead);
  for (int y = rect.y1; y < rect.y2; ++y) {
    const TRGB* p = reinterpret_cast<const TRGB*>(bitmap.GetScanline(y)) + rect.x1;
    for (int x = rect.x1; x < rect.x2; ++x, ++p) {
      if (mask && mask->GetPixel(x, y) == 0) continue;
      ++histogram[p->r].R;
      ++histogram[p->g].G;
      ++histogram[p->b].B;
      ++histogram[IEGrayLevel(*p)].Gray;
    }
  }
}

// ---- workers

void IEHSLvarWorker(TIEBitmap& bitmap, int hue, int sat, int lum, int x1, int y1, int x2, int y2,
                    const TIEProgressEvent& progress, TObject* sender) {
  if (bitmap.GetPixelFormat() != ie24RGB) return;
  // Degrees become fractions of a turn and percentages become fractions of one, to match the
  // values IERGB2HSL returns.
  const double dh = hue / 360.0, ds = sat / 100.0, dl = lum / 100.0;
  ChangePixels(bitmap, TIEWorkerRect(bitmap, x1, y1, x2, y2, progress, sender), [&](TRGB& p) {
    double h, s, l;
    IERGB2HSL(p, h, s, l);
    IEHSL2RGB(p, h + dh, s + ds, l + dl);
  });
}

void IEHSVvarWorker(TIEBitmap& bitmap, int hue, int sat, int val, int x1, int y1, int x2, int y2,
                    const TIEProgressEvent& progress, TObject* sender) {
  if (bitmap.GetPixelFormat() != ie24RGB) return;
  ChangePixels(bitmap, TIEWorkerRect(bitmap, x1, y1, x2, y2, progress, sender), [&](TRGB& p) {
    int h, s, v;
    IERGB2HSV(p, h, s, v);
    // The sums may leave their ranges; IEHSV2RGB wraps the hue and clamps the other two. A gray
    // pixel has h = 0 and s = 0, so raising only the saturation tints it red.
    IEHSV2RGB(p, h + hue, s + sat, v + val);
  });
}

void IEIntensityRGBallWorker(TIEBitmap& bitmap, int r, int g, int b, int x1, int y1, int x2, int y2,
                             const TIEProgressEvent& progress, TObject* sender) {
  if (bitmap.GetPixelFormat() != ie24RGB) return;
  uint8_t tr[256], tg[256], tb[256];
  for (int v = 0; v < 256; ++v) {
    // Offsets beyond any level saturate; the sums stay far from overflow.
    tr[v] = static_cast<uint8_t>(std::clamp<int64_t>(int64_t{v} + r, 0, 255));
    tg[v] = static_cast<uint8_t>(std::clamp<int64_t>(int64_t{v} + g, 0, 255));
    tb[v] = static_cast<uint8_t>(std::clamp<int64_t>(int64_t{v} + b, 0, 255));
  }
  MapChannels(bitmap, tr, tg, tb, TIEWorkerRect(bitmap, x1, y1, x2, y2, progress, sender));
}

void IEContrastWorker(TIEBitmap& bitmap, double amount, int meanR, int meanG, int meanB, int x1, int y1, int x2,
                      int y2, const TIEProgressEvent& progress, TObject* sender) {
  if (bitmap.GetPixelFormat() != ie24RGB) return;
  // The gain around the mean: 10 gives 2, 0 gives 1, -25 gives 0.5 and -100 gives 0, which
  // flattens a channel to its mean. With mean 100 and gain 2, level 120 becomes 140.
  const double k = amount >= 0 ? amount / 10 + 1 : 1 - std::sqrt(-amount) / 10;
  uint8_t tr[256], tg[256], tb[256];
  for (int v = 0; v < 256; ++v) {
    tr[v] = RoundByte((v - meanR) * k + meanR);
    tg[v] = RoundByte((v - meanG) * k + meanG);
    tb[v] = RoundByte((v - meanB) * k + meanB);
  }
  MapChannels(bitmap, tr, tg, tb, TIEWorkerRect(bitmap, x1, y1, x2, y2, progress, sender));
}

void IEHistAutoEqualizeWorker(TIEBitmap& bitmap, int x1, int y1, int x2, int y2, const TIEProgressEvent& progress,
                              TObject* sender) {
  if (bitmap.GetPixelFormat() != ie24RGB) return;
  const TIEWorkerRect rect(bitmap, x1, y1, x2, y2, progress, sender);
  if (rect.Empty()) return;
  const int w = bitmap.GetWidth(), h = bitmap.GetHeight();

  // Each gray level maps to the run of output levels [left, right] that its
  // count fills when every output level holds an equal share.
  THistogram histogram;
  // Counted over the whole bitmap, not just the rectangle, so the level mapping does not depend on
  // which part is being processed.
  IEHistogram(bitmap, histogram, 0, 0, w, h, nullptr);
  const double quota = static_cast<double>(w) * h / 256;
  uint8_t left[256], right[256];
  double acc = 0;
  int out = 0;
  for (int l = 0; l < 256; ++l) {
    left[l] = static_cast<uint8_t>(std::min(out, 255));
    acc += histogram[l].Gray;
    // The remainder carries over to the next level. With a quota of 4, a first level of 10 pixels
    // gets the run 0..2 and leaves 2; a next level of 3 pixels makes that 5 and gets 2..3. An
    // exactly filled quota does not advance until more pixels arrive.
    while (acc > quota) {
      acc -= quota;
      ++out;
    }
    right[l] = static_cast<uint8_t>(std::min(out, 255));
  }

  // Rows y - 1, y and y + 1 as they were before row y - 1 was written.
  const size_t rowBytes = static_cast<size_t>(w) * 3;
  std::vector<TRGB> rows[3];
  for (auto& r : rows) r.resize(static_cast<size_t>(w));
  auto load = [&](std::vector<TRGB>& r, int y) { std::memcpy(r.data(), bitmap.GetScanline(y), rowBytes); };
  std::vector<TRGB>* above = &rows[0];
  std::vector<TRGB>* middle = &rows[1];
  std::vector<TRGB>* below = &rows[2];
  load(*middle, rect.y1);
  if (rect.y1 > 0) load(*above, rect.y1 - 1);
  else *above = *middle;
  for (int y = rect.y1; y < rect.y2; ++y) {
    // The next row is saved before the current one is written, and beyond the bitmap's last row
    // the middle row is repeated.
    if (y + 1 < h) load(*below, y + 1);
    else *below = *middle;
    TRGB* target = reinterpret_cast<TRGB*>(bitmap.GetScanline(y));
    const std::vector<TRGB>* three[3] = {above, middle, below};
    for (int x = rect.x1; x < rect.x2; ++x) {
      int sum[3] = {0, 0, 0};
      for (const std::vector<TRGB>* r : three)
        for (int dx = -1; dx <= 1; ++dx) {
          const TRGB& q = (*r)[static_cast<size_t>(std::clamp(x + dx, 0, w - 1))];
          sum[0] += q.r;
          sum[1] += q.g;
          sum[2] += q.b;
        }
      const TRGB mean = IECreateRGB(static_cast<uint8_t>(sum[0] / 9), static_cast<uint8_t>(sum[1] / 9),
                                    static_cast<uint8_t>(sum[2] / 9));
      const TRGB p = (*middle)[static_cast<size_t>(x)];
      const int g = IEGrayLevel(p), n = IEGrayLevel(mean);
      // The 3 x 3 mean decides where in its run a pixel lands. For a run of 120..130, a mean gray
      // of 110 selects the left table, 140 the right one, and 125 stores the mean colour itself.
      // The tables come from gray counts but are applied to each channel.
      if (left[g] == right[g] || n < left[g]) target[x] = IECreateRGB(left[p.r], left[p.g], left[p.b]);
      else if (n > right[g]) target[x] = IECreateRGB(right[p.r], right[p.g], right[p.b]);
      else target[x] = mean;
    }
    rect.RowDone(y);
    std::swap(above, middle);  // the old middle row becomes the row above
    // The buffer now under below holds the oldest row, free to be overwritten in the next pass.
    std::swap(middle, below);
  }
}

void IEMergeWorker(TIEBitmap& bitmap, TIEBitmap& other, int percent, int x1, int y1, int x2, int y2,
                   const TIEProgressEvent& progress, TObject* sender) {
  if (bitmap.GetPixelFormat() != ie24RGB) return;
  const TIEWorkerRect rect(bitmap, x1, y1, x2, y2, progress, sender);
  if (rect.Empty() || other.IsEmpty()) return;
  // The stretch copies pixels as they are stored: other is brought to ie24RGB first.
  TIEBitmap converted;
  TIEBitmap* source = &other;
  if (other.GetPixelFormat() != ie24RGB) {
    // Converting a copy leaves the caller's second bitmap in its own format.
    converted.Assign(&other);
    converted.SetPixelFormat(ie24RGB);
    source = &converted;
  }
  TIEBitmap stretched(rect.Width(), rect.Rows(), ie24RGB);
  _IEBmpStretchEx(*source, stretched, nullptr, nullptr);
  // percent is the share kept of bitmap: at 25, levels 200 and 100 give 50 + 75 = 125.
  const double a = percent / 100.0, b = (100 - percent) / 100.0;
  for (int y = rect.y1; y < rect.y2; ++y) {
    // The stretched bitmap covers only the rectangle, so its rows count from rect.y1 and its
    // columns from rect.x1.
    const uint8_t* s = stretched.GetScanline(y - rect.y1);
    uint8_t* d = bitmap.GetScanline(y) + 3 * rect.x1;
    for (int i = 0; i < 3 * rect.Width(); ++i) d[i] = RoundByte(d[i] * a + s[i] * b);
    rect.RowDone(y);
  }
}
