// Colour adjustments on small tables of pixels: HSL and HSV offsets, channel
// offsets, contrast about the whole image's means, equalisation, blending and
// the histogram.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "../fakeview.h"
#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/proc/iecoloradjust.h"
#include "ieimage/proc/ieimageproc.h"

namespace proc_coloradjust_test {

namespace {

// One row of pixels.
void Row(TIEBitmap& b, const std::vector<TRGB>& pixels) {
  ASSERT_TRUE(b.Allocate(static_cast<int>(pixels.size()), 1, ie24RGB));
  for (size_t x = 0; x < pixels.size(); ++x) b.SetPixel_ie24RGB(static_cast<int>(x), 0, pixels[x]);
}

std::vector<TRGB> RowOf(TIEBitmap& b, int y = 0) {
  std::vector<TRGB> out;
  for (int x = 0; x < b.GetWidth(); ++x) out.push_back(b.GetPixel_ie24RGB(x, y));
  return out;
}

TRGB Rgb(int r, int g, int b) { return IECreateRGB(uint8_t(r), uint8_t(g), uint8_t(b)); }
TRGB Gray(int v) { return Rgb(v, v, v); }

bool Near(TRGB a, TRGB b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

}  // namespace

void PrintTo(const TRGB& p, std::ostream* os) { *os << "(" << int(p.r) << "," << int(p.g) << "," << int(p.b) << ")"; }

TEST(ColorAdjust, HSLOffsets) {
  // Expected values from Python's colorsys (HLS), within one unit.
  struct Case {
    TRGB in;
    int hue, sat, lum;
    TRGB out;
  } cases[] = {
      {Rgb(255, 0, 0), 180, 0, 0, Rgb(0, 255, 255)},
      {Rgb(200, 100, 50), 30, 0, 0, Rgb(200, 175, 50)},
      {Rgb(200, 100, 50), 0, -50, 0, Rgb(138, 121, 112)},
      {Rgb(200, 100, 50), 0, 0, 20, Rgb(223, 160, 129)},
      {Rgb(10, 200, 30), -90, 20, -10, Rgb(159, 96, 0)},
      {Rgb(0, 0, 255), 120, 0, 0, Rgb(255, 0, 0)},
      {Rgb(200, 100, 50), 0, -100, 0, Gray(125)},
      {Rgb(255, 0, 0), 0, 0, 100, Gray(255)},
      {Gray(128), 90, 0, 0, Gray(128)},  // gray keeps hue 0 and saturation 0
  };
  for (const Case& c : cases) {
    TIEBitmap b;
    Row(b, {c.in});
    IEHSLvarWorker(b, c.hue, c.sat, c.lum, 0, 0, 1, 1, nullptr, nullptr);
    EXPECT_TRUE(Near(b.GetPixel_ie24RGB(0, 0), c.out, 1))
        << c.hue << "," << c.sat << "," << c.lum << " gave " << testing::PrintToString(b.GetPixel_ie24RGB(0, 0));
  }
  // No offset changes a pixel by at most the last unit.
  TIEBitmap grid;
  ASSERT_TRUE(grid.Allocate(16, 16, ie24RGB));
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) grid.SetPixel_ie24RGB(x, y, Rgb(x * 17, y * 17, (x * 7 + y * 11) % 256));
  TIEBitmap before;
  before.Assign(&grid);
  IEHSLvarWorker(grid, 0, 0, 0, 0, 0, 16, 16, nullptr, nullptr);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) EXPECT_TRUE(Near(grid.GetPixel_ie24RGB(x, y), before.GetPixel_ie24RGB(x, y), 1));
}

