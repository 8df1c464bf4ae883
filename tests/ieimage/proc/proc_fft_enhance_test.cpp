// The Fourier transform against numpy.fft, its sizes, spectrum and inverse;
// the recursive Gaussians and the three automatic enhancements.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/bitmap/iemask.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/proc/ieenhance.h"
#include "ieimage/proc/iefft.h"
#include "ieimage/proc/ieimageproc.h"
#include "proc_numpy.h"
#include "proc_testing.h"

namespace proc_fft_enhance_test {

TEST(Fourier, SizesAndPadding) {
  int w = 900, h = 300;
  // Both arguments are read as the image size and overwritten with the display size, so the second
  // case has to set them again.
  TIEFtImage::GetDisplaySize(w, h);
  EXPECT_EQ(w, 300);
  EXPECT_EQ(h, 100);
  w = 200, h = 100;
  TIEFtImage::GetDisplaySize(w, h);
  EXPECT_EQ(w, 128);
  EXPECT_EQ(h, 64);
  // The padded side is a power of two that holds the longer side: 256 is too small for 300, so
  // 512. Sides 1 and 2 are already powers of two and stay.
  EXPECT_EQ(TIEFtImage::GetPaddedSize(300, 200), 512);
  EXPECT_EQ(TIEFtImage::GetPaddedSize(1, 1), 1);
  EXPECT_EQ(TIEFtImage::GetPaddedSize(2, 1), 2);

  TIEBitmap b(300, 200, ie24RGB);
  FillPattern(b, 1);
  TIEFtImage ft;
  ASSERT_TRUE(ft.BuildFT(b, TIEFtImage::ieGray));
  EXPECT_EQ(ft.GetSize(), 512);
  // The image sits centred in the padded square: (512 - 300) / 2 = 106 across and (512 - 200) / 2
  // = 156 down. GetImage cuts the same window out again, hence 300 x 200 below.
  EXPECT_EQ(ft.GetOffsetX(), 106);
  EXPECT_EQ(ft.GetOffsetY(), 156);
  TIEBitmap back;
  ft.GetImage(back);
  EXPECT_EQ(back.GetWidth(), 300);
  EXPECT_EQ(back.GetHeight(), 200);
}

TEST(Fourier, ForwardMatchesNumpyAndInverseRestores) {
  // Without numpy the whole test is skipped, including the later checks that don't need it, such
  // as tiny sizes and undo.
  if (NumpyPython().empty()) GTEST_SKIP() << "numpy missing";
  const int w = 12, h = 9, n = 16;
  TIEBitmap b(w, h, ie24RGB);
  std::mt19937 rng(4);
  std::vector<uint8_t> red;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const TRGB p = IECreateRGB(static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()));
      b.SetPixel_ie24RGB(x, y, p);
      // Taken from the finished pixel, so the reference sees the byte the bitmap got, whichever
      // order the three rng calls run in.
      red.push_back(p.r);
    }
  TIEFtImage ft;
  int last = -1;
  bool ordered = true;
  // Starting from -1 lets a first report of 0 pass; repeated percentages are accepted, only a step
  // back fails.
  ft.OnProgress = [&](TObject*, int p) { ordered = ordered && p >= last; last = p; };
  ASSERT_TRUE(ft.BuildFT(b, TIEFtImage::ieColor));
  EXPECT_TRUE(ordered);
  std::vector<double> ref;
  // The reference repeats the padding: 12 x 9 in a 16 square starts at column 2 and row 3 (3.5
  // rounded down). Red is scaled to a maximum of 1, the sum is divided by 16, the square root of
  // 16 * 16, and fftshift moves frequency zero to (8, 8). Stacking on axis 1 puts 16 real parts,
  // then 16 imaginary parts, in each row.
  ASSERT_TRUE(RunNumpy("a = np.zeros((16, 16)); a[3:12, 2:14] = raw.reshape(9, 12) / float(raw.max())\n"
                       "f = np.fft.fftshift(np.fft.fft2(a)) / 16\nres = np.stack([f.real, f.imag], axis=1)",
                       red, ref));
  const std::vector<float>& plane = ft.GetPlane(0);
  ASSERT_EQ(ref.size(), plane.size());
  double largest = 0;
  for (double v : ref) largest = std::max(largest, std::fabs(v));
  // The tolerance follows the largest coefficient, because rounding errors in a float transform
  // scale with the whole signal and not with each small value.
  for (size_t i = 0; i < ref.size(); ++i) ASSERT_NEAR(plane[i], ref[i], 1e-4 * largest) << i;
  (void)n;

  // The spectrum is brightest at the centre; the inverse gives the channels
  // back stretched so that each channel's largest value becomes 255.
  TIEBitmap spectrum, back;
  ft.GetFTImage(spectrum);
  // No input is negative, so no coefficient can exceed the plain sum, which lies at the centre.
  EXPECT_EQ(spectrum.GetPixel_ie24RGB(8, 8).r, 255);
  ft.GetImage(back);
  int maxRed = 0;
  for (uint8_t v : red) maxRed = std::max<int>(maxRed, v);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      ASSERT_NEAR(back.GetPixel_ie24RGB(x, y).r, b.GetPixel_ie24RGB(x, y).r * 255.0 / maxRed, 1.01);

  // Clearing under a mask: the centre frequency becomes 0.
  TIEMask mask;
  mask.Allocate(16, 16, 8);
  mask.SetPixel(8, 8, 255);
  ft.ClearMasked(mask, 0, 0);
  // A plane row is 32 floats, 16 real and then 16 imaginary, so 8 * 32 + 8 is the real part at row
  // 8, column 8.
  EXPECT_EQ(ft.GetPlane(1)[8 * 32 + 8], 0.0f);
  // Copies, tiny sizes, an empty transform, and the processor's two methods.
  TIEFtImage copy;
  copy.Assign(ft);
  EXPECT_EQ(copy.GetPlane(2), ft.GetPlane(2));
  // Widths 1 and 2 at height 1 give the smallest squares, sides 1 and 2.
  for (int size : {1, 2}) {
    TIEBitmap t(size, 1, ie8g);
    t.Fill(9);
    TIEFtImage f;
    ASSERT_TRUE(f.BuildFT(t, TIEFtImage::ieGray));
    TIEBitmap o;
    f.GetImage(o);
    EXPECT_EQ(o.GetWidth(), size);
  }
  TIEFtImage empty;
  TIEBitmap o;
  // BuildFT was never called here, so the target must stay empty.
  empty.GetFTImage(o);
  EXPECT_TRUE(o.IsEmpty());
  TProcOn p(5, 5, ie24RGB);
  // The 5 x 5 bitmap takes the spectrum's padded width of 16, then the picture's own 12; neither
  // call leaves an undo entry.
  p.Proc.FTCreateImage(ft);
  EXPECT_EQ(p.Bitmap.GetWidth(), 16);
  p.Proc.FTConvertFrom(ft);
  EXPECT_EQ(p.Bitmap.GetWidth(), 12);
  EXPECT_EQ(p.Proc.UndoCount(), 0);
}

