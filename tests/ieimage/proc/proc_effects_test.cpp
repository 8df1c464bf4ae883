// Fill, dot grid and gamma; isolated pixels and kFill; edge detection; lens,
// wave, bump map, threshold and levels; sharpening and histogram contrast;
// and every effect method on degenerate images.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/proc/iedistort.h"
#include "ieimage/proc/ieedge.h"
#include "ieimage/proc/iefft.h"
#include "ieimage/proc/iefill.h"
#include "ieimage/proc/ieimageproc.h"
#include "ieimage/proc/ienoise.h"
#include "ieimage/proc/iesharp.h"
#include "proc_numpy.h"
#include "proc_testing.h"

namespace proc_effects_test {

namespace {
TRGB Gray(uint8_t v) { return IECreateRGB(v, v, v); }

// ie1g from rows of '#' (black) and '.' (white).
void FromText(TIEBitmap& b, const std::vector<std::string>& rows) {
  b.Allocate(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()), ie1g);
  for (int y = 0; y < b.GetHeight(); ++y)
    for (int x = 0; x < b.GetWidth(); ++x) b.SetPixel_ie1g(x, y, rows[y][x] != '#');
}
std::vector<std::string> ToText(TIEBitmap& b) {
  std::vector<std::string> rows;
  for (int y = 0; y < b.GetHeight(); ++y) {
    std::string r;
    for (int x = 0; x < b.GetWidth(); ++x) r += b.GetPixel_ie1g(x, y) ? '.' : '#';
    rows.push_back(r);
  }
  return rows;
}
}  // namespace

TEST(FillAndGamma, FillEachFormatPaintMarkAndGammaTables) {
  TProcOn p(12, 3, ie1g);
  p.Proc.Fill(IECreateRGB(255, 0, 0));
  EXPECT_TRUE(p.Bitmap.GetPixel_ie1g(11, 2));
  EXPECT_EQ(p.Proc.GetUndoCaption(0), "Fill");
  p.Proc.Fill(IECreateRGB(0, 0, 255));
  EXPECT_FALSE(p.Bitmap.GetPixel_ie1g(5, 1));
  TIEBitmap g(3, 3, ie8g);
  IEFillColor(g, 0, 0, 0xFF0000, 3, 3);  // red, blue lowest
  EXPECT_EQ(g.GetPixel_ie8(1, 1), 53);
  TIEBitmap c(4, 2, ie24RGB);
  c.Fill(0);
  IEFillColor(c, 1, 0, 0x102030, 3, 1);
  EXPECT_EQ(c.GetPixel_ie24RGB(1, 0), IECreateRGB(0x10, 0x20, 0x30));
  EXPECT_EQ(c.GetPixel_ie24RGB(3, 0), IECreateRGB(0, 0, 0));
  EXPECT_EQ(c.GetPixel_ie24RGB(1, 1), IECreateRGB(0, 0, 0));
  TIEBitmap w(2, 2, ie16g);
  IEFillColor(w, 0, 0, 0xFFFFFF, 2, 2);
  EXPECT_EQ(w.GetPixel_ie16g(1, 1), 65535);

  TProcOn m(10, 9, ie24RGB);
  m.Proc.PaintMark(3, IECreateRGB(9, 9, 9));
  EXPECT_EQ(m.Proc.GetUndoCaption(0), "PaintMark");
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 10; ++x)
      ASSERT_EQ(m.Bitmap.GetPixel_ie24RGB(x, y) == Gray(9), x % 4 == 0 && y % 4 == 0) << x << "," << y;

  uint8_t t[256];
  IEGammaTable8(2, t);
  EXPECT_EQ(t[64], 128);
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(t[255], 255);
  IEGammaTable8(1, t);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(t[i], i);
  std::vector<uint16_t> t16(65536);
  IEGammaTable16(2, t16.data());
  EXPECT_EQ(t16[16384], static_cast<uint16_t>(std::nearbyint(std::sqrt(16384 / 65535.0) * 65535)));

  TProcOn q(2, 2, ie24RGB);
  q.Bitmap.SetPixel_ie24RGB(0, 0, IECreateRGB(64, 64, 64));
  q.Proc.GammaCorrect(2, ieGammaRed);
  EXPECT_EQ(q.Bitmap.GetPixel_ie24RGB(0, 0), IECreateRGB(128, 64, 64));
  EXPECT_EQ(q.Proc.GetUndoCaption(0), "GammaCorrect");
  q.Proc.GammaCorrect(2, 0);  // no channel: unchanged, still undo
  EXPECT_EQ(q.Proc.UndoCount(), 1);
  TIEBitmap d(1, 1, ieRGB48);
  d.SetPixel_ieRGB48(0, 0, TRGB48{16384, 16384, 16384});
  IEGammaCorrect48(d, ieGammaBlue, {}, 2);
  EXPECT_EQ(d.GetPixel_ieRGB48(0, 0).r, 16384);
  EXPECT_EQ(d.GetPixel_ieRGB48(0, 0).b, t16[16384]);
}