TEST(ColorAdjust, HSVScaleAndOffsets) {
  struct ToHSV {
    TRGB in;
    int h, s, v;
  } toHSV[] = {
      {Rgb(255, 0, 0), 0, 99, 99},   {Rgb(0, 255, 0), 120, 99, 99}, {Rgb(0, 0, 255), 240, 99, 99},
      {Gray(128), 0, 0, 50},         {Rgb(255, 128, 0), 30, 99, 99},
      {Rgb(0, 128, 255), 210, 99, 99},  // (r - g) 60 div d truncates toward zero: -30
      {Rgb(255, 0, 128), 330, 99, 99}, {Rgb(100, 50, 50), 0, 50, 39},
  };
  for (const ToHSV& c : toHSV) {
    int h, s, v;
    IERGB2HSV(c.in, h, s, v);
    EXPECT_EQ((std::vector<int>{h, s, v}), (std::vector<int>{c.h, c.s, c.v})) << testing::PrintToString(c.in);
  }

  struct Offset {
    TRGB in;
    int hue, sat, val;
    TRGB out;
  } offsets[] = {
      {Gray(128), 0, 0, 0, Gray(129)},  // through the 0..99 scale
      {Gray(255), 0, 0, 0, Gray(255)},
      {Rgb(255, 128, 0), 0, 0, 0, Rgb(255, 129, 0)},
      {Rgb(255, 0, 0), 120, 0, 0, Rgb(0, 255, 0)},
      {Rgb(255, 0, 0), 280, 0, 0, Rgb(170, 0, 255)},
      {Rgb(255, 0, 0), 1000, 0, 0, Rgb(170, 0, 255)},  // taken modulo 360
      {Rgb(255, 0, 0), -1000, 0, 0, Rgb(170, 255, 0)},
      {Rgb(255, 0, 0), 0, -200, 0, Gray(255)},
      {Rgb(255, 0, 0), 0, 0, -99, Gray(0)},
  };
  for (const Offset& c : offsets) {
    TIEBitmap b;
    Row(b, {c.in});
    IEHSVvarWorker(b, c.hue, c.sat, c.val, 0, 0, 1, 1, nullptr, nullptr);
    EXPECT_EQ(b.GetPixel_ie24RGB(0, 0), c.out) << testing::PrintToString(c.in) << " +" << c.hue << "," << c.sat << ","
                                               << c.val;
  }
}

TEST(ColorAdjust, ChannelOffsetsSaturate) {
  TIEBitmap b;
  Row(b, {Rgb(0, 10, 255), Rgb(100, 20, 30)});
  IEIntensityRGBallWorker(b, 300, 0, -300, 0, 0, 2, 1, nullptr, nullptr);
  EXPECT_EQ(RowOf(b), (std::vector<TRGB>{Rgb(255, 10, 0), Rgb(255, 20, 0)}));
  IEIntensityRGBallWorker(b, -5, 1, 2, 1, 0, 2, 1, nullptr, nullptr);  // second pixel only
  EXPECT_EQ(RowOf(b), (std::vector<TRGB>{Rgb(255, 10, 0), Rgb(250, 21, 2)}));
}

TEST(ColorAdjust, ContrastAboutTheMeans) {
  // Means: red 400 / 4 = 100, green 60, blue 101 / 4 = 25.
  const std::vector<TRGB> in = {Rgb(0, 60, 10), Rgb(50, 60, 20), Rgb(100, 60, 30), Rgb(250, 60, 41)};
  struct Case {
    double amount;
    std::vector<TRGB> out;
  } cases[] = {
      {0, in},
      {10, {Rgb(0, 60, 0), Rgb(0, 60, 15), Rgb(100, 60, 35), Rgb(255, 60, 57)}},           // k = 2
      {5, {Rgb(0, 60, 2), Rgb(25, 60, 18), Rgb(100, 60, 32), Rgb(255, 60, 49)}},           // k = 1.5, halves to even
      {-4, {Rgb(20, 60, 13), Rgb(60, 60, 21), Rgb(100, 60, 29), Rgb(220, 60, 38)}},        // k = 0.8
      {-100, {Rgb(100, 60, 25), Rgb(100, 60, 25), Rgb(100, 60, 25), Rgb(100, 60, 25)}},  // k = 0
  };
  for (const Case& c : cases) {
    TIEBitmap b;
    Row(b, in);
    auto proc = TIEImageProc::CreateFromBitmap(&b);
    proc->Contrast(c.amount);
    EXPECT_EQ(RowOf(b), c.out) << c.amount;
  }

  // With a selection the means are still those of the whole image.
  FakeView view;
  Row(view.Bitmap(), in);
  view.SelectRect(2, 0, 3, 0);
  TIEImageProc proc;
  proc.SetAttachedIEImage(&view);
  proc.Contrast(10);
  EXPECT_EQ(RowOf(view.Bitmap()), (std::vector<TRGB>{in[0], in[1], Rgb(100, 60, 35), Rgb(255, 60, 57)}));
}

