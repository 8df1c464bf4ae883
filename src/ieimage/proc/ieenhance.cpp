// Automatic enhancement: ACE, MSR and luminance adaptation.
#include "ieimage/proc/ieenhance.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/core/iecolorspace.h"
#include "ieimage/proc/ieresample.h"

namespace {

// Three separate enhancers read a 24-bit bitmap into working planes, compute new levels and write
// them back into the same bitmap. The first compares each pixel of a reduced copy with all the
// others and maps the result back to full size. The second averages log ratios between the image
// and its blurs at several scales, and the third rescales the luminance against its own blur,
// twice, on an enlarged copy. The last two blur rows and then columns with a recursive line
// filter, each using its own variant. Bitmaps of another pixel format or without pixels are left
// unchanged.
void ReportEnhance(const TIEProgressRecord& progress, int percent) {
  if (progress.Callback) progress.Callback(progress.Sender, percent);
}

// Clamping precedes the cast because a double outside the byte's range has no defined conversion.
// In the default rounding mode halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4.
uint8_t ClampRound(double v) { return static_cast<uint8_t>(std::clamp(std::nearbyint(v), 0.0, 255.0)); }
uint8_t ClampTrunc(double v) { return static_cast<uint8_t>(std::clamp(std::trunc(v), 0.0, 255.0)); }
// Blue lands in the lowest byte: b = 1, g = 2, r = 3 gives 0x030201.
uint32_t Packed(const uint8_t* bgr) { return bgr[0] | (bgr[1] << 8) | (static_cast<uint32_t>(bgr[2]) << 16); }

// Runs filter over every row, then every column, of a w x h plane.
template <class Filter> void Separable(std::vector<float>& plane, int w, int h, const Filter& filter) {
  for (int y = 0; y < h; ++y) filter(&plane[static_cast<size_t>(y) * w], w);
  // The filters need contiguous samples, so each column is copied out, filtered in place and
  // copied back.
  std::vector<float> column(static_cast<size_t>(h));
  for (int x = 0; x < w; ++x) {
    for (int y = 0; y < h; ++y) column[y] = plane[static_cast<size_t>(y) * w + x];
    filter(column.data(), h);
    for (int y = 0; y < h; ++y) plane[static_cast<size_t>(y) * w + x] = column[y];
  }
}

}  // namespace

// Runs a third-order recursion forwards and then backwards over three copies of the line, the
// outer two mirrored, and keeps the middle third.
void IEYoungGaussianLine(float* line, int n, double sigma) {
  if (n < 1) return;
  double q;
  // At sigma 0.5 the middle formula gives about 0.1148, so the constant carries on from there and
  // smaller sigmas blur no less.
  if (sigma >= 2.5) q = 0.98711 * sigma - 0.96330;
  else if (sigma >= 0.5) q = 3.97156 - 4.14554 * std::sqrt(1 - 0.26891 * sigma);
  else q = 0.1147705;
  const double b0 = 1.57825 + 2.44413 * q + 1.4281 * q * q + 0.422205 * q * q * q;
  const double b1 = (2.44413 * q + 2.85619 * q * q + 1.26661 * q * q * q) / b0;
  const double b2 = -(1.4281 * q * q + 1.26661 * q * q * q) / b0;
  const double b3 = 0.422205 * q * q * q / b0;
  // Makes the weights of the recursion sum to 1, so a flat line keeps its level.
  const double B = 1 - (b1 + b2 + b3);
  const int m = 3 * n;
  std::vector<double> x(static_cast<size_t>(m)), w(static_cast<size_t>(m)), y(static_cast<size_t>(m));
  // A line a b c becomes c b a, a b c, c b a: the end samples are repeated at the seams.
  for (int i = 0; i < n; ++i) x[i] = line[n - 1 - i], x[n + i] = line[i], x[2 * n + i] = line[n - 1 - i];
  auto W = [&](int k) { return k >= 0 ? w[k] : 0.0; };
  for (int k = 0; k < m; ++k) w[k] = B * x[k] + b1 * W(k - 1) + b2 * W(k - 2) + b3 * W(k - 3);
  auto Y = [&](int k) { return k < m ? y[k] : 0.0; };
  // Stops at n, as the first third was needed just to warm up the forward pass.
  for (int k = m - 1; k >= n; --k) y[k] = B * w[k] + b1 * Y(k + 1) + b2 * Y(k + 2) + b3 * Y(k + 3);
  for (int i = 0; i < n; ++i) line[i] = static_cast<float>(y[n + i]);
}

