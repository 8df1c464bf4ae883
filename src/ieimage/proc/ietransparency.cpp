/*
 * Makes the corners of a bitmap transparent through its alpha channel, and sharpens a rectangle of
 * a 24-bit bitmap against a local mean; the two functions share no state. The corner routine turns
 * points on two Bezier curves into one reach per row, spreads the reaches towards the top and
 * bottom edges, then zeroes both ends of each row. The sharpening slides column sums down the
 * image and window sums along each row, so the work per pixel does not grow with the window. Its
 * results wait in a separate buffer until the last row is done, because later windows still need
 * the original pixels.
 */
#include "ieimage/proc/ietransparency.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/proc/ieimageproc_worker.h"

namespace {
// The n points B(i / n), i = 1..n, of a cubic Bezier curve, rounded.
template <class Visit>
void BezierPoints(const double (&p)[4][2], int n, Visit visit) {
  for (int i = 1; i <= n; ++i) {
    const double t = static_cast<double>(i) / n, u = 1 - t;
    const double a = u * u * u, b = 3 * t * u * u, c = 3 * t * t * u, d = t * t * t;
    visit(static_cast<int>(std::nearbyint(a * p[0][0] + b * p[1][0] + c * p[2][0] + d * p[3][0])),
          static_cast<int>(std::nearbyint(a * p[0][1] + b * p[1][1] + c * p[2][1] + d * p[3][1])));
  }
}
}  // namespace

void IERoundCorners(TIEBitmap& bitmap, int rx, int ry) {
  const int w = bitmap.GetWidth(), h = bitmap.GetHeight();
  if (w == 0 || h == 0 || rx == 0 || ry == 0 || bitmap.GetAlphaChannel() == nullptr) return;
  // The sum is formed in 64 bits so that two large radii cannot overflow, and the number of curve
  // points is capped at 1 << 20. A negative sum ends at the next check.
  const int n = static_cast<int>(std::min<int64_t>(int64_t{rx} + ry, 1 << 20));
  if (n < 1) return;
  // Each curve point clears a rectangle reaching the corner; per row the
  // union of them is one run from the left edge (and its mirror).
  std::vector<int> topReach(static_cast<size_t>(h), -1), bottomFrom(static_cast<size_t>(h), INT_MAX);
  const double top[4][2] = {{0, double(ry)}, {0, 0}, {double(rx), 0}, {double(rx), 0}};
  // Records for each row the furthest column a curve point reaches. With both radii 10, n is 20
  // and the middle point t = 0.5 lies at x = 5, y = 1.25, so row 1 reaches at least column 5.
  BezierPoints(top, n, [&](int px, int py) {
    const int k = std::min(px, w - 1), j = std::min(py, h - 1);
    if (k >= 0 && j >= 0) topReach[static_cast<size_t>(j)] = std::max(topReach[static_cast<size_t>(j)], k);
  });
  const double bottom[4][2] = {{double(w), double(h) - ry}, {double(w), double(h)}, {double(w) - rx, double(h)},
                               {double(w) - rx, double(h)}};
  // The bottom right corner is measured from the other side, by the smallest column cleared.
  // Points at x = w or y = h lie just outside the bitmap and are dropped.
  BezierPoints(bottom, n, [&](int px, int py) {
    const int k = std::max(px, 0), j = std::max(py, 0);
    if (k < w && j < h) bottomFrom[static_cast<size_t>(j)] = std::min(bottomFrom[static_cast<size_t>(j)], k);
  });
  // A point's rectangle covers every row above it too, so each row takes over the reach of the row
  // below. Going from the bottom up carries a reach all the way to row 0.
  for (int j = h - 2; j >= 0; --j)
    topReach[static_cast<size_t>(j)] = std::max(topReach[static_cast<size_t>(j)], topReach[static_cast<size_t>(j + 1)]);
  // The mirror case: rectangles of the bottom curve extend down to the last row, so the smallest
  // column is carried downwards.
  for (int j = 1; j < h; ++j)
    bottomFrom[static_cast<size_t>(j)] = std::min(bottomFrom[static_cast<size_t>(j)], bottomFrom[static_cast<size_t>(j - 1)]);

  TIEBitmap& alpha = *bitmap.GetAlphaChannel();
  for (int j = 0; j < h; ++j) {
    // Columns 0..reach and their mirrors w - 1 - reach..w - 1.
    const int reach = std::max(topReach[static_cast<size_t>(j)],
                               bottomFrom[static_cast<size_t>(j)] == INT_MAX ? -1 : w - 1 - bottomFrom[static_cast<size_t>(j)]);
    // Rows between the corners have no reach and keep their alpha.
    if (reach < 0) continue;
    uint8_t* a = alpha.GetScanline(j);
    // Reach is the index of the last cleared column, hence the r + 1 bytes below. With wide radii
    // the two runs may overlap, which is harmless as both write 0.
    const int r = std::min(reach, w - 1);
    std::memset(a, 0, static_cast<size_t>(r) + 1);
    std::memset(a + (w - 1 - r), 0, static_cast<size_t>(r) + 1);
  }
  alpha.ComputeFull();
}