TEST(Noise, IsolatedPixelsAndKFill) {
  TIEBitmap b;
  FromText(b, {".....", ".#...", "...##", ".....", "#...."});
  IERemoveIsolatedPixels(b, 0, 0, 1, 0, 5, 5);
  EXPECT_EQ(ToText(b), (std::vector<std::string>{".....", ".....", "...##", ".....", "....."}));
  FromText(b, {"#####", "#.#.#", "###.#", "#####"});
  IERemoveIsolatedPixels(b, 0, 0, 2, 1, 5, 4);
  EXPECT_EQ(ToText(b), (std::vector<std::string>{"#####", "#####", "#####", "#####"}));

  // kFill, two passes: a white speck in black is cleared, a black speck in
  // white is filled, a one-pixel black line stays, the frame never changes.
  FromText(b, {"#########", "#########", "####.####", "#########", "#########"});
  IEKFill(b, true, true, false, 3, 2);
  EXPECT_TRUE(b.GetPixel_ie1g(4, 2) == false);
  FromText(b, {".........", ".........", "....#....", ".........", "........."});
  IEKFill(b, true, true, false, 3, 2);
  EXPECT_TRUE(b.GetPixel_ie1g(4, 2));
  IEKFill(b, true, true, false, 3, 1);  // one pass only clears
  FromText(b, {".........", ".........", "..#####..", ".........", "........."});
  IEKFill(b, true, true, false, 3, 2);
  EXPECT_FALSE(b.GetPixel_ie1g(4, 2));
  FromText(b, {"#.......", "........", "........", "........"});
  IEKFill(b, true, true, false, 3, 5);
  EXPECT_FALSE(b.GetPixel_ie1g(0, 0));
  EXPECT_TRUE(b.GetPixel_ie1g(1, 1));
  // With invert the roles swap: a black speck in white is removed by clearing.
  FromText(b, {".........", ".........", "....#....", ".........", "........."});
  IEKFill(b, true, true, true, 3, 1);
  EXPECT_TRUE(b.GetPixel_ie1g(4, 2));

  TProcOn p(6, 6, ie1g);
  p.Bitmap.Fill(1);
  p.Bitmap.SetPixel_ie1g(2, 2, false);
  p.Proc.RemoveIsolatedPixels(0, 0);  // n = 0: nothing, no undo
  EXPECT_EQ(p.Proc.UndoCount(), 0);
  p.Proc.RemoveIsolatedPixels(0, 1);
  EXPECT_TRUE(p.Bitmap.GetPixel_ie1g(2, 2));
  EXPECT_EQ(p.Proc.GetUndoCaption(0), "RemoveIsolatedPixels");
  p.Proc.RemoveNoise(2, 0);
  EXPECT_EQ(p.Proc.GetUndoCaption(0), "RemoveNoise");
}

