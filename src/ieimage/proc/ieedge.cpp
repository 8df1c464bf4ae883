// Edge detection on a periodically extended gray copy; the margin keeps every
// window and neighbour access of the inner region inside the buffers.
#include "ieimage/proc/ieedge.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/proc/ieresample_workers.h"

namespace {

// Turns a 24-bit image into a one-bit edge map in six steps that pass a few padded planes along.
// The gray plane is smoothed, the sign of smoothed minus gray splits the pixels into two regions,
// and the borders between these get a gradient weight in the memory that held the gray levels. A
// histogram of the weights gives the threshold from which chains are traced, and the inverted
// marks are packed into the destination. The order of steps matters, because planes are reused or
// freed once the next step no longer reads them.
constexpr int Margin = 27;
constexpr int Inner = 25;  // first row and column of the inner region

struct TPlanes {
  int W, H;
  // The row is widened before the multiplication, so a large plane does not overflow int.
  size_t At(int y, int x) const { return static_cast<size_t>(y) * W + x; }
};

}  // namespace

void IEEdgeDetect(TIEBitmap& source, TIEBitmap& destination, int windowSize, const TIEProgressRecord& progress,
                  bool hysteresis, int thinning, double smoothing, double ratio) {
  if (source.GetPixelFormat() != ie24RGB || source.IsEmpty()) return;
  auto step = [&](int k) {
    if (progress.Callback) progress.Callback(progress.Sender, k * 100 / 6);
  };
  const int w = source.GetWidth(), h = source.GetHeight();
  const TPlanes P{w + 2 * Margin, h + 2 * Margin};
  const int W = P.W, H = P.H;
  const size_t plane = static_cast<size_t>(W) * H;
  const int workers = IEResampleWorkersFor(source);

  // Gray levels, extended periodically.
  std::vector<float> X(plane);
  {
    std::vector<uint8_t> gray(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
      const TRGB* row = reinterpret_cast<const TRGB*>(source.GetScanline(y));
      for (int x = 0; x < w; ++x) gray[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(IEGrayLevel(row[x]));
    }
    for (int i = 0; i < H; ++i) {
      // The second remainder brings negative indices into range: with h = 10, row i = 0 gives -27
      // % 10 = -7, then 3, so image row 3 is read.
      const int gy = ((i - Margin) % h + h) % h;
      for (int k = 0; k < W; ++k) X[P.At(i, k)] = gray[static_cast<size_t>(gy) * w + ((k - Margin) % w + w) % w];
    }
  }
  step(1);

  // Smoothing: the exponential filter down the columns (row by row, so a band
  // of columns is swept at once), then along the rows.
  const float b = static_cast<float>(smoothing), b1 = (1 - b) / (1 + b), b2 = b * b1;
  std::vector<float> S(plane), A(plane);
  IERunBands(W, workers, nullptr, 0, [&](int first, int count, TIEBandTicker&) {
    const int last = first + count;
    for (int x = first; x < last; ++x) S[P.At(0, x)] = b1 * X[P.At(0, x)];
    for (int y = 1; y < H; ++y)
      for (int x = first; x < last; ++x) S[P.At(y, x)] = b1 * X[P.At(y, x)] + b * S[P.At(y - 1, x)];
    for (int x = first; x < last; ++x) A[P.At(H - 1, x)] = b2 * X[P.At(H - 1, x)];
    for (int y = H - 2; y >= 0; --y)
      for (int x = first; x < last; ++x) A[P.At(y, x)] = b2 * X[P.At(y, x)] + b * A[P.At(y + 1, x)];
    // The backward value is taken from the row below, so the pixel itself is counted once, by the
    // forward pass. The last row has nothing below it and keeps the forward value.
    for (int y = 0; y < H - 1; ++y)
      for (int x = first; x < last; ++x) S[P.At(y, x)] += A[P.At(y + 1, x)];
  });
  IERunBands(H, workers, nullptr, 0, [&](int first, int count, TIEBandTicker&) {
    std::vector<float> r(static_cast<size_t>(W)), a(static_cast<size_t>(W));
    for (int y = first; y < first + count; ++y) {
      float* s = &S[P.At(y, 0)];
      r[0] = b1 * s[0];
      for (int i = 1; i < W; ++i) r[i] = b1 * s[i] + b * r[i - 1];
      a[W - 1] = b2 * s[W - 1];
      for (int i = W - 2; i >= 0; --i) a[i] = b2 * s[i] + b * a[i + 1];
      for (int i = 0; i < W - 1; ++i) s[i] = r[i] + a[i + 1];
      s[W - 1] = r[W - 1];
    }
  });
  A = {};
  step(2);

  // Sign of the band-limited Laplacian over the inner region.
  std::vector<uint8_t> L(plane);
  // 1 where smoothing raised the level, which is the dark side of an edge; equality counts as 0.
  // Rows 25 to H - 26 are the image plus two extended rows at either end.
  for (int y = Inner; y <= H - 26; ++y)
    for (int x = Inner; x <= W - 26; ++x) L[P.At(y, x)] = S[P.At(y, x)] - X[P.At(y, x)] > 0;
  step(3);

  // Adaptive gradient at the zero crossings (X becomes the gradient map).
  const int f = std::clamp(windowSize / 2, 0, Inner);
  std::vector<float>& G = X;
  // This wipes the gray levels, so L has to be complete by now. The zeros that remain mean "no
  // crossing" to the tracing below.
  std::fill(G.begin(), G.end(), 0.0f);
  IERunBands(H - 2 * Inner, workers, nullptr, 0, [&](int first, int count, TIEBandTicker&) {
    // A band writes G in its own rows and just reads S and L, so the bands need no locking.
    for (int y = Inner + first; y < Inner + first + count && y <= H - 26; ++y)
      for (int x = Inner; x <= W - 26; ++x) {
        if (L[P.At(y, x)] != 1) continue;
        const float sv = S[P.At(y + 1, x)] - S[P.At(y - 1, x)], sh = S[P.At(y, x + 1)] - S[P.At(y, x - 1)];
        bool crossing;
        // The first neighbour of opposite sign, in the order below, right, above, left, decides
        // alone. The smoothed level must rise towards it, since the 0 side is the brighter one.
        if (L[P.At(y + 1, x)] == 0) crossing = sv > 0;
        else if (L[P.At(y, x + 1)] == 0) crossing = sh > 0;
        else if (L[P.At(y - 1, x)] == 0) crossing = sv < 0;
        else if (L[P.At(y, x - 1)] == 0) crossing = sh < 0;
        else crossing = false;
        if (!crossing) continue;
        double sum0 = 0, sum1 = 0;
        int c0 = 0, c1 = 0;
        for (int i = y - f; i <= y + f; ++i)
          for (int j = x - f; j <= x + f; ++j) {
            if (L[P.At(i, j)] == 1) sum1 += S[P.At(i, j)], ++c1;
            else sum0 += S[P.At(i, j)], ++c0;
          }
        // An empty region has sum 0, so this test also avoids dividing by a zero count.
        const double mean0 = sum0 != 0 ? sum0 / c0 : 0, mean1 = sum1 != 0 ? sum1 / c1 : 0;
        G[P.At(y, x)] = static_cast<float>(mean0 - mean1);
      }
  });
  S = {};
  L = {};
  step(4);

  // Thresholds from the gradient histogram.
  float gmin = 0, gmax = 0;
  for (int y = Inner; y <= H - 26; ++y)
    for (int x = Inner; x <= W - 26; ++x) gmin = std::min(gmin, G[P.At(y, x)]), gmax = std::max(gmax, G[P.At(y, x)]);
  // The added 1 avoids a zero divisor when there is no gradient at all. A range of 127 gives scale
  // 2 and puts the strongest pixel in bin 254.
  const double scale = 256.0 / (static_cast<double>(gmax) - gmin + 1);
  int64_t histogram[256] = {};
  for (int y = Inner; y <= H - 26; ++y)
    for (int x = Inner; x <= W - 26; ++x)
      ++histogram[std::clamp(static_cast<int>(scale * (G[P.At(y, x)] - gmin)), 0, 255)];
  const int64_t target = static_cast<int64_t>(static_cast<double>(H) * ratio * W);
  int bin = 255;
  int64_t count = histogram[255];
  // Bins are added from the strongest down, so a larger ratio lowers the high threshold. If they
  // run out, bin ends at -1 and high lies below gmin.
  while (count < target && bin >= 0) {
    --bin;
    if (bin >= 0) count += histogram[bin];
  }
  const double high = bin / scale + gmin;
  const double low = hysteresis ? high / 2 : high;

  // Chain tracing: from each strong pixel follow the first unmarked neighbour
  // with a gradient, marking as it goes (1 above the low threshold, else 255).
  std::vector<uint8_t> E(plane);
  static constexpr int StepY[8] = {0, 0, 1, 1, 1, -1, -1, -1};
  static constexpr int StepX[8] = {1, -1, 1, 0, -1, -1, 0, 1};
  // A mark in E doubles as the visited flag, so a chain cannot return to a pixel and has to end.
  auto eligible = [&](int y, int x) {
    return y >= 0 && x >= 0 && y < H && x < W && E[P.At(y, x)] == 0 && G[P.At(y, x)] != 0;
  };
  for (int y0 = Inner; y0 <= H - 26; ++y0)
    for (int x0 = Inner; x0 <= W - 26; ++x0) {
      if (!(G[P.At(y0, x0)] > high) || !eligible(y0, x0)) continue;
      int y = y0, x = x0;
      for (int64_t depth = 0;; ++depth) {
        E[P.At(y, x)] = G[P.At(y, x)] > low ? 1 : 255;
        int k = 0;
        while (k < 8 && !eligible(y + StepY[k], x + StepX[k])) ++k;
        if (k == 8) break;
        // With thinning 3, depths 1, 2, 4 and 5 are dropped while 0, 3 and 6 keep their mark. The
        // chain's last pixel has already left the loop and is not thinned.
        if (depth > 0 && thinning > 0 && depth % thinning != 0) E[P.At(y, x)] = 255;
        y += StepY[k];
        x += StepX[k];
      }
    }
  // Visited but rejected pixels go back to 0 before the inversion, which would otherwise take
  // their 255 for an edge.
  for (uint8_t& e : E)
    if (e == 255) e = 0;
  step(5);
  for (uint8_t& e : E) e = e ? 0 : 255;
  G = {};
  step(6);

  // Allocated this late because destination may be the source, whose pixels were last read for the
  // gray plane.
  destination.Allocate(w, h, ie1g);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = destination.GetScanline(y);
    for (int x = 0; x < w; ++x)
      IESetBit(row, x, y == h - 1 || x == 0 || E[P.At(y + Margin, x + Margin)] == 255);
  }
}