void IESharpenLocalMean(TIEBitmap& bitmap, int x1, int y1, int x2, int y2, int size, int amount,
                        const TIEProgressRecord& progress) {
  if (bitmap.GetPixelFormat() != ie24RGB) return;
  const TIEWorkerRect rect(bitmap, x1, y1, x2, y2, nullptr, nullptr);
  if (rect.Empty()) return;
  const int w = bitmap.GetWidth(), h = bitmap.GetHeight();
  // Sizes 4 and 5 both give radius 2, and a negative size gives 0.
  const int r = std::max(size / 2, 0);
  const double f = amount / 10.0;
  using TSums = std::array<int64_t, 3>;
  // Column sums over the window's rows, kept as the window moves down.
  std::vector<TSums> columns(static_cast<size_t>(w), TSums{});
  std::vector<uint8_t> row(static_cast<size_t>(w) * 3), own(row.size());
  // Adds (sign 1) or removes (sign -1) one whole row in the column sums. Removal cancels the
  // earlier addition exactly only because the bitmap is not written until the end.
  auto addRow = [&](int y, int sign) {
    std::memcpy(row.data(), bitmap.GetScanline(y), row.size());
    for (size_t x = 0; x < static_cast<size_t>(w); ++x)
      for (int c = 0; c < 3; ++c) columns[x][static_cast<size_t>(c)] += sign * row[3 * x + static_cast<size_t>(c)];
  };
  std::vector<uint8_t> result(static_cast<size_t>(rect.Width()) * rect.Rows() * 3);
  // The window starts empty, its bottom one above its top, so the first pass of the loop fills it
  // by the same steps that later move it.
  int windowTop = std::max(0, rect.y1 - r), windowBottom = windowTop - 1;
  for (int y = rect.y1; y < rect.y2; ++y) {
    // Limits the window to the image. With r = 2 and ten rows, y = 0 uses rows 0..2 and y = 3 uses
    // rows 1..5.
    const int top = std::max(0, y - r), bottom = std::min(h - 1, y + r);
    while (windowBottom < bottom) addRow(++windowBottom, 1);
    while (windowTop < top) addRow(windowTop++, -1);
    std::memcpy(own.data(), bitmap.GetScanline(y), own.size());
    // Window sums of the columns and of the own row, slid along the row.
    TSums window{}, ownRow{};
    int left = std::max(0, rect.x1 - r), right = left - 1;
    uint8_t* out = &result[static_cast<size_t>(y - rect.y1) * rect.Width() * 3];
    for (int x = rect.x1; x < rect.x2; ++x, out += 3) {
      const int newLeft = std::max(0, x - r), newRight = std::min(w - 1, x + r);
      for (; right < newRight; ++right)
        for (int c = 0; c < 3; ++c) {
          window[c] += columns[static_cast<size_t>(right + 1)][c];
          ownRow[c] += own[3 * static_cast<size_t>(right + 1) + c];
        }
      for (; left < newLeft; ++left)
        for (int c = 0; c < 3; ++c) {
          window[c] -= columns[static_cast<size_t>(left)][c];
          ownRow[c] -= own[3 * static_cast<size_t>(left) + c];
        }
      // Both spans are one short of the window's size, which discounts the pixel's own row and
      // column: 16 for a full 5 x 5 window, 4 in a corner, 0 when the window is a single row or
      // column.
      const int64_t count = int64_t{right - left} * (bottom - top);
      for (int c = 0; c < 3; ++c) {
        const int v = own[3 * static_cast<size_t>(x) + c];
        // The window without row y and column x (their crossing taken out twice).
        const int64_t sum = window[c] - ownRow[c] - columns[static_cast<size_t>(x)][c] + v;
        const int64_t mean = count ? sum / count : 0;
        // With v = 100, mean = 90 and amount = 20, f is 2 and the result 120. The clamp precedes
        // the cast so that overshoot does not wrap around.
        out[c] = static_cast<uint8_t>(std::clamp(std::trunc(v + (v - mean) * f), 0.0, 255.0));
      }
    }
    if (progress.Callback) progress.Callback(progress.Sender, (y - rect.y1 + 1) * 100 / rect.Rows());
  }
  // Only now is it correct to overwrite the bitmap, since no window will be read again.
  for (int y = rect.y1; y < rect.y2; ++y)
    std::memcpy(bitmap.GetScanline(y) + 3 * int64_t{rect.x1}, &result[static_cast<size_t>(y - rect.y1) * rect.Width() * 3],
                static_cast<size_t>(rect.Width()) * 3);
}
