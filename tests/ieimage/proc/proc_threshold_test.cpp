// Threshold to one bit: fixed, automatic and maximum-entropy thresholds, the
// gray level of every format, the histogram and the mean colour.
#include <gtest/gtest.h>

#include <vector>

#include "../bitmap/bitmap_cmyk_switch.h"
#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/proc/ieresample.h"
#include "ieimage/proc/iethreshold.h"

namespace proc_threshold_test {

namespace {
TRGB Gray(uint8_t v) { return TRGB{v, v, v}; }
std::vector<bool> Bits(TIEBitmap& b) {
  std::vector<bool> out;
  for (int y = 0; y < b.GetHeight(); ++y)
    for (int x = 0; x < b.GetWidth(); ++x) out.push_back(b.GetPixel_ie1g(x, y));
  return out;
}
}  // namespace

TEST(Threshold, FixedAndAutomatic) {
  TIEBitmap src(4, 1, ie24RGB);
  const uint8_t v[4] = {0, 99, 100, 201};  // mean 100
  for (int x = 0; x < 4; ++x) src.SetPixel_ie24RGB(x, 0, Gray(v[x]));
  struct Case {
    int threshold;
    std::vector<bool> expected;
  } cases[] = {
      {-1, {false, false, true, true}},  // the mean's gray level; a pixel at it is white
      {0, {true, true, true, true}},
      {-5, {true, true, true, true}},
      {100, {false, false, true, true}},
      {202, {false, false, false, false}},
      {256, {false, false, false, false}},
  };
  for (const Case& c : cases) {
    TIEBitmap dst(4, 1, ie1g);
    IEThresholdTo1Bit(src, dst, c.threshold);
    EXPECT_EQ(Bits(dst), c.expected) << c.threshold;
  }
  EXPECT_EQ(src.GetPixelFormat(), ie24RGB);
  // The destination is made ie1g of the source's size when it is not.
  TIEBitmap other(1, 1, ie8g);
  IEThresholdTo1Bit(src, other, 100);
  EXPECT_EQ(other.GetPixelFormat(), ie1g);
  EXPECT_EQ(other.GetWidth(), 4);
}

TEST(Threshold, MaximumEntropy) {
  // One gray level: nothing splits it, every pixel is white.
  TIEBitmap flat(5, 5, ie8g);
  flat.Fill(90);
  TIEBitmap out(5, 5, ie1g);
  IEThresholdTo1Bit(flat, out, ieThresholdMaxEntropy);
  EXPECT_EQ(Bits(out), std::vector<bool>(25, true));

  // Black and white: the split scores 0 yet is the best; black stays black.
  TIEBitmap bw(4, 2, ie24RGB);
  for (int x = 0; x < 4; ++x) {
    bw.SetPixel_ie24RGB(x, 0, Gray(0));
    bw.SetPixel_ie24RGB(x, 1, Gray(255));
  }
  TIEBitmap bwOut(4, 2, ie1g);
  IEThresholdTo1Bit(bw, bwOut, ieThresholdMaxEntropy);
  EXPECT_EQ(Bits(bwOut), (std::vector<bool>{false, false, false, false, true, true, true, true}));

  // Two clusters with spread: the threshold falls between them.
  uint32_t h[256] = {};
  for (int i = 40; i < 60; ++i) h[i] = 100;
  for (int i = 180; i < 200; ++i) h[i] = 50;
  const int t = IEMaxEntropyThreshold(h);
  EXPECT_GT(t, 59);
  EXPECT_LE(t, 180);
  uint32_t empty[256] = {};
  EXPECT_EQ(IEMaxEntropyThreshold(empty), ieThresholdMaxEntropy);
}

// The gray level of every format, tested at threshold 128.
TEST(Threshold, GrayLevelOfEveryFormat) {
  TCMYKThroughICC plainCMYK(false);  // the plain CMYK formulas
  struct Case {
    TIEPixelFormat format;
    void (*set)(TIEBitmap&, int x, bool bright);
  } cases[] = {
      {ie8p, [](TIEBitmap& b, int x, bool on) { b.SetPaletteColor(x, on ? 0x808080 : 0x7F7F7F); b.SetPixel_ie8(x, 0, uint8_t(x)); }},
      {ie8g, [](TIEBitmap& b, int x, bool on) { b.SetPixel_ie8(x, 0, on ? 128 : 127); }},
      {ie16g, [](TIEBitmap& b, int x, bool on) { b.SetPixel_ie16g(x, 0, on ? 0x8000 : 0x7FFF); }},  // high byte
      {ie24RGB, [](TIEBitmap& b, int x, bool on) { b.SetPixel_ie24RGB(x, 0, on ? TRGB{0, 181, 0} : TRGB{255, 0, 255}); }},
      {ie32f, [](TIEBitmap& b, int x, bool on) { b.SetPixel_ie32f(x, 0, on ? 0.51f : 0.5f); }},
      {ieCMYK, [](TIEBitmap& b, int x, bool on) { b.SetPixel_ieCMYK(x, 0, TCMYK{255, 255, 255, uint8_t(on ? 128 : 127)}); }},
      {ieRGB48, [](TIEBitmap& b, int x, bool on) { uint16_t v = on ? 0x80FF : 0x7FFF; b.SetPixel_ieRGB48(x, 0, TRGB48{v, v, v}); }},
      {ie32RGB, [](TIEBitmap& b, int x, bool on) { b.SetPixel_ie32RGB(x, 0, on ? 0x00808080 : 0xFF7F7F7F); }},
  };
  for (const Case& c : cases) {
    TIEBitmap src(2, 1, c.format);
    c.set(src, 0, false);
    c.set(src, 1, true);
    TIEBitmap dst(2, 1, ie1g);
    IEThresholdTo1Bit(src, dst, 128);
    EXPECT_EQ(Bits(dst), (std::vector<bool>{false, true})) << int(c.format);
  }
  // An ie1g source is copied as it stands, whatever the threshold.
  TIEBitmap bits(10, 2, ie1g);
  bits.Fill(0);
  bits.SetPixel_ie1g(9, 1, true);
  TIEBitmap copy(1, 1, ie8g);
  IEThresholdTo1Bit(bits, copy, ieThresholdMaxEntropy);
  ASSERT_EQ(copy.GetPixelFormat(), ie1g);
  EXPECT_TRUE(copy.GetPixel_ie1g(9, 1));
  EXPECT_FALSE(copy.GetPixel_ie1g(0, 0));
}

TEST(Threshold, HistogramAverageAndProgress) {
  TIEBitmap g(3, 2, ie8g);
  g.Fill(10);
  g.SetPixel_ie8(2, 1, 250);
  uint32_t h[256];
  h[10] = 99;
  IEGrayHistogram(g, h);
  EXPECT_EQ(h[10], 5u);
  EXPECT_EQ(h[250], 1u);
  EXPECT_EQ(h[11], 0u);

  int r, gr, b;
  TIEBitmap w(2, 2, ie16g);
  w.Fill(65535);
  IEGetAverageValues(w, r, gr, b);
  EXPECT_EQ(r, 255);
  TIEBitmap red(1, 1, ie32RGB);
  red.SetPixel_ie32RGB(0, 0, 0xFFFF0000);
  IEGetAverageValues(red, r, gr, b);
  EXPECT_EQ(r, 255);
  EXPECT_EQ(gr, 0);
  EXPECT_EQ(b, 0);
  TIEBitmap half(2, 3, ie1g);
  half.Fill(0);
  for (int y = 0; y < 3; ++y) half.SetPixel_ie1g(1, y, true);
  IEGetAverageValues(half, r, gr, b);
  EXPECT_EQ(r, 127);  // 255 div 2 per row
  TIEBitmap none;
  IEGetAverageValues(none, r, gr, b);
  EXPECT_EQ(r, 128);

  std::vector<int> reports;
  TIEProgressRecord progress;
  progress.Callback = [&](TObject*, int percent) { reports.push_back(percent); };
  TIEBitmap three(2, 3, ie8g), out(2, 3, ie1g);
  three.Fill(3);
  IEThresholdTo1Bit(three, out, 5, progress);
  EXPECT_EQ(reports, (std::vector<int>{28, 57, 85}));  // trunc((row + 1) 100 / 3.5)
}

// A two-level image resampled with a filter and taken back to one bit by the
// automatic threshold stays two-levelled: a thin white line on black keeps
// black around it (a mean that rounds to 0 made every pixel white).
TEST(Threshold, ResampledBilevelImageStaysTwoLevelled) {
  for (const bool whiteLine : {true, false}) {
    SCOPED_TRACE(whiteLine);
    TIEBitmap lines(600, 600, ie1g);  // the line is under 1 / 512 of the image
    lines.Fill(whiteLine ? 0 : 1);
    for (int y = 0; y < 600; ++y) lines.SetPixel_ie1g(20, y, whiteLine);
    for (const TResampleFilter filter : {rfTriangle, rfLanczos3, rfBicubic}) {
      SCOPED_TRACE(int(filter));
      TIEBitmap resized(100, 100, ie24RGB);
      IEResampleBitmap(lines, resized, filter, nullptr, {});
      TIEBitmap bits(100, 100, ie1g);
      IEThresholdTo1Bit(resized, bits, ieThresholdAuto);
      int line = 0, ground = 0;
      for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) (bits.GetPixel_ie1g(x, y) == whiteLine ? line : ground)++;
      EXPECT_GE(line, 100);         // the line is there
      EXPECT_GE(ground, 100 * 95);  // and the ground around it
    }
  }
}

}  // namespace proc_threshold_test
