// Gaussian blur against scipy, its degenerate radii, worker independence,
// the rectangle variant, and the soft and inner shadows with pinned pixels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/proc/ieblur.h"
#include "ieimage/proc/ieimageproc.h"
#include "ieimage/proc/ieresample.h"
#include "proc_numpy.h"
#include "proc_testing.h"

namespace proc_blur_test {

namespace {

std::vector<uint8_t> Bytes(TIEBitmap& b) {
  std::vector<uint8_t> v;
  const int n = b.GetPixelFormat() == ie24RGB ? 3 : 1;
  for (int y = 0; y < b.GetHeight(); ++y) {
    const uint8_t* row = b.GetScanline(y);
    v.insert(v.end(), row, row + int64_t{n} * b.GetWidth());
  }
  return v;
}

// A smooth random picture (blurred noise keeps rounding differences small).
void Smooth(TIEBitmap& b, uint32_t seed) {
  FillPattern(b, seed);
  for (int y = 0; y < b.GetHeight(); ++y) {
    uint8_t* row = b.GetScanline(y);
    for (int64_t i = 0; i < b.GetRowLen(); ++i) row[i] = static_cast<uint8_t>(row[i] / 2 + 60);
  }
}

}  // namespace

TEST(GaussianBlur, KernelTrimsToItsSupport) {
  TIEGaussianKernel k;
  IEGaussianKernel(k, 0.1);
  EXPECT_EQ(k.R, 1);
  EXPECT_EQ(k.Weights[99], 0);
  EXPECT_EQ(k.Weights[100], 65536);
  IEGaussianKernel(k, 5);
  EXPECT_EQ(k.R, 21);
  int64_t sum = 0;
  for (int32_t w : k.Weights) sum += w;
  EXPECT_NEAR(sum, 65536, 20);
}

TEST(GaussianBlur, TinyAndNonPositiveRadiiLeaveTheImage) {
  for (double radius : {0.1, 0.0, -3.0}) {
    TIEBitmap b(9, 7, ie24RGB), before(9, 7, ie24RGB);
    FillPattern(b, 3);
    before.Assign(&b);
    IEGaussianBlur(b, nullptr, {}, radius);
    EXPECT_TRUE(IESameBitmaps(b, before)) << radius;
  }
  // Other formats are left alone; 1 x 1 and a huge radius stay valid.
  TIEBitmap w(5, 5, ie32RGB), before(5, 5, ie32RGB);
  FillPattern(w, 4);
  before.Assign(&w);
  IEGaussianBlur(w, nullptr, {}, 3);
  EXPECT_TRUE(IESameBitmaps(w, before));
  TIEBitmap one(1, 1, ie24RGB);
  one.SetPixel_ie24RGB(0, 0, IECreateRGB(10, 200, 255));
  IEGaussianBlur(one, nullptr, {}, 1e9);
  EXPECT_EQ(one.GetPixel_ie24RGB(0, 0), IECreateRGB(10, 200, 255));
  TIEBitmap white(30, 3, ie8g);
  white.Fill(255);
  IEGaussianBlur(white, nullptr, {}, 2.5);
  for (int x = 0; x < 30; ++x) EXPECT_EQ(white.GetPixel_ie8(x, 1), 255);  // never wraps to 0
}

TEST(GaussianBlur, MatchesScipyWithinOneLevel) {
  if (NumpyPython().empty()) GTEST_SKIP() << "numpy/scipy missing";
  struct Case {
    TIEPixelFormat format;
    int w, h;
    double radius;
  } cases[] = {{ie8g, 41, 23, 1.5}, {ie24RGB, 37, 29, 3.0}, {ie8g, 12, 50, 5.0}, {ie24RGB, 8, 5, 7.0}};
  // One script for every case: case k reads its bytes from raw at its offset.
  std::vector<uint8_t> in;
  std::string script = "parts = []\n";
  std::vector<std::unique_ptr<TIEBitmap>> bitmaps;
  for (const Case& c : cases) {
    bitmaps.push_back(std::make_unique<TIEBitmap>(c.w, c.h, c.format));
    Smooth(*bitmaps.back(), static_cast<uint32_t>(c.w));
    const std::vector<uint8_t> bytes = Bytes(*bitmaps.back());
    const std::string shape = "(" + std::to_string(c.h) + "," + std::to_string(c.w) + (c.format == ie24RGB ? ",3)" : ")");
    const std::string r = std::to_string(c.radius);
    script += "a = raw[" + std::to_string(in.size()) + ":" + std::to_string(in.size() + bytes.size()) + "].reshape" +
              shape + ".astype(float)\nfor ax in (0, 1):\n    a = nd.gaussian_filter1d(a, " + r +
              ", axis=ax, mode='nearest', truncate=100/" + r + ")\nparts.append(a.ravel())\n";
    in.insert(in.end(), bytes.begin(), bytes.end());
  }
  std::vector<double> ref;
  ASSERT_TRUE(RunNumpy(script + "res = np.concatenate(parts)", in, ref));
  ASSERT_EQ(ref.size(), in.size());
  size_t at = 0;
  for (size_t k = 0; k < bitmaps.size(); ++k) {
    SCOPED_TRACE(cases[k].radius);
    IEGaussianBlur(*bitmaps[k], nullptr, {}, cases[k].radius);
    const std::vector<uint8_t> out = Bytes(*bitmaps[k]);
    for (size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(out[i], ref[at + i], 1.0) << i;
    at += out.size();
  }
}

TEST(GaussianBlur, WorkersGiveTheSameBytesAndProgressEnds) {
  // Bands shorter than the kernel and bands many times its length, on two to
  // eight workers.
  struct TCase {
    int W, H;
    double Radius;
    int Workers;
  };
  for (const TCase c : {TCase{67, 45, 2.2, 8}, TCase{31, 400, 1.0, 2}, TCase{50, 333, 2.2, 3}, TCase{20, 90, 0.7, 5}}) {
    SCOPED_TRACE(testing::Message() << c.W << " x " << c.H << " radius " << c.Radius << ", " << c.Workers << " workers");
    TIEBitmap a(c.W, c.H, ie24RGB), b(c.W, c.H, ie24RGB);
    FillPattern(a, 11);
    b.Assign(&a);
    IESetResampleWorkers(1);
    IEGaussianBlur(a, nullptr, {}, c.Radius);
    IESetResampleWorkers(c.Workers);
    std::vector<int> reports;
    IEGaussianBlur(b, nullptr, [&](TObject*, int p) { reports.push_back(p); }, c.Radius);
    IESetResampleWorkers(0);
    EXPECT_TRUE(IESameBitmaps(a, b));
    ASSERT_FALSE(reports.empty());
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    EXPECT_EQ(reports.back(), 100);
  }
}

TEST(GaussianBlur, RectangleVariantBlursOnlyItsRectangle) {
  TIEBitmap b(10, 10, ie8g);
  b.Fill(0);
  b.SetPixel_ie8(5, 5, 255);
  b.SetPixel_ie8(0, 0, 255);
  IEGaussianBlurRect8(b, 3, 3, 1.0, 7, 7);
  EXPECT_EQ(b.GetPixel_ie8(0, 0), 255);  // outside
  EXPECT_LT(b.GetPixel_ie8(5, 5), 255);
  EXPECT_GT(b.GetPixel_ie8(4, 5), 0);
  EXPECT_EQ(b.GetPixel_ie8(2, 5), 0);  // outside the rectangle, next to it
  // The same as a whole-bitmap blur of the cut-out rectangle.
  TIEBitmap whole(10, 10, ie8g), part(4, 3, ie8g);
  FillPattern(whole, 5);
  whole.CopyRectTo(part, 2, 4, 0, 0, 4, 3);
  IEGaussianBlurRect8(whole, 2, 4, 1.3, 6, 5);
  IEGaussianBlur(part, nullptr, {}, 1.3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) ASSERT_EQ(whole.GetPixel_ie8(2 + x, 4 + y), part.GetPixel_ie8(x, y));
}

TEST(Shadows, SoftShadowFullyOpaqueAndAdaptedSize) {
  // Without adapt size a fully opaque image shows no shadow.
  TProcOn p(6, 4, ie24RGB);
  FillPattern(p.Bitmap, 9);
  TIEBitmap before(6, 4, ie24RGB);
  before.Assign(&p.Bitmap);
  p.Proc.AddSoftShadow(2.0, 1, 1, false, IERGB2TColor(255, 0, 0), 100);
  EXPECT_EQ(p.Proc.GetUndoCaption(0), "AddSoftShadow");
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) {
      ASSERT_EQ(p.Bitmap.GetPixel_ie24RGB(x, y), before.GetPixel_ie24RGB(x, y));
      ASSERT_EQ(p.Bitmap.GetAlpha(x, y), 255);
    }
  // With adapt size the canvas grows by g = 2 x 4 + Trunc(5 x 5) = 33 and the
  // margin takes the shadow's colour with the blurred alpha.
  TProcOn q(20, 10, ie24RGB);
  q.Bitmap.Fill(IERGB2TColor(10, 20, 30));
  q.Proc.AddSoftShadow(5.0, 4, 4, true, IERGB2TColor(0, 0, 255), 100);
  ASSERT_EQ(q.Bitmap.GetWidth(), 53);
  ASSERT_EQ(q.Bitmap.GetHeight(), 43);
  const int ox = 16, oy = 16;  // the image's place
  EXPECT_EQ(q.Bitmap.GetPixel_ie24RGB(ox + 5, oy + 5), IECreateRGB(10, 20, 30));
  EXPECT_EQ(q.Bitmap.GetAlpha(ox + 5, oy + 5), 255);
  EXPECT_EQ(q.Bitmap.GetPixel_ie24RGB(ox + 22, oy + 12), IECreateRGB(0, 0, 255));  // below right: shadow
  EXPECT_GT(q.Bitmap.GetAlpha(ox + 22, oy + 12), 0);
  EXPECT_EQ(q.Bitmap.GetAlpha(0, 0), 0);  // far corner: nothing
  // Intensity 0 divides the pure shadow's alpha by 3.
  TProcOn r(20, 10, ie24RGB);
  r.Proc.AddSoftShadow(5.0, 4, 4, true, 0, 0);
  EXPECT_EQ(r.Bitmap.GetAlpha(ox + 22, oy + 12), q.Bitmap.GetAlpha(ox + 22, oy + 12) / 3);
}

TEST(Shadows, SoftShadowPinnedSemiTransparentPixelAndOtherFormats) {
  // One pixel of alpha 128 under a shadow alpha s: u = s/255, v = Trunc(c u + p (1-u)),
  // pixel Trunc(b p + (1-b) v), alpha Trunc((b + u (1-b)) 255), b = 128/255.
  TIEBitmap b(3, 1, ie24RGB);
  b.Fill(IERGB2TColor(200, 100, 0));
  TIEBitmap* alpha = b.GetAlphaChannel();
  alpha->SetPixel_ie8(0, 0, 255);
  alpha->SetPixel_ie8(1, 0, 128);
  alpha->SetPixel_ie8(2, 0, 0);
  IESoftShadow(b, 1, 0, nullptr, {}, 0x0000FF /* blue */, false, 100, 0);
  // Radius 0: no blur, the alpha shifted one to the right: s = (0, 255, 128).
  const double u = 1.0, bb = 128 / 255.0;
  const TRGB p1 = b.GetPixel_ie24RGB(1, 0);
  const int vB = static_cast<int>(255 * u + 0 * (1 - u)), vR = static_cast<int>(0 * u + 200 * (1 - u));
  EXPECT_EQ(p1.b, static_cast<int>(bb * 0 + (1 - bb) * vB));
  EXPECT_EQ(p1.r, static_cast<int>(bb * 200 + (1 - bb) * vR));
  EXPECT_EQ(b.GetAlpha(1, 0), static_cast<int>((bb + u * (1 - bb)) * 255));
  EXPECT_EQ(b.GetPixel_ie24RGB(2, 0), IECreateRGB(0, 0, 255));  // pure shadow
  EXPECT_EQ(b.GetAlpha(2, 0), 128);
  EXPECT_EQ(b.GetAlpha(0, 0), 255);

  // A gray image is composed as 24-bit: its own pixels keep their alpha.
  TProcOn g(8, 8, ie8g);
  g.Bitmap.Fill(90);
  g.Proc.AddSoftShadow(1.0, 2, 2, true, 0, 100);
  ASSERT_EQ(g.Bitmap.GetPixelFormat(), ie24RGB);
  const int off = (g.Bitmap.GetWidth() - 8) / 2;
  EXPECT_EQ(g.Bitmap.GetAlpha(off + 3, off + 3), 255);
  EXPECT_EQ(g.Bitmap.GetPixel_ie24RGB(off + 3, off + 3), IECreateRGB(90, 90, 90));
  // ie1g: the shadow clears bits.
  TIEBitmap bw(4, 4, ie1g);
  bw.Fill(1);
  IESoftShadow(bw, 1, 1, nullptr, {}, 0, true, 100, 0.5);
  EXPECT_FALSE(bw.GetPixel_ie1g(bw.GetWidth() - 2, bw.GetHeight() - 2));
}

TEST(Shadows, InnerShadowDarkensTheEdgesOnly) {
  TProcOn p(40, 30, ie24RGB);
  p.Bitmap.Fill(IERGB2TColor(200, 200, 200));
  p.Proc.AddInnerShadow(3.0, 2, 2, IERGB2TColor(0, 0, 0));
  EXPECT_EQ(p.Proc.GetUndoCaption(0), "AddInnerShadow");
  EXPECT_EQ(p.Bitmap.GetPixel_ie24RGB(20, 15), IECreateRGB(200, 200, 200));  // inside: unchanged
  EXPECT_LT(p.Bitmap.GetPixel_ie24RGB(39, 15).r, 200);                      // at an edge: darker
  // Shifted down and right by the offsets: the top edge is darker than the bottom.
  EXPECT_LT(p.Bitmap.GetPixel_ie24RGB(20, 0).r, p.Bitmap.GetPixel_ie24RGB(20, 29).r);
  // The step's formula on one pixel rounds toward minus infinity:
  // 200 + (-200 x 155 x 1024) shr 18 = 200 - 122.
  const int c = 200, C = 100;
  EXPECT_EQ(c + (((0 - c) * (255 - C) * 1024) >> 18), 78);
  // Another format changes only the alpha's all-opaque mark.
  TProcOn g(5, 5, ie8g);
  g.Bitmap.Fill(7);
  g.Proc.AddInnerShadow(3.0, 2, 2, 0);
  EXPECT_EQ(g.Bitmap.GetPixel_ie8(0, 0), 7);
}

TEST(Shadows, SoftShadowRectReturnsItsMargin) {
  TIEBitmap b(40, 40, ie24RGB);
  b.Fill(IERGB2TColor(255, 255, 255));
  TIEBitmap* alpha = b.GetAlphaChannel();
  alpha->Fill(0);
  alpha->FillRect(10, 10, 19, 19, 255);
  EXPECT_EQ(IESoftShadowRect(b, 3, 3, 2.0, 100, 0, 10, 10, 19, 19), 16);
  EXPECT_GT(b.GetAlpha(21, 21), 0);
  EXPECT_EQ(b.GetPixel_ie24RGB(21, 21), IECreateRGB(0, 0, 0));
  EXPECT_EQ(b.GetAlpha(15, 15), 255);
  EXPECT_EQ(IESoftShadowRect(b, 0, 0, 0, 100, 0, 10, 10, 19, 19), 10);  // radius 0 counts as 2
}

// The blur's bytes are exactly those of the integer sums column by column,
// rows first (each pass (32768 + sum of weight x sample) shr 16, the edges
// repeated), for radii whose kernels take the wide integer path (a centre
// weight above 32767) and the paired one, odd and even half-widths, widths
// that are not a multiple of the vector lengths, and any number of workers:
// bands of rows shorter than the kernel, a single row or column, more
// workers than rows.
TEST(GaussianBlur, BytesAreTheIntegerSumsOfBothPasses) {
  struct TCase {
    int w, h, workers;
  };
  const TCase cases[] = {{53, 31, 0}, {53, 31, 1}, {75, 70, 3}, {75, 70, 8}, {40, 1, 8}, {1, 40, 8}, {70, 5, 8}};
  for (const TCase& size : cases)
    for (double radius : {0.5, 1.3, 2.0, 5.0, 12.0})
      for (TIEPixelFormat format : {ie24RGB, ie8g}) {
        const int w = size.w, h = size.h, c = format == ie24RGB ? 3 : 1;
        TIEBitmap b(w, h, format);
        std::mt19937 rng(static_cast<unsigned>(radius * 10) + c);
        for (int y = 0; y < h; ++y)
          for (int i = 0; i < w * c; ++i) b.GetScanline(y)[i] = static_cast<uint8_t>(rng());
        TIEGaussianKernel k;
        IEGaussianKernel(k, radius);
        auto pass = [&](const std::vector<int>& in, int n, int stride, int count, int step) {
          std::vector<int> out(in.size());
          for (int line = 0; line < count; ++line)
            for (int s = 0; s < n; ++s) {
              int64_t acc = 32768;
              for (int t = -k.R; t <= k.R; ++t)
                acc += int64_t{k.Weights[100 + t]} * in[line * stride + std::clamp(s + t, 0, n - 1) * step];
              out[line * stride + s * step] = static_cast<int>(std::min<int64_t>(acc >> 16, 255));
            }
          return out;
        };
        std::vector<int> samples;
        for (int y = 0; y < h; ++y)
          for (int i = 0; i < w * c; ++i) samples.push_back(b.GetScanline(y)[i]);
        std::vector<int> rows(samples.size());
        for (int ch = 0; ch < c; ++ch) {  // each channel of each row, then each column
          std::vector<int> plane(samples.size() / c);
          for (size_t i = 0; i < plane.size(); ++i) plane[i] = samples[i * c + ch];
          plane = pass(pass(plane, w, w, h, 1), h, 1, w, w);
          for (size_t i = 0; i < plane.size(); ++i) rows[i * c + ch] = plane[i];
        }
        IESetResampleWorkers(size.workers);
        IEGaussianBlur(b, nullptr, {}, radius);
        IESetResampleWorkers(0);
        for (int y = 0; y < h; ++y)
          for (int i = 0; i < w * c; ++i)
            ASSERT_EQ(b.GetScanline(y)[i], rows[static_cast<size_t>(y * w * c + i)])
                << "radius " << radius << ", " << c << " bytes, " << w << " x " << h << " on " << size.workers
                << " workers, at " << i << "," << y;
      }
}

}  // namespace proc_blur_test