TEST(EdgeDetection, UniformStepAndLongEdges) {
  TIEBitmap flat(30, 20, ie24RGB), out;
  flat.Fill(IERGB2TColor(90, 90, 90));
  std::vector<int> reports;
  TIEProgressRecord progress;
  progress.Callback = [&](TObject*, int p) { reports.push_back(p); };
  IEEdgeDetect(flat, out, 7, progress, true, 0, 0.9, 0.99);
  EXPECT_EQ(reports, (std::vector<int>{16, 33, 50, 66, 83, 100}));
  ASSERT_EQ(out.GetPixelFormat(), ie1g);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) ASSERT_TRUE(out.GetPixel_ie1g(x, y));

  // A vertical step: black pixels only next to the step (and its periodic twin
  // at the wrap-around), first column and last row white.
  TIEBitmap step(40, 30, ie24RGB);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) step.SetPixel_ie24RGB(x, y, x < 20 ? Gray(40) : Gray(200));
  IEEdgeDetect(step, step, 7, {}, true, 0, 0.9, 0.99);
  int black = 0;
  for (int y = 0; y < 29; ++y)
    for (int x = 0; x < 40; ++x)
      if (!step.GetPixel_ie1g(x, y)) {
        ++black;
        ASSERT_TRUE(std::abs(x - 20) <= 1 || x <= 1 || x >= 38) << x << "," << y;
      }
  EXPECT_GT(black, 20);
  for (int x = 0; x < 40; ++x) EXPECT_TRUE(step.GetPixel_ie1g(x, 29));
  for (int y = 0; y < 30; ++y) EXPECT_TRUE(step.GetPixel_ie1g(0, y));

  // A long spiral edge is traced without deep recursion; tiny images wrap.
  TIEBitmap spiral(600, 600, ie24RGB);
  spiral.Fill(0);
  for (double t = 0; t < 80 * M_PI; t += 0.001) {
    const int x = 300 + static_cast<int>(t * 1.15 * std::cos(t)), y = 300 + static_cast<int>(t * 1.15 * std::sin(t));
    if (x >= 0 && y >= 0 && x < 600 && y < 600) spiral.SetPixel_ie24RGB(x, y, Gray(255));
  }
  IEEdgeDetect(spiral, spiral, 7, {}, true, 2, 0.9, 0.99);
  EXPECT_EQ(spiral.GetWidth(), 600);
  for (int size : {1, 2, 3}) {
    TIEBitmap tiny(size, size, ie24RGB);
    FillPattern(tiny, 3);
    IEEdgeDetect(tiny, tiny, 1000, {}, false, 1, 0.5, 0.5);
    EXPECT_EQ(tiny.GetWidth(), size);
  }
  TProcOn p(8, 8, ie8g);
  p.Proc.EdgeDetect();
  EXPECT_EQ(p.Proc.GetUndoCaption(0), "EdgeDetect");
  EXPECT_EQ(p.Bitmap.GetPixelFormat(), ie1g);
}

// The black pixels of an edge map and their count.
struct TEdgePixels {
  std::vector<bool> Black;
  int Count = 0;
  bool Within(const TEdgePixels& other) const {
    for (size_t i = 0; i < Black.size(); ++i)
      if (Black[i] && !other.Black[i]) return false;
    return true;
  }
};

TEdgePixels Edges(TIEBitmap& picture, bool hysteresis, int thinning, double ratio) {
  TIEBitmap source, out;
  source.Assign(&picture);
  IEEdgeDetect(source, out, 7, {}, hysteresis, thinning, 0.9, ratio);
  TEdgePixels e;
  for (int y = 0; y < out.GetHeight(); ++y)
    for (int x = 0; x < out.GetWidth(); ++x) {
      e.Black.push_back(!out.GetPixel_ie1g(x, y));
      e.Count += !out.GetPixel_ie1g(x, y);
    }
  return e;
}