// Gets by without mirrored copies: the forward pass starts from a steady state and the backward
// pass from three computed boundary values, so the line behaves as if its end samples went on for
// ever.
void IEVanVlietGaussianLine(float* line, int n, double sigma) {
  if (n < 1) return;
  // The two branches meet at 3.556, where both give a q of about 2.509.
  const double q = sigma < 3.556 ? 0.5784 * sigma - 0.2568 + 0.0561 * sigma * sigma : 2.5091 + 0.9804 * (sigma - 3.556);
  const double scale = (1.1668 + q) * (q * q + 2.21566 * q + 3.2037296485);
  const double a1 = q * (5.7889617365 + 6.76492 * q + 3 * q * q) / scale;
  const double a2 = -q * q * (3.38246 + 3 * q) / scale;
  const double a3 = q * q * q / scale;
  const double B = 3.7381117538698 / scale;
  // Causal pass from a steady state on the first sample.
  std::vector<double> w(static_cast<size_t>(n) + 3), y(static_cast<size_t>(n) + 3);
  // B equals 1 - a1 - a2 - a3, so line[0] / B is the value that the recursion repeats unchanged
  // while its input stays at line[0].
  double w1 = line[0] / B, w2 = w1, w3 = w1;
  for (int k = 0; k < n; ++k) {
    const double v = line[k] + a1 * w1 + a2 * w2 + a3 * w3;
    w[k] = v;
    w3 = w2, w2 = w1, w1 = v;
  }
  // Anti-causal pass from the Triggs / Sdika boundary values.
  const double s = 1 - a1 - a2 - a3;
  // u is the forward value that a constant last sample would settle at, and vv the matching
  // backward value before the gain. On a flat line the differences d are 0 and the boundary values
  // equal the last sample.
  const double u = line[n - 1] / s, vv = u / s;
  const double k0 = 1.0 / ((1 + a1 - a2 + a3) * s * (1 + a2 + (a1 - a3) * a3));
  const double M[3][3] = {
      {k0 * (-a3 * a1 + 1 - a3 * a3 - a2), k0 * (a3 + a1) * (a2 + a3 * a1), k0 * a3 * (a1 + a3 * a2)},
      {k0 * (a1 + a3 * a2), -k0 * (a2 - 1) * (a2 + a3 * a1), -k0 * a3 * (a3 * a1 + a3 * a3 + a2 - 1)},
      {k0 * (a3 * a1 + a2 + a1 * a1 - a2 * a2), k0 * (a1 * a2 + a3 * a2 * a2 - a1 * a3 * a3 - a3 * a3 * a3 - a3 * a2 + a3),
       k0 * a3 * (a1 + a3 * a2)}};
  // Lines of one or two samples have no w[n - 2] or w[n - 3]; the first value stands in.
  auto wAt = [&](int k) { return k >= 0 ? w[k] : w[0]; };
  const double d[3] = {wAt(n - 1) - u, wAt(n - 2) - u, wAt(n - 3) - u};
  double end[3];
  for (int i = 0; i < 3; ++i) end[i] = B * B * (vv + M[i][0] * d[0] + M[i][1] * d[1] + M[i][2] * d[2]);
  double y1 = end[1], y2 = end[2];  // y[n], y[n + 1]
  double y0 = end[0];               // y[n - 1]
  line[n - 1] = static_cast<float>(y0);
  double p1 = y0, p2 = y1, p3 = y2;
  for (int k = n - 2; k >= 0; --k) {
    // The forward pass left out its gain, so B is squared here, one factor for each pass.
    const double v = B * B * w[k] + a1 * p1 + a2 * p2 + a3 * p3;
    line[k] = static_cast<float>(v);
    p3 = p2, p2 = p1, p1 = v;
  }
}