TEST(RecursiveGaussian, KeepsConstantsAndSmoothsLikeAGaussian) {
  for (double sigma : {0.3, 1.5, 3.0, 20.0}) {
    SCOPED_TRACE(sigma);
    // Lines long beside the filter's reach (the recursive filters start from rest).
    const int n = 400;
    std::vector<float> flat(n, 7.0f), young(flat), vliet(flat);
    // Both filters work in place, so each gets its own copy of the flat line.
    IEYoungGaussianLine(young.data(), n, sigma);
    IEVanVlietGaussianLine(vliet.data(), n, sigma);
    for (int i = 0; i < n; ++i) {
      ASSERT_NEAR(young[i], 7.0, 0.05);
      ASSERT_NEAR(vliet[i], 7.0, 0.05);
    }
    std::vector<float> pulse(101, 0.0f);
    pulse[50] = 1;
    IEVanVlietGaussianLine(pulse.data(), 101, 3.0);
    EXPECT_NEAR(pulse[50], 1 / (3.0 * std::sqrt(2 * M_PI)), 0.01);
    // Sample 53 is one sigma from the pulse: the peak of about 0.133 falls by exp(-0.5) to about
    // 0.081.
    EXPECT_NEAR(pulse[53], std::exp(-0.5) / (3.0 * std::sqrt(2 * M_PI)), 0.01);
  }
}