// Thinning keeps every n-th pixel of each traced chain (with its ends) and
// nothing off the chains; 0 and 1 keep them all.
TEST(EdgeDetection, ThinningKeepsEveryNthPixelOfTheChains) {
  TIEBitmap disc(160, 120, ie24RGB);
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 160; ++x) {
      const bool inside = (x - 80) * (x - 80) + (y - 60) * (y - 60) < 1600;
      disc.SetPixel_ie24RGB(x, y, Gray(inside ? 210 : 40));
    }
  const TEdgePixels all = Edges(disc, true, 0, 0.99);
  ASSERT_GT(all.Count, 100);
  EXPECT_EQ(Edges(disc, true, 1, 0.99).Black, all.Black);
  for (int n : {2, 3, 5}) {
    SCOPED_TRACE(n);
    const TEdgePixels thinned = Edges(disc, true, n, 0.99);
    EXPECT_TRUE(thinned.Within(all));
    EXPECT_GE(thinned.Count, all.Count / n - all.Count / 20);
    EXPECT_LE(thinned.Count, all.Count / n + all.Count / 10);
  }
}

// Hysteresis follows a chain from a strong pixel through pixels down to half
// the high threshold: an edge whose contrast fades along it keeps its faint
// half only with hysteresis, and without it keeps nothing hysteresis drops.
TEST(EdgeDetection, HysteresisKeepsTheFaintPartOfAChain) {
  TIEBitmap fading(160, 120, ie24RGB);
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 160; ++x) {
      const int contrast = y < 60 ? 80 : 45;  // each side of the step, about mid-gray
      fading.SetPixel_ie24RGB(x, y, Gray(static_cast<uint8_t>(x < 80 ? 125 - contrast : 125 + contrast)));
    }
  for (double ratio : {0.001, 0.003}) {  // a high threshold between the two contrasts
    SCOPED_TRACE(ratio);
    const TEdgePixels with = Edges(fading, true, 0, ratio), without = Edges(fading, false, 0, ratio);
    EXPECT_TRUE(without.Within(with));
    int faintWith = 0, faintWithout = 0;  // in the faint half, at the step
    for (int y = 70; y < 110; ++y)
      for (int x = 75; x < 85; ++x) faintWith += with.Black[y * 160 + x], faintWithout += without.Black[y * 160 + x];
    EXPECT_GE(faintWith, 35);  // of its 40 rows
    EXPECT_LT(faintWithout, faintWith / 4);
  }
}

TEST(Distortions, LensPinned) {
  TIEBitmap b(21, 15, ie24RGB), before(21, 15, ie24RGB);
  FillPattern(b, 2);
  before.Assign(&b);
  IELensEffect(b, 10, 7, 12, 10, 0.5);  // |n| < 1: nothing
  EXPECT_TRUE(IESameBitmaps(b, before));
  // Refraction 1: straight through, the box unchanged up to rounding by one pixel.
  IELensEffect(b, 10, 7, 12, 10, 1.0);
  int moved = 0;
  for (int y = 0; y < 15; ++y)
    for (int x = 0; x < 21; ++x)
      if (b.GetPixel_ie24RGB(x, y) != before.GetPixel_ie24RGB(x, y)) ++moved;
  EXPECT_LT(moved, 20);
  // The refraction formula at a pinned point: n 2, a = b = 10, (3, 4): z = sqrt(75).
  double ox, oy;
  IELensRefract(2, 10, 10, 3, 4, ox, oy);
  const double z = std::sqrt(75.0);
  auto expect = [&](double d) {
    const double th = std::acos(d / std::sqrt(d * d + z * z)), rho = std::asin(std::sin(M_PI / 2 - th) / 2);
    return d - z * std::tan(M_PI / 2 - th - rho);
  };
  EXPECT_NEAR(ox, expect(3), 1e-12);
  EXPECT_NEAR(oy, expect(4), 1e-12);
  // A strong lens: the centre keeps its colour, the box changes, outside does not.
  b.Assign(&before);
  IELensEffect(b, 10, 7, 12, 10, 3.0);
  EXPECT_EQ(b.GetPixel_ie24RGB(10, 7), before.GetPixel_ie24RGB(10, 7));
  EXPECT_EQ(b.GetPixel_ie24RGB(0, 0), before.GetPixel_ie24RGB(0, 0));
  EXPECT_FALSE(IESameBitmaps(b, before));
  // A box past the edge is clipped to the image and gives the pixels of the
  // box within it: 100 x 100 around (0, 0) is clipped to the box of 20 x 14
  // around (10, 7).
  b.Assign(&before);
  IELensEffect(b, 0, 0, 100, 100, 2.0);
  TIEBitmap inside(21, 15, ie24RGB);
  inside.Assign(&before);
  IELensEffect(inside, 10, 7, 20, 14, 2.0);
  EXPECT_FALSE(IESameBitmaps(b, before));
  EXPECT_TRUE(IESameBitmaps(b, inside));
  // A collapsed box does nothing.
  b.Assign(&before);
  IELensEffect(b, 5, 5, 1, 1, 2.0);
  EXPECT_TRUE(IESameBitmaps(b, before));
}