// ---------------------------------------------------------------- ACE

void IEAutoEnhanceACE(TIEBitmap& bitmap, int targetWidth, int slope, int limit, int radius,
                      const TIEProgressRecord& progress) {
  if (bitmap.GetPixelFormat() != ie24RGB || bitmap.IsEmpty()) return;
  const int w = bitmap.GetWidth(), h = bitmap.GetHeight();
  // Differences are multiplied by the slope and cut at m: slope 45 and limit 50 give s = 1 and m =
  // 127.5, so any larger difference counts as 127.5.
  const double s = std::tan(slope * M_PI / 180), m = limit / 100.0 * s * 255;
  // Reduced by the longer side, so that a tall narrow image stays small too.
  const int f = std::max(1, std::max(w, h) / std::max(targetWidth, 1));
  TIEBitmap small(std::max(1, w / f), std::max(1, h / f), ie24RGB);
  IEResampleBitmap(bitmap, small, rfNone, nullptr, {});
  const int sw = small.GetWidth(), sh = small.GetHeight();
  const size_t count = static_cast<size_t>(sw) * sh;
  std::vector<uint8_t> o(count * 3);
  for (int y = 0; y < sh; ++y) std::copy_n(small.GetScanline(y), sw * 3, &o[static_cast<size_t>(y) * sw * 3]);
  std::vector<float> inv(count);  // 1 / d(dx, dy)
  // Distance depends on the absolute offsets alone, so one quadrant of weights serves all pairs.
  for (int dy = 0; dy < sh; ++dy)
    for (int dx = 0; dx < sw; ++dx) {
      // A pixel's distance to itself is set huge, which avoids dividing by zero and leaves it next
      // to no weight in its own sum.
      const float d = dx == 0 && dy == 0 ? 1000000.0f : std::sqrt(static_cast<float>(dx * dx + dy * dy));
      inv[static_cast<size_t>(dy) * sw + dx] = 1 / d;
    }
  std::vector<float> R(count * 3);
  float lo[3] = {100000, 100000, 100000}, hi[3] = {-100000, -100000, -100000};
  for (int py = 0; py < sh; ++py) {
    for (int px = 0; px < sw; ++px)
      for (int k = 0; k < 3; ++k) {
        const double v = o[(static_cast<size_t>(py) * sw + px) * 3 + k];
        double sum = 0, invSum = 0, M = 0;
        for (int qy = 0; qy < sh; ++qy) {
          const float* irow = &inv[static_cast<size_t>(std::abs(py - qy)) * sw];
          const uint8_t* qrow = &o[static_cast<size_t>(qy) * sw * 3 + k];
          for (int qx = 0; qx < sw; ++qx) {
            const double r = std::clamp((v - qrow[3 * qx]) * s, -m, m), id = irow[std::abs(px - qx)];
            sum += r * id;
            invSum += id;
            M = std::max(M, std::fabs(r));
          }
        }
        // Dividing by the largest response times the summed weights brings the value into -1 to 1.
        // In a channel that is flat throughout, total and sum are both 0, and so is the value.
        const double total = M * invSum;
        const float value = static_cast<float>(total != 0 ? sum / total : sum);
        R[(static_cast<size_t>(py) * sw + px) * 3 + k] = value;
        lo[k] = std::min(lo[k], value);
        hi[k] = std::max(hi[k], value);
      }
    ReportEnhance(progress, static_cast<int>(static_cast<double>(py) / sh * 50));
  }
  std::vector<uint8_t> E(count * 3);
  for (size_t i = 0; i < count * 3; ++i) {
    const int k = static_cast<int>(i % 3);
    // Stretches each channel to the full range: lo = -0.5 and hi = 0.75 give factor 204, so 0
    // becomes 102. A channel without spread becomes 0.
    const double factor = hi[k] == lo[k] ? 255 : 255 / (static_cast<double>(hi[k]) - lo[k]);
    E[i] = ClampRound(factor * (R[i] - lo[k]));
  }
  // Back to full size through the nearest reduced values above and below.
  const double e = static_cast<double>(w) / sw;
  int last = -1;
  for (int y = 0; y < h; ++y) {
    uint8_t* p = bitmap.GetScanline(y);
    const int cy = static_cast<int>(y / e);
    const int r1 = std::max(cy - 1, 0), r2 = std::min(cy + 1, sh - 1);
    for (int x = 0; x < w; ++x, p += 3) {
      const int cx = static_cast<int>(x / e);
      const int c1 = std::max(cx - radius, 0), c2 = std::min(cx + radius, sw - 1);
      for (int k = 0; k < 3; ++k) {
        const int v = p[k];
        // Finds the nearest reduced originals at or above and at or below v, with their enhanced
        // levels. If a side has no match, 255 maps to 255 and 0 to 0.
        int ou = 255, eu = 255, ol = 0, el = 0, du = 256, dl = 256;
        for (int r = r1; r <= r2; ++r)
          for (int c = c1; c <= c2; ++c) {
            const size_t at = (static_cast<size_t>(r) * sw + c) * 3 + k;
            const int ov = o[at];
            if (ov >= v && ov - v < du) du = ov - v, ou = ov, eu = E[at];
            if (ov <= v && v - ov < dl) dl = v - ov, ol = ov, el = E[at];
          }
        // Interpolates between the two: v = 100 between 90 (enhanced 80) and 110 (enhanced 140)
        // gives 60 * 10 / 20 + 80 = 110. On an exact match v - ol is 0 and the divisor is held at
        // 1, so the result is el.
        p[k] = ClampRound(static_cast<double>(eu - el) * (v - ol) / std::max(1, ou - ol) + el);
      }
    }
    const int per = static_cast<int>(50 + 50.0 * y / h);
    // Reports when the percentage changes rather than once per row.
    if (per != last) ReportEnhance(progress, last = per);
  }
}

