// The 45-degree turn of Fuji SuperCCD images, whose sensor sites lie on a
// diagonal grid: the decoder delivers a diamond inside a rectangle; the
// diamond's sites are gathered into a buffer of N x M, then spread over an
// image of 2N x M, the sites between them averaged from their four neighbours.
#include <cstring>
#include <vector>

#include "ieimage/codecs/cameraraw/cameraraw.h"

namespace {

template <class P> bool IsBlack(const P& p) { return p.r == 0 && p.g == 0 && p.b == 0; }

template <class P> P Average(const P& a, const P& b, const P& c, const P& d) {
  P out;
  out.r = decltype(out.r)((a.r + b.r + c.r + d.r) / 4);
  out.g = decltype(out.g)((a.g + b.g + c.g + d.g) / 4);
  out.b = decltype(out.b)((a.b + b.b + c.b + d.b) / 4);
  return out;
}

template <class P> void FujiRotate(TIEBitmap& bitmap) {
  const int width = bitmap.GetWidth(), height = bitmap.GetHeight();
  if (width < 2 || height < 1) return;
  std::vector<P> row(static_cast<size_t>(width));
  std::memcpy(row.data(), bitmap.GetScanline(0), row.size() * sizeof(P));
  int first = 0;
  while (first < width && IsBlack(row[size_t(first)])) ++first;
  int last = width - 1;
  while (last > 1 && IsBlack(row[size_t(last)])) --last;
  const int n = last, m = 2 * width - 2 * first - 4;
  if (n <= 0 || m <= 0) return;  // no diagonal in the first row

  std::vector<P> buffer(size_t(n) * size_t(m));
  auto at = [&](int r, int c) -> P& { return buffer[size_t(r) * size_t(n) + size_t(c)]; };
  {
    TIEAccessScope access(bitmap, iedRead);
    for (int y = 0; y < height; ++y) {
      std::memcpy(row.data(), bitmap.GetScanline(y), row.size() * sizeof(P));
      for (int x = 0; x < width; ++x) {
        const int d = y + x - (last + 1) + 6, f = (x + n - y - 1) / 2;  // truncating, as the layout wants
        if (d >= 0 && d < m && f >= 0 && f < n) at(d, f) = row[size_t(x)];
      }
    }
  }
  if (!bitmap.Allocate(2 * n, m, bitmap.GetPixelFormat())) return;
  std::vector<P> out(size_t(2) * size_t(n));
  TIEAccessScope access(bitmap, iedWrite);
  for (int k = 1; k < m; ++k) {
    std::fill(out.begin(), out.end(), P{});
    for (int c = 1; c < 2 * n; ++c) {
      const P& q = at(k, c / 2);
      if ((k + c) % 2 == 0) {
        out[size_t(c)] = q;
      } else if (k - 1 < m - 2 && c - 1 < 2 * n - 2) {
        const int sc = k % 2 ? c / 2 - 1 : c / 2;  // s, then the site after it
        out[size_t(c)] = Average(at(k - 1, c / 2), at(k, sc), at(k + 1, c / 2), at(k, sc + 1));
      }
    }
    std::memcpy(bitmap.GetScanline(k - 1), out.data(), out.size() * sizeof(P));
  }
  std::memset(bitmap.GetScanline(m - 1), 0, out.size() * sizeof(P));
}

}  // namespace

void IEFujiRotate48(TIEBitmap& bitmap) {
  if (bitmap.GetPixelFormat() == ieRGB48) FujiRotate<TRGB48>(bitmap);
}

void IEFujiRotate24(TIEBitmap& bitmap) {
  if (bitmap.GetPixelFormat() == ie24RGB) FujiRotate<TRGB>(bitmap);
}