TEST(Distortions, WavePinned) {
  // A 2 x 2 image, amplitude 1, wave length 1, phase 90, not reflective:
  // every sample is shifted diagonally by sin(d / 2 x 2 pi + pi / 2).
  TIEBitmap b(2, 2, ie24RGB);
  b.SetPixel_ie24RGB(0, 0, Gray(0));
  b.SetPixel_ie24RGB(1, 0, Gray(100));
  b.SetPixel_ie24RGB(0, 1, Gray(200));
  b.SetPixel_ie24RGB(1, 1, Gray(40));
  TIEBitmap ref(2, 2, ie24RGB);
  ref.Assign(&b);
  IEWaveEffect(b, 1, 1, {}, false, 90);
  // Row y counts from the bottom: bitmap row 1 is y = 0.
  auto S = [&](int col, int row) -> double {
    if (col < 0 || row < 0 || col > 1 || row > 1) return 0;
    return ref.GetPixel_ie24RGB(col, 1 - row).r;
  };
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) {
      const double dx = x - 0.5, dy = y - 0.5, d = std::sqrt(dx * dx + dy * dy);
      const double m = std::sin(d / 2 * 2 * M_PI + M_PI / 2);
      const double u = 0.5 + m + dx, v = 0.5 + m + dy;
      const int iu = std::max(std::min(static_cast<int>(u), 0), 0), iv = std::max(std::min(static_cast<int>(v), 0), 0);
      double fu = u - std::trunc(u), fv = v - std::trunc(v);
      if (fu < 0) fu += 1;
      if (fv < 0) fv += 1;
      const int want = static_cast<int>((1 - fv) * ((1 - fu) * S(iu, iv) + fu * S(iu + 1, iv)) +
                                        fv * ((1 - fu) * S(iu, iv + 1) + fu * S(iu + 1, iv + 1)));
      EXPECT_NEAR(b.GetPixel_ie24RGB(x, 1 - y).r, want, 1) << x << "," << y;
    }
  // Zero amplitude or wave length: nothing; a 1-pixel-high image stays valid.
  TIEBitmap c(5, 1, ie24RGB), before(5, 1, ie24RGB);
  FillPattern(c, 4);
  before.Assign(&c);
  IEWaveEffect(c, 0, 5, {}, true, 0);
  IEWaveEffect(c, 5, 0, {}, true, 0);
  EXPECT_TRUE(IESameBitmaps(c, before));
  IEWaveEffect(c, 3, 2, {}, true, 0);
  TProcOn p(9, 9, ie24RGB);
  p.Proc.Wave(2, 3, 0, true);
  EXPECT_EQ(p.Proc.GetUndoCaption(0), "Wave");
  p.Proc.Lens(4, 4, 6, 6, 2);
  EXPECT_EQ(p.Proc.GetUndoCaption(0), "Lens");
}

