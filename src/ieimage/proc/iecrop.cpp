/*
 * Finds the rectangle an image can be cropped to: what differs from a background colour, or what
 * is not fully transparent. Both public functions give a shared row scanner a callback that finds
 * the first and last wanted column of one row, and the scanner merges these into a rectangle with
 * inclusive corners.
 */
#include "ieimage/proc/iecrop.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"

namespace {
// Rows y of the bitmap where content(row, x) holds for some x: the first and
// last such column of each, merged into bounds. False when no row has any.
template <class RowContent>
bool ScanBounds(int w, int h, TIECropRect& bounds, RowContent rowContent) {
  bounds = {0, 0, w - 1, h - 1};
  bool found = false;
  // These start values lose every comparison with a real row: with w = 10, columns 3 to 6 give
  // Left = min(10, 3) and Right = max(-1, 6).
  TIECropRect b{w, h, -1, -1};
  for (int y = 0; y < h; ++y) {
    int first, last;
    if (!rowContent(y, first, last)) continue;
    found = true;
    b.Top = std::min(b.Top, y);
    b.Bottom = y;
    b.Left = std::min(b.Left, first);
    b.Right = std::max(b.Right, last);
  }
  if (found) bounds = b;
  return found;
}
}  // namespace

bool IEContentBounds(TIEBitmap& bitmap, int tolerance, TRGB background, TIECropRect& bounds) {
  const int w = bitmap.GetWidth(), h = bitmap.GetHeight();
  std::vector<TRGB> row(static_cast<size_t>(std::max(w, 0)));
  auto content = [&](const TRGB& p) {
    return std::abs(p.r - background.r) > tolerance || std::abs(p.g - background.g) > tolerance ||
           std::abs(p.b - background.b) > tolerance;
  };
  TIEAccessScope read(bitmap, iedRead);
  return ScanBounds(w, h, bounds, [&](int y, int& first, int& last) {
    bitmap.GetRowAsRGB(y, row.data());
    first = 0;
    while (first < w && !content(row[static_cast<size_t>(first)])) ++first;
    if (first == w) return false;
    // The scan from the right needs no limit, because the one from the left has stopped at a
    // wanted pixel.
    last = w - 1;
    while (!content(row[static_cast<size_t>(last)])) --last;
    return true;
  });
}

bool IEAlphaBounds(TIEBitmap& alpha, TIECropRect& bounds) {
  const int w = alpha.GetWidth(), h = alpha.GetHeight();
  if (alpha.GetPixelFormat() != ie8g) {
    bounds = {0, 0, w - 1, h - 1};
    return false;
  }
  TIEAccessScope read(alpha, iedRead);
  return ScanBounds(w, h, bounds, [&](int y, int& first, int& last) {
    const uint8_t* a = alpha.GetScanline(y);
    first = 0;
    while (first < w && a[first] == 0) ++first;
    if (first == w) return false;
    last = w - 1;
    while (a[last] == 0) --last;
    return true;
  });
}