// ---------------------------------------------------------------- MSR

void IEAutoEnhanceMSR(TIEBitmap& bitmap, int scales, int distribution, float variance, int largestScale,
                      bool luminanceOnly, const TIEProgressRecord& progress) {
  if (bitmap.GetPixelFormat() != ie24RGB || bitmap.IsEmpty() || scales < 1) return;
  const int w = bitmap.GetWidth(), h = bitmap.GetHeight();
  const size_t n = static_cast<size_t>(w) * h;
  const int planes = luminanceOnly ? 1 : 3;
  ReportEnhance(progress, 0);
  std::vector<std::vector<float>> input(planes, std::vector<float>(n)), output(planes, std::vector<float>(n, 0.0f));
  for (int y = 0; y < h; ++y) {
    const uint8_t* p = bitmap.GetScanline(y);
    for (int x = 0; x < w; ++x, p += 3) {
      const size_t i = static_cast<size_t>(y) * w + x;
      if (luminanceOnly) {
        int32_t Y, Cb, Cr;
        IERGBToYCbCr(Packed(p), Y, Cb, Cr);
        // The added 1 keeps the logarithm's argument positive at level 0.
        input[0][i] = static_cast<float>(Y + 1);
      } else {
        for (int c = 0; c < 3; ++c) input[c][i] = static_cast<float>(p[c] + 1);
      }
    }
  }
  ReportEnhance(progress, 10);
  const double S = largestScale;
  // Has room for two entries even with one scale, because both are set unconditionally. One scale
  // uses S / 2, two use S / 2 and S, and more overwrite them: S = 200 with four linear scales
  // gives 2, 52, 102 and 152.
  std::vector<double> sigma(static_cast<size_t>(std::max(scales, 2)));
  sigma[0] = S / 2;
  sigma[1] = S;
  if (scales > 2)
    for (int i = 0; i < scales; ++i) {
      if (distribution == 0) sigma[i] = std::pow(S - 2, static_cast<double>(i) / scales) + 2;
      else if (distribution == 1) sigma[i] = S - std::pow(S - 2, static_cast<double>(i) / scales);
      else sigma[i] = S / scales * i + 2;  // 2, and any other distribution
    }
  // Filtered values may reach 0 or less, so the smallest normal double replaces them and the
  // logarithm stays finite.
  auto safeLog = [](double v) { return std::log(v > 0 ? v : DBL_MIN); };
  std::vector<float> blur(n);
  for (int i = 0; i < scales; ++i) {
    ReportEnhance(progress, static_cast<int>(static_cast<double>(i) / scales * 50 + 20));
    for (int c = 0; c < planes; ++c) {
      // Copied afresh for each scale, as the filter overwrites its plane.
      blur = input[c];
      Separable(blur, w, h, [&](float* line, int len) { IEYoungGaussianLine(line, len, sigma[i]); });
      // Adds this scale's share of the mean log ratio: input 100 over blur 50 contributes ln 2 /
      // scales, and a flat area contributes about 0.
      for (size_t j = 0; j < n; ++j)
        output[c][j] += static_cast<float>((safeLog(input[c][j]) - safeLog(blur[j])) / scales);
    }
  }
  ReportEnhance(progress, 80);
  for (size_t j = 0; j < n; ++j) {
    if (luminanceOnly) {
      // The two logarithms differ by ln 128, about 4.85, so for Y alone the factor is the same at
      // each pixel.
      output[0][j] *= static_cast<float>(safeLog(128.0 * input[0][j]) - safeLog(input[0][j]));
    } else {
      // Weighs each channel by its share of the pixel's sum: three equal channels get ln(128 / 3),
      // about 3.75, and a dominant channel gets more.
      const double t = safeLog(static_cast<double>(input[0][j]) + input[1][j] + input[2][j]);
      for (int c = 0; c < 3; ++c) output[c][j] *= static_cast<float>(safeLog(128.0 * input[c][j]) - t);
    }
  }
  float sum = 0, squares = 0;
  for (int c = 0; c < planes; ++c)
    for (float v : output[c]) sum += v, squares += v * v;
  const float total = static_cast<float>(n * planes), mu = sum / total;
  // Float rounding can push the variance slightly below zero, which the square root must not see.
  const float sd = std::sqrt(std::max(0.0f, squares / total - mu * mu));
  // Maps mean minus to mean plus variance deviations onto 0 to 255, with one range for all planes:
  // mu = 1, sd = 0.5 and variance 2 give low 0 and range 2, so 1 becomes 127.
  const float low = mu - variance * sd;
  float range = (mu + variance * sd) - low;
  if (range == 0) range = 1;
  ReportEnhance(progress, 90);
  for (int y = 0; y < h; ++y) {
    uint8_t* p = bitmap.GetScanline(y);
    for (int x = 0; x < w; ++x, p += 3) {
      const size_t i = static_cast<size_t>(y) * w + x;
      if (luminanceOnly) {
        int32_t Y, Cb, Cr;
        // Just Y was stored, so Cb and Cr are recomputed from the pixel, which is still unchanged
        // at this point.
        IERGBToYCbCr(Packed(p), Y, Cb, Cr);
        const TRGB rgb = IEYCbCrToRGB(ClampTrunc((output[0][i] - low) * 255 / range), Cb, Cr);
        p[0] = rgb.b, p[1] = rgb.g, p[2] = rgb.r;
      } else {
        for (int c = 0; c < 3; ++c) p[c] = ClampTrunc((output[c][i] - low) * 255 / range);
      }
    }
  }
  ReportEnhance(progress, 100);
}