TEST(Distortions, PreviewWorkersPinned) {
  TIEBitmap b(3, 1, ie24RGB);
  b.SetPixel_ie24RGB(0, 0, Gray(40));
  b.SetPixel_ie24RGB(1, 0, Gray(120));
  b.SetPixel_ie24RGB(2, 0, Gray(210));
  IEThresholdColorsWorker(b, 0, 0, 0x323232, 0xC8C8C8, 0, 0xFFFFFF, 3, 1, {}, nullptr);
  EXPECT_EQ(b.GetPixel_ie24RGB(0, 0), Gray(0));
  EXPECT_EQ(b.GetPixel_ie24RGB(1, 0), Gray(120));
  EXPECT_EQ(b.GetPixel_ie24RGB(2, 0), Gray(255));
  b.SetPixel_ie24RGB(0, 0, Gray(64));
  IELevelsWorker(b, 0, 0, 0, 0xFFFFFF, 3, 1, {}, nullptr);
  EXPECT_EQ(b.GetPixel_ie24RGB(0, 0), Gray(64));
  IELevelsWorker(b, 0, 0, 0, 0x808080, 3, 1, {}, nullptr);
  EXPECT_EQ(b.GetPixel_ie24RGB(0, 0), Gray(128));
  // Bump map: mix 100 keeps the image; a rectangle inside the image reads only it.
  TIEBitmap m(12, 12, ie24RGB), before(12, 12, ie24RGB);
  FillPattern(m, 6);
  before.Assign(&m);
  IEBumpMapWorker(m, 6, 6, 5, 5, 100, 0xFFFFFF, 0, 0, 12, 12);
  EXPECT_TRUE(IESameBitmaps(m, before));
  IEBumpMapWorker(m, 6, 6, 5, 5, 0, 0xFFFFFF, 4, 4, 8, 8);
  EXPECT_EQ(m.GetPixel_ie24RGB(3, 3), before.GetPixel_ie24RGB(3, 3));
  TIEBitmap flat(5, 5, ie24RGB);
  flat.Fill(0);
  // Flat: the light table's centre, (L[129][129] + L[127][127]) div 2 = 253.
  IEBumpMapWorker(flat, 2, 2, 4, 4, 0, 0xFFFFFF, 0, 0, 5, 5);
  EXPECT_EQ(flat.GetPixel_ie24RGB(2, 2), Gray(253));
}

TEST(Sharpening, HsvHelpersAndHistogramContrast) {
  int h, s, v, r, g, b;
  IERGBToHSV(255, 0, 0, h, s, v);
  EXPECT_EQ((std::vector<int>{h, s, v}), (std::vector<int>{0, 255, 255}));
  IERGBToHSV(0, 0, 255, h, s, v);
  EXPECT_EQ(h, 240);
  IERGBToHSV(255, 0, 128, h, s, v);
  EXPECT_EQ(h, 360 - 30);
  IEHSVToRGB(120, 255, 255, r, g, b);
  EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{0, 255, 0}));
  IEHSVToRGB(360, 0, 77, r, g, b);
  EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{77, 77, 77}));

  // x = 0: V maps linearly to trunc(255 (V + 1) / 256).
  TIEBitmap c(4, 1, ie24RGB);
  for (int x = 0; x < 4; ++x) c.SetPixel_ie24RGB(x, 0, Gray(static_cast<uint8_t>(x * 80)));
  IEHistogramContrast(c, 0);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(c.GetPixel_ie24RGB(x, 0), Gray(static_cast<uint8_t>(255 * (x * 80 + 1) / 256)));
  // A gray image stays gray under both.
  TIEBitmap gray(3, 3, ie24RGB);
  gray.Fill(IERGB2TColor(100, 100, 100));
  IEHistogramLumSat(gray, 0.1f, 0.3f);
  EXPECT_EQ(gray.GetPixel_ie24RGB(1, 1), Gray(255));
  if (!NumpyPython().empty()) {
    // x = 1 is plain equalisation of V: skimage's cumulative histogram on V.
    TIEBitmap e(16, 8, ie24RGB);
    std::mt19937 rng(2);
    std::vector<uint8_t> values;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 16; ++x) {
        const uint8_t val = static_cast<uint8_t>(rng() % 120 + 20);
        values.push_back(val);
        e.SetPixel_ie24RGB(x, y, IECreateRGB(val, static_cast<uint8_t>(val / 2), 10));
      }
    std::vector<double> ref;
    ASSERT_TRUE(RunNumpy("from skimage import exposure\nh, c = exposure.cumulative_distribution(raw, 256)\n"
                         "cdf = np.zeros(256); cdf[c] = h\ncdf = np.maximum.accumulate(cdf)\nres = np.floor(255 * cdf[raw] + 1e-9)",
                         values, ref));
    IEHistogramContrast(e, 1);
    for (size_t i = 0; i < values.size(); ++i) {
      int hh, ss, vv;
      const TRGB p = e.GetPixel_ie24RGB(static_cast<int>(i % 16), static_cast<int>(i / 16));
      IERGBToHSV(p.r, p.g, p.b, hh, ss, vv);
      ASSERT_NEAR(vv, ref[i], 1) << i;
    }
  }
}