TEST(ColorAdjust, HistogramEqualisation) {
  struct Case {
    std::vector<int> in, out;
  } cases[] = {
      // Levels map to runs of output levels; each pixel takes its 3 x 3 mean
      // while that stays inside its level's run.
      {{0, 0, 255, 255}, {0, 85, 170, 255}},
      {{0, 0, 0, 255}, {0, 0, 85, 191}},  // mean 170 below the run 191..255: the run's start
      {{255, 0, 255}, {170, 85, 170}},     // mean 170 above the run 0..85: the run's end
      {{77, 77, 77}, {77, 77, 77}},        // one colour stays as it is
  };
  for (const Case& c : cases) {
    std::vector<TRGB> in, out;
    for (int v : c.in) in.push_back(Gray(v));
    for (int v : c.out) out.push_back(Gray(v));
    TIEBitmap b;
    Row(b, in);
    IEHistAutoEqualizeWorker(b, 0, 0, b.GetWidth(), 1, nullptr, nullptr);
    EXPECT_EQ(RowOf(b), out) << testing::PrintToString(c.in);
  }

  // 512 pixels: a level of one pixel gets an empty run, and each channel
  // then takes the start of its own level's run.
  TIEBitmap b;
  ASSERT_TRUE(b.Allocate(32, 16, ie24RGB));
  b.Fill(0);
  b.SetPixel_ie24RGB(5, 5, Rgb(100, 90, 80));
  IEHistAutoEqualizeWorker(b, 0, 0, 32, 16, nullptr, nullptr);
  EXPECT_EQ(b.GetPixel_ie24RGB(5, 5), Gray(255));
  EXPECT_EQ(b.GetPixel_ie24RGB(4, 4), Rgb(11, 10, 8));  // the neighbourhood mean
  EXPECT_EQ(b.GetPixel_ie24RGB(0, 0), Gray(0));

  // Only the rectangle changes; the neighbourhood reaches past it.
  Row(b, {Gray(0), Gray(0), Gray(255), Gray(255)});
  IEHistAutoEqualizeWorker(b, 1, 0, 3, 1, nullptr, nullptr);
  EXPECT_EQ(RowOf(b), (std::vector<TRGB>{Gray(0), Gray(85), Gray(170), Gray(255)}));
}

TEST(ColorAdjust, MergeBlendsTheStretchedImage) {
  TIEBitmap other;
  Row(other, {Rgb(2, 2, 2), Rgb(2, 200, 0)});
  struct Case {
    int percent;
    std::vector<TRGB> out;
  } cases[] = {
      {100, {Rgb(1, 3, 250), Rgb(1, 3, 250), Rgb(1, 3, 250), Rgb(1, 3, 250)}},
      {0, {Rgb(2, 2, 2), Rgb(2, 2, 2), Rgb(2, 200, 0), Rgb(2, 200, 0)}},  // columns 0, 0, 1, 1
      {50, {Rgb(2, 2, 126), Rgb(2, 2, 126), Rgb(2, 102, 125), Rgb(2, 102, 125)}},  // 1.5 -> 2, 2.5 -> 2
  };
  for (const Case& c : cases) {
    TIEBitmap b;
    Row(b, std::vector<TRGB>(4, Rgb(1, 3, 250)));
    auto proc = TIEImageProc::CreateFromBitmap(&b);
    proc->Merge(other, c.percent);
    EXPECT_EQ(RowOf(b), c.out) << c.percent;
  }

  // Another format is brought to ie24RGB first.
  TIEBitmap gray(1, 1, ie8g);
  gray.Fill(90);
  TIEBitmap b;
  Row(b, {Rgb(10, 10, 10), Rgb(30, 30, 30)});
  IEMergeWorker(b, gray, 50, 0, 0, 2, 1, nullptr, nullptr);
  EXPECT_EQ(RowOf(b), (std::vector<TRGB>{Gray(50), Gray(60)}));

  // A plain bitmap: the finish is reported twice.
  TBitmap plain(2, 1, pf24bit);
  std::fill(plain.Scanline(0), plain.Scanline(0) + 6, uint8_t(100));
  auto proc = TIEImageProc::CreateFromBitmap(&b);
  int finished = 0;
  proc->OnFinishWork = [&](TObject*) { ++finished; };
  proc->MergeVclBitmap(plain, 0);
  EXPECT_EQ(RowOf(b), (std::vector<TRGB>{Gray(100), Gray(100)}));
  EXPECT_EQ(finished, 2);
}

TEST(ColorAdjust, HistogramOfTheSelection) {
  FakeView view;
  Row(view.Bitmap(), {Rgb(10, 20, 30), Rgb(10, 0, 0), Gray(255)});
  TIEImageProc proc;
  proc.SetAttachedIEImage(&view);
  THistogram h;
  proc.GetHistogram(h);
  EXPECT_EQ(h[10].R, 2u);
  EXPECT_EQ(h[255].Gray, 1u);
  EXPECT_EQ(h[IEGrayLevel(Rgb(10, 20, 30))].Gray, 1u);

  view.SelectRect(1, 0, 2, 0);
  view.Mask.SetPixel(2, 0, 0);
  proc.GetHistogram(h);
  EXPECT_EQ(h[10].R, 1u);
  EXPECT_EQ(h[255].Gray, 0u);
  EXPECT_EQ(h[0].G, 1u);

  // Other formats are counted only once converted; the free routine leaves them out.
  TIEBitmap gray(2, 2, ie8g);
  gray.Fill(5);
  IEHistogram(gray, h, 0, 0, 2, 2, nullptr);
  EXPECT_EQ(h[5].Gray, 0u);
}

}  // namespace proc_coloradjust_test
