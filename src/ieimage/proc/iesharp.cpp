// Automatic sharpening and histogram contrast.
#include "ieimage/proc/iesharp.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/core/ieutils.h"
#include "ieimage/proc/ieblur.h"
#include "ieimage/proc/ieedge.h"

// Value is the largest channel; saturation and hue come from truncating integer divisions. For
// example 200, 100, 50 gives v = 200, d = 150, s = 150 * 255 / 200 = 191 and h = 50 * 60 / 150 =
// 20. Gray pixels get s = 0 and h = 0.
void IERGBToHSV(int r, int g, int b, int& h, int& s, int& v) {
  v = std::max({r, g, b});
  const int mn = std::min({r, g, b}), d = v - mn;
  s = v == 0 ? 0 : d * 255 / v;
  h = 0;
  // With channels in 0..255, any d of at least 1 makes s at least 1, so s > 0 also guarantees that
  // the divisions by d below are not by zero.
  if (s > 0) {
    if (r == v) h = (g - b) * 60 / d;
    else if (g == v) h = (b - r) * 60 / d + 120;
    else h = (r - g) * 60 / d + 240;
    // Red as the largest channel with more blue than green gives a negative hue: 200, 50, 100
    // yields -20, which wraps to 340.
    if (h < 0) h += 360;
  }
}

void IEHSVToRGB(int h, int s, int v, int& r, int& g, int& b) {
  if (s == 0) {
    r = g = b = v;
    return;
  }
  // Folding 360 to 0 keeps the sector i within 0..5; otherwise i = 6 would fall into the default
  // case and come out magenta instead of red.
  if (h == 360) h = 0;
  const int i = h / 60, f = h % 60;
  // 15300 is 255 * 60, the full scale of saturation times the sector fraction. Hue 20, s 191, v
  // 200 gives p = 200 - 149 = 51 and t = 200 - 99 = 101, so 200, 100, 50 returns as 200, 101, 51:
  // a round trip can shift a channel slightly.
  const int p = v - s * v / 255, q = v - s * v * f / 15300, t = v - s * v * (60 - f) / 15300;
  switch (i) {
    case 0: r = v, g = t, b = p; break;
    case 1: r = q, g = v, b = p; break;
    case 2: r = p, g = v, b = t; break;
    case 3: r = p, g = q, b = v; break;
    case 4: r = t, g = p, b = v; break;
    default: r = v, g = p, b = q; break;
  }
}

namespace {

void ReportSharpen(const TIEProgressRecord& progress, int percent) {
  if (progress.Callback) progress.Callback(progress.Sender, percent);
}

// Softened cumulative histogram: level i maps to trunc(255 / T x C[i]); an
// empty total maps every level to itself, a level whose share is not a
// number (a weight that overflowed) to 0.
void SoftenedMap(const int64_t histogram[256], double exponent, int map[256]) {
  double weights[256], total = 0;
  // The total must be complete before any level is scaled, hence two passes. With weight 1 at
  // level 10 and 3 at level 20, levels 10..19 map to trunc(63.75) = 63 and those from 20 up to
  // 255.
  for (int i = 0; i < 256; ++i) total += weights[i] = static_cast<double>(IEPower(histogram[i], exponent));
  double cumulative = 0;
  for (int i = 0; i < 256; ++i) {
    cumulative += weights[i];
    const double level = 255 / total * cumulative;
    // The NaN test comes first because clamp lets NaN through and converting it to int is
    // undefined. The clamp keeps each entry a valid channel value and map index.
    map[i] = total > 0 ? (std::isnan(level) ? 0 : static_cast<int>(std::clamp(level, 0.0, 255.0))) : i;
  }
}

// Runs each pixel through HSV and lets remap change saturation and value by reference, while hue
// is carried over. It steps three bytes per pixel in blue, green, red order, so callers must have
// checked for ie24RGB.
template <class Remap> void EachHSV(TIEBitmap& bitmap, const TIEProgressRecord& progress, const Remap& remap) {
  const int w = bitmap.GetWidth(), h = bitmap.GetHeight();
  for (int y = 0; y < h; ++y) {
    uint8_t* p = bitmap.GetScanline(y);
    for (int x = 0; x < w; ++x, p += 3) {
      int hue, s, v, r, g, b;
      IERGBToHSV(p[2], p[1], p[0], hue, s, v);
      remap(s, v);
      IEHSVToRGB(hue, s, v, r, g, b);
      p[0] = static_cast<uint8_t>(b), p[1] = static_cast<uint8_t>(g), p[2] = static_cast<uint8_t>(r);
    }
    ReportSharpen(progress, static_cast<int>(static_cast<double>(y) / h * 100));
  }
}

// Adds to the counters without clearing them, so callers pass zeroed arrays. It has to finish
// before EachHSV starts, since that overwrites the pixels counted here.
void Histograms(TIEBitmap& bitmap, int64_t hs[256], int64_t hv[256]) {
  for (int y = 0; y < bitmap.GetHeight(); ++y) {
    const uint8_t* p = bitmap.GetScanline(y);
    for (int x = 0; x < bitmap.GetWidth(); ++x, p += 3) {
      int hue, s, v;
      IERGBToHSV(p[2], p[1], p[0], hue, s, v);
      ++hs[s];
      ++hv[v];
    }
  }
}

}  // namespace