TEST(AutoEnhance, UniformImagesSizesAndCaptions) {
  TProcOn p(70, 40, ie24RGB);
  p.Bitmap.Fill(IERGB2TColor(90, 120, 30));
  TIEBitmap before(70, 40, ie24RGB);
  before.Assign(&p.Bitmap);
  p.Proc.AutoImageEnhance1();
  EXPECT_EQ(p.Proc.GetUndoCaption(0), "AutoImageEnhance1");
  // Every R is 0: each value maps to the enhanced value of its exact match.
  const TRGB u = p.Bitmap.GetPixel_ie24RGB(0, 0);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 70; ++x) ASSERT_EQ(p.Bitmap.GetPixel_ie24RGB(x, y), u);
  p.Proc.AutoImageEnhance2();
  // Index 0 is the newest undo entry, so each call's caption replaces the previous one there.
  EXPECT_EQ(p.Proc.GetUndoCaption(0), "AutoImageEnhance2");
  p.Proc.AutoImageEnhance3();
  EXPECT_EQ(p.Proc.GetUndoCaption(0), "AutoImageEnhance3");
  EXPECT_EQ(p.Bitmap.GetWidth(), 70);
  EXPECT_EQ(p.Bitmap.GetHeight(), 40);

  // A tall narrow picture is reduced by its longer side and finishes quickly.
  TIEBitmap tall(6, 6000, ie24RGB);
  FillPattern(tall, 2);
  IEAutoEnhanceACE(tall, 60, 20, 25, 2);
  EXPECT_EQ(tall.GetHeight(), 6000);
  // ACE stretches a dark, low-contrast picture.
  TIEBitmap dark(40, 30, ie24RGB);
  std::mt19937 rng(3);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      // Values run from 40 to at most 40 + 19 + 3 = 62, a span the enhancement must widen to more
      // than 215 levels. The pixels are grey, so measuring green is enough.
      const uint8_t v = static_cast<uint8_t>(40 + x / 2 + rng() % 4);
      dark.SetPixel_ie24RGB(x, y, IECreateRGB(v, v, v));
    }
  IEAutoEnhanceACE(dark, 60, 20, 25, 2);
  int lo = 255, hi = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) lo = std::min<int>(lo, dark.GetPixel_ie24RGB(x, y).g), hi = std::max<int>(hi, dark.GetPixel_ie24RGB(x, y).g);
  EXPECT_LT(lo, 20);
  EXPECT_GT(hi, 235);
  // MSR on colour planes and a gradient keeps its order left to right.
  TIEBitmap ramp(64, 16, ie24RGB);
  // The largest red is 63 * 3 = 189, so the ramp never wraps within a byte.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 64; ++x) ramp.SetPixel_ie24RGB(x, y, IECreateRGB(static_cast<uint8_t>(x * 3), 50, 50));
  IEAutoEnhanceMSR(ramp, 3, 2, 1.8f, 200, false);
  // Red starts as 6 at x = 2 and 180 at x = 60; equal results would still pass, a reversal would
  // not.
  EXPECT_LE(ramp.GetPixel_ie24RGB(2, 8).r, ramp.GetPixel_ie24RGB(60, 8).r);
  IEAutoEnhanceAdapt(ramp, 80, 0.35);
  EXPECT_EQ(ramp.GetWidth(), 64);
}

}  // namespace proc_fft_enhance_test
