// Gaussian blur and shadows. The blur convolves rows into a work image, then
// convolves the work image's rows down the columns (a tap per row, summed
// across the whole row at once), both in bands over the worker threads. The
// integer sums are those of a column-by-column convolution, so the bytes are
// the same for any number of workers.
#include "ieimage/proc/ieblur.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/core/ieutils.h"
#include "ieimage/proc/ieconvolve.h"
#include "ieimage/proc/ieresample_workers.h"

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

// dest[i] = sum over k of w[k] x padded[i + step x k] for the 2R + 1 taps of
// a symmetric kernel (w the centre weight, w[k] = w[-k]), for i < count;
// padded holds R samples of repetition before and after the row. Taps at
// equal distance share one multiplication (the integer sums are unchanged).
IE_HOT_LOOP void ConvolvePadded(const int32_t* w, int R, const uint8_t* padded, int step, uint8_t* dest,
                                int count) {
  constexpr int Chunk = 512;
  int32_t acc[Chunk];
  for (int start = 0; start < count; start += Chunk) {
    const int n = std::min(Chunk, count - start);
    const uint8_t* centre = padded + start + static_cast<ptrdiff_t>(step) * R;
    for (int i = 0; i < n; ++i) acc[i] = 32768 + w[0] * centre[i];
    for (int k = 1; k <= R; ++k) {
      const int32_t wk = w[k];
      if (wk == 0) continue;
      const uint8_t* a = centre - static_cast<ptrdiff_t>(step) * k;
      const uint8_t* b = centre + static_cast<ptrdiff_t>(step) * k;
      for (int i = 0; i < n; ++i) acc[i] += wk * (a[i] + b[i]);
    }
    for (int i = 0; i < n; ++i) dest[start + i] = Out16(acc[i]);
  }
}

void BlurRow(const TIEGaussianKernel& kernel, const uint8_t* source, uint8_t* dest, int n, int bytes,
             std::vector<uint8_t>& padded) {
  if (n <= 0) return;
  const int R = kernel.R;
  padded.resize(static_cast<size_t>(n + 2 * R) * bytes);
  uint8_t* p = padded.data();
  for (int i = 0; i < R; ++i) std::memcpy(p + static_cast<size_t>(i) * bytes, source, bytes);
  std::memcpy(p + static_cast<size_t>(R) * bytes, source, static_cast<size_t>(n) * bytes);
  for (int i = 0; i < R; ++i)
    std::memcpy(p + static_cast<size_t>(n + R + i) * bytes, source + static_cast<size_t>(n - 1) * bytes, bytes);
  ConvolvePadded(kernel.Weights + 100, R, p, bytes, dest, n * bytes);
}

// Row y of the column pass: taps over the rows y - R .. y + R (clamped into
// first..last) of the row table, paired as in ConvolvePadded.
IE_HOT_LOOP void BlurColumnsRow(const TIEGaussianKernel& kernel, const std::vector<const uint8_t*>& rows, int first,
                                int last, int y, uint8_t* dest, int count) {
  constexpr int Chunk = 512;
  int32_t acc[Chunk];
  const int R = kernel.R;
  const int32_t* w = kernel.Weights + 100;
  for (int start = 0; start < count; start += Chunk) {
    const int n = std::min(Chunk, count - start);
    const uint8_t* centre = rows[static_cast<size_t>(y)] + start;
    for (int i = 0; i < n; ++i) acc[i] = 32768 + w[0] * centre[i];
    for (int k = 1; k <= R; ++k) {
      const int32_t wk = w[k];
      if (wk == 0) continue;
      const uint8_t* a = rows[static_cast<size_t>(std::max(y - k, first))] + start;
      const uint8_t* b = rows[static_cast<size_t>(std::min(y + k, last))] + start;
      for (int i = 0; i < n; ++i) acc[i] += wk * (a[i] + b[i]);
    }
    for (int i = 0; i < n; ++i) dest[start + i] = Out16(acc[i]);
  }
}

int BytesPerPixel(TIEBitmap& b) { return b.GetPixelFormat() == ie24RGB ? 3 : 1; }

}  // namespace

void IEBlurRow8(const TIEGaussianKernel& kernel, const uint8_t* source, uint8_t* dest, int n) {
  std::vector<uint8_t> padded;
  BlurRow(kernel, source, dest, n, 1, padded);
}

void IEBlurRow24(const TIEGaussianKernel& kernel, const uint8_t* source, uint8_t* dest, int n) {
  std::vector<uint8_t> padded;
  BlurRow(kernel, source, dest, n, 3, padded);
}

void IEGaussianBlur(TIEBitmap& bitmap, TObject* sender, const TIEProgressEvent& progress, double radius) {
  const TIEPixelFormat f = bitmap.GetPixelFormat();
  if ((f != ie8g && f != ie24RGB) || !(radius > 0) || bitmap.IsEmpty()) return;
  TIEGaussianKernel kernel;
  IEGaussianKernel(kernel, radius);
  const int w = bitmap.GetWidth(), h = bitmap.GetHeight(), bytes = BytesPerPixel(bitmap);
  const size_t rowBytes = static_cast<size_t>(w) * bytes;
  const int workers = IEResampleWorkersFor(bitmap);
  TIEResampleProgress report(sender, progress, 100.0 / (2.0 * h));

  // Rows into the work image.
  std::vector<uint8_t> work(rowBytes * static_cast<size_t>(h));
  IERunBands(h, workers, &report, 0, [&](int first, int count, TIEBandTicker& ticker) {
    std::vector<uint8_t> padded;
    for (int y = first; y < first + count; ++y) {
      BlurRow(kernel, bitmap.GetScanline(y), work.data() + rowBytes * y, w, bytes, padded);
      ticker.Row();
    }
  });
  // Columns back into the bitmap.
  std::vector<const uint8_t*> rows(static_cast<size_t>(h));
  for (int y = 0; y < h; ++y) rows[static_cast<size_t>(y)] = work.data() + rowBytes * y;
  IERunBands(h, workers, &report, h, [&](int first, int count, TIEBandTicker& ticker) {
    for (int y = first; y < first + count; ++y) {
      BlurColumnsRow(kernel, rows, 0, h - 1, y, bitmap.GetScanline(y), static_cast<int>(rowBytes));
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
  std::vector<uint8_t> work(static_cast<size_t>(n) * rowsCount), padded;
  for (int y = y1; y <= y2; ++y)
    BlurRow(kernel, bitmap.GetScanline(y) + x1, work.data() + static_cast<size_t>(n) * (y - y1), n, 1, padded);
  std::vector<const uint8_t*> rows(static_cast<size_t>(rowsCount));
  for (int y = 0; y < rowsCount; ++y) rows[static_cast<size_t>(y)] = work.data() + static_cast<size_t>(n) * y;
  for (int y = 0; y < rowsCount; ++y)
    BlurColumnsRow(kernel, rows, 0, rowsCount - 1, y, bitmap.GetScanline(y1 + y) + x1, n);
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