void IEHistogramContrast(TIEBitmap& bitmap, float x, const TIEProgressRecord& progress) {
  if (bitmap.GetPixelFormat() != ie24RGB || bitmap.IsEmpty()) return;
  int64_t hs[256] = {}, hv[256] = {};
  Histograms(bitmap, hs, hv);
  int map[256];
  SoftenedMap(hv, x, map);
  EachHSV(bitmap, progress, [&](int&, int& v) { v = map[v]; });
}

void IEHistogramLumSat(TIEBitmap& bitmap, float s, float v, const TIEProgressRecord& progress) {
  if (bitmap.GetPixelFormat() != ie24RGB || bitmap.IsEmpty()) return;
  int64_t hs[256] = {}, hv[256] = {};
  Histograms(bitmap, hs, hv);
  int mapS[256], mapV[256];
  SoftenedMap(hs, s, mapS);
  SoftenedMap(hv, v, mapV);
  // A gray pixel has no hue to saturate: it stays gray.
  EachHSV(bitmap, progress, [&](int& sat, int& val) {
    // Gray pixels carry hue 0, so giving them a saturation above 0 would tint them red.
    if (sat > 0) sat = mapS[sat];
    val = mapV[val];
  });
}

void IEAutoSharp(TIEBitmap& bitmap, int intensity, double ratio, const TIEProgressRecord& progress) {
  if (bitmap.GetPixelFormat() != ie24RGB || bitmap.IsEmpty()) return;
  const int w = bitmap.GetWidth(), h = bitmap.GetHeight();
  TIEBitmap edges;
  IEEdgeDetect(bitmap, edges, 7, {}, true, 0, 0.9, ratio);
  edges.ConvertPixelFormat(ie8g);
  // The edge map is blurred so that the sharpening strength changes gradually around an edge
  // rather than from one pixel to the next.
  IEGaussianBlur(edges, nullptr, {}, 4.0);
  // Column sums of the rows y - 2 .. y + 2 would be faster; the window leaves
  // out its centre row and column, so the plain sums stay readable here.
  std::vector<const uint8_t*> rows(static_cast<size_t>(h));
  // The means are read from this untouched copy while the bitmap is overwritten; otherwise rows
  // already sharpened would leak into the windows below them. The copy must outlive rows, which
  // points into it.
  TIEBitmap copy;
  copy.Assign(&bitmap);
  for (int y = 0; y < h; ++y) rows[static_cast<size_t>(y)] = copy.GetScanline(y);
  for (int y = 0; y < h; ++y) {
    const uint8_t* edge = edges.GetScanline(y);
    uint8_t* out = bitmap.GetScanline(y);
    const int yt = std::max(0, y - 2), yb = std::min(h - 1, y + 2);
    for (int x = 0; x < w; ++x) {
      // Edge 0 gives the full intensity and edge 255 none. With intensity 50 and edge 51, a = 0.8
      // * 50 = 40 and k = 4.
      const double a = std::nearbyint((255 - edge[x]) / 255.0 * intensity), k = a / 10;
      const int xl = std::max(0, x - 2), xr = std::min(w - 1, x + 2);
      // Each span is one less than its number of columns or rows, which leaves out the centre: 4 *
      // 4 = 16 samples inside the image, 2 * 2 = 4 in a corner. It is 0 when the image is one
      // pixel wide or high.
      const int divisor = (xr - xl) * (yb - yt);
      int sums[3] = {0, 0, 0};
      if (divisor > 0)
        for (int yy = yt; yy <= yb; ++yy) {
          if (yy == y) continue;
          for (int xx = xl; xx <= xr; ++xx) {
            if (xx == x) continue;
            for (int c = 0; c < 3; ++c) sums[c] += rows[static_cast<size_t>(yy)][3 * xx + c];
          }
        }
      const uint8_t* src = rows[static_cast<size_t>(y)] + 3 * x;
      for (int c = 0; c < 3; ++c) {
        const int mean = divisor > 0 ? sums[c] / divisor : 0;
        out[3 * x + c] = static_cast<uint8_t>(
            static_cast<int>(std::clamp(std::trunc((src[c] - mean) * k + src[c]), 0.0, 255.0)));
      }
    }
    ReportSharpen(progress, static_cast<int>(static_cast<double>(y) / h * 100));
  }
}