TEST(Sharpening, AutoSharpFlatAreasAndOnePixelWide) {
  TIEBitmap flat(20, 20, ie24RGB), before(20, 20, ie24RGB);
  flat.Fill(IERGB2TColor(50, 60, 70));
  before.Assign(&flat);
  IEAutoSharp(flat, 68, 0.035);
  EXPECT_TRUE(IESameBitmaps(flat, before));
  TIEBitmap line(1, 9, ie24RGB);
  line.Fill(IERGB2TColor(10, 10, 10));
  IEAutoSharp(line, 68, 0.035);  // divisor 0: clamp(trunc(c k + c))
  const int c = line.GetPixel_ie24RGB(0, 4).r;
  EXPECT_GE(c, 10);
  TProcOn p(16, 16, ie24RGB);
  FillPattern(p.Bitmap, 3);
  p.Proc.AutoSharp();
  EXPECT_EQ(p.Proc.GetUndoCaption(0), "AutoSharp");
  p.Proc.Contrast2();
  EXPECT_EQ(p.Proc.GetUndoCaption(0), "Contrast2");
  p.Proc.AdjustLumSatHistogram();
  EXPECT_EQ(p.Proc.GetUndoCaption(0), "AdjustLumSatHistogram");
}

TEST(Effects, DegenerateImagesStayValid) {
  for (auto [w, h] : {std::pair{1, 1}, std::pair{1, 7}, std::pair{9, 1}, std::pair{2, 2}}) {
    SCOPED_TRACE(::testing::Message() << w << "x" << h);
    TProcOn p(w, h, ie24RGB);
    FillPattern(p.Bitmap, 1);
    p.Proc.AddSoftShadow(1e6, 3, -2, true, 0, 50);
    p.Proc.AddInnerShadow(-1, 0, 0, 0);
    p.Proc.Maximum(1000);
    p.Proc.Closing(3);
    p.Proc.GammaCorrect(0);
    p.Proc.Lens(0, 0, 1 << 30, 1 << 30, -5);
    p.Proc.Wave(1 << 20, 1, 45, false);
    p.Proc.AutoSharp(1 << 20, 1);
    p.Proc.Contrast2(-3);
    p.Proc.AdjustLumSatHistogram(0, 0);
    p.Proc.AutoImageEnhance1();
    p.Proc.AutoImageEnhance1(0, 90, 1000, 1000);
    p.Proc.AutoImageEnhance2();
    p.Proc.AutoImageEnhance2(5, 7, 0, 0, false);
    p.Proc.AutoImageEnhance3();
    p.Proc.PaintMark(-5, IECreateRGB(1, 1, 1));
    p.Proc.EdgeDetect(1 << 20, -1, 2, 0.5, false);
    p.Proc.RemoveNoise(100, 1);
    p.Proc.RemoveIsolatedPixels(1, 9);
    EXPECT_FALSE(p.Bitmap.IsEmpty());
  }
  TProcOn none(0, 0, ie24RGB);
  none.Proc.Maximum(1);
  none.Proc.AddSoftShadow(2, 1, 1);
  none.Proc.EdgeDetect();
}

}  // namespace proc_effects_test