// ---------------------------------------------------------------- adaptation

namespace {

// Y x (L + 1) / (Y + L) with L the blurred Y plus its half mean.
void Adapt(std::vector<float>& Y, int w, int h, double sigma) {
  double sum = 0;
  for (float v : Y) sum += v;
  // The divisor needs sides of at least 2; the caller enlarges its copy by 8 beforehand.
  const double hm = 0.5 * sum / (static_cast<double>(w - 1) * (h - 1));
  std::vector<float> L = Y;
  Separable(L, w, h, [&](float* line, int n) { IEVanVlietGaussianLine(line, n, sigma); });
  for (size_t i = 0; i < Y.size(); ++i) {
    const double l = L[i] + hm, y = Y[i];
    // Darker surroundings lift a pixel more: y = 0.2 becomes 0.52 with l = 0.3 but 0.33 with l =
    // 1, while y = 1 stays 1.
    Y[i] = y + l > 0 ? static_cast<float>(y * (l + 1) / (y + l)) : 0.0f;
  }
}

}  // namespace

// Adapts the luminance of an enlarged copy at sigma 3 and then 1.5, applies the gain to the
// channels, and writes to the caller's bitmap in the last line, so a failed first resize leaves it
// untouched.
void IEAutoEnhanceAdapt(TIEBitmap& bitmap, int saturation, double exponent, const TIEProgressRecord& progress) {
  if (bitmap.GetPixelFormat() != ie24RGB || bitmap.IsEmpty()) return;
  const int w0 = bitmap.GetWidth(), h0 = bitmap.GetHeight();
  TIEBitmap work;
  work.Assign(&bitmap);
  work.RemoveAlphaChannel(false, 0);
  if (!work.Resize(w0 + 8, h0 + 8, 0.5, 255, 2, 0)) return;
  const int w = work.GetWidth(), h = work.GetHeight();
  const size_t n = static_cast<size_t>(w) * h;
  std::vector<float> Y(n);
  for (int y = 0; y < h; ++y) {
    const uint8_t* p = work.GetScanline(y);
    for (int x = 0; x < w; ++x, p += 3) {
      int32_t l, cb, cr;
      IERGBToYCbCr(Packed(p), l, cb, cr);
      Y[static_cast<size_t>(y) * w + x] = l / 255.0f;
    }
  }
  ReportEnhance(progress, 9);
  // The unadapted Y is kept because the gain below is measured against it.
  std::vector<float> Y2 = Y;
  Adapt(Y2, w, h, 3.0);
  ReportEnhance(progress, 36);
  Adapt(Y2, w, h, 1.5);
  ReportEnhance(progress, 72);
  uint8_t G[256], C[256];
  for (int i = 0; i < 256; ++i) {
    G[i] = ClampRound(255 * std::pow(i / 255.0, 1 / 2.2));
    C[i] = ClampRound(255 * std::pow(i / 255.0, 1 / exponent));
  }
  // G divides in the gain below, so entry 0 must not be 0.
  G[0] = 1;
  const double f = saturation / 100.0;
  for (int y = 0; y < h; ++y) {
    uint8_t* p = work.GetScanline(y);
    for (int x = 0; x < w; ++x, p += 3) {
      const size_t i = static_cast<size_t>(y) * w + x;
      const int yi = std::clamp(static_cast<int>(Y[i] * 255), 0, 255);
      // Adapted luminance over the gamma-coded original. The channels are gamma-coded too, so a
      // gray pixel comes out near Y2 * 255 before the curve C.
      const double ratio = Y2[i] * 255.0 / G[yi];
      int c[3];
      for (int k = 0; k < 3; ++k) c[k] = C[ClampTrunc(G[p[k]] * ratio)];
      const int b = c[0], g = c[1], r = c[2];
      const double l = 0.3 * r + 0.59 * g + 0.11 * b;
      // Moves each channel away from or towards the gray value l: f = 1 returns r, g and b as they
      // are, f = 0 gives gray, and more than 1 strengthens the colour.
      p[2] = ClampRound(l + f * (0.7 * r - 0.59 * g - 0.11 * b));
      p[1] = ClampRound(l + f * (-0.3 * r + 0.41 * g - 0.11 * b));
      p[0] = ClampRound(l + f * (-0.3 * r - 0.59 * g + 0.89 * b));
    }
    ReportEnhance(progress, 90 + static_cast<int>(9.0 * y / h));
  }
  work.Resize(w0, h0, 0.5, 255, 2, 0);
  for (int y = 0; y < h0; ++y) std::copy_n(work.GetScanline(y), static_cast<size_t>(w0) * 3, bitmap.GetScanline(y));
}
