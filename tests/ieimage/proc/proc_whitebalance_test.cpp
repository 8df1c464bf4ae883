// White balances, gain and offset (8 and 16 bits) and the histogram matching
// of channels that the RAW reader uses.
#include <gtest/gtest.h>

#include <random>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/proc/ieimageproc.h"
#include "ieimage/proc/iewhitebalance.h"
#include "proc_testing.h"

namespace proc_whitebalance_test {

namespace {
// Two equal rows of the given pixels (undo needs at least 2 x 2).
void TwoRows(TIEBitmap& b, std::initializer_list<TRGB> pixels) {
  b.Allocate(static_cast<int>(pixels.size()), 2, ie24RGB);
  int x = 0;
  for (const TRGB& p : pixels) {
    b.SetPixel_ie24RGB(x, 0, p);
    b.SetPixel_ie24RGB(x++, 1, p);
  }
}
}  // namespace

TEST(WhiteBalance, GrayWorldPinnedFactorsAndEmptyChannel) {
  // Channel means (of non-zero values) 100, 200, 160 for blue, green, red:
  // factors 2, 1, 1.25. The zero pixel counts for no channel.
  TProcOn p;
  TIEBitmap& b = p.Bitmap;
  TwoRows(b, {IECreateRGB(100, 200, 50), IECreateRGB(220, 200, 150), IECreateRGB(0, 0, 0)});
  p.Proc.WhiteBalance_GrayWorld();
  EXPECT_EQ(p.Proc.GetUndoCaption(0), "WhiteBalance_GrayWorld");
  EXPECT_EQ(b.GetPixel_ie24RGB(0, 0), IECreateRGB(125, 200, 100));
  EXPECT_EQ(b.GetPixel_ie24RGB(1, 0), IECreateRGB(255, 200, 255));  // 220 x 1.25 and 150 x 2 clamp

  // No blue at all: blue stays, the others still balance to the largest mean.
  TProcOn q(2, 1, ie24RGB);
  TIEBitmap& nb = q.Bitmap;
  nb.SetPixel_ie24RGB(0, 0, IECreateRGB(50, 100, 0));
  nb.SetPixel_ie24RGB(1, 0, IECreateRGB(50, 100, 0));
  q.Proc.WhiteBalance_GrayWorld();
  EXPECT_EQ(nb.GetPixel_ie24RGB(0, 0), IECreateRGB(100, 100, 0));
}

TEST(WhiteBalance, AutoWhiteUsesOnlyBrightNeutralPixels) {
  // Bright neutral pixels set the factors; dark, saturated or sky-blue ones do not.
  TProcOn p;
  TIEBitmap& b = p.Bitmap;
  TwoRows(b, {IECreateRGB(250, 248, 246), IECreateRGB(200, 30, 30), IECreateRGB(60, 60, 60),
              IECreateRGB(240, 240, 240), IECreateRGB(230, 240, 250)});
  double averages[3];
  IEAutoWhiteAverages(b, averages);
  EXPECT_DOUBLE_EQ(averages[0], 243);
  EXPECT_DOUBLE_EQ(averages[1], 244);
  EXPECT_DOUBLE_EQ(averages[2], 245);
  p.Proc.WhiteBalance_AutoWhite();
  EXPECT_EQ(p.Proc.GetUndoCaption(0), "WhiteBalance_AutoWhite");
  EXPECT_EQ(b.GetPixel_ie24RGB(0, 0), IECreateRGB(255, 255, 255));  // each over 255: limited
  EXPECT_EQ(b.GetPixel_ie24RGB(3, 1), IECreateRGB(249, 250, 251));  // 240 x 255 / 245, / 244, / 243
  EXPECT_EQ(b.GetPixel_ie24RGB(2, 0), IECreateRGB(62, 62, 62));

  // A pale cyan-green (hue 0.4) is never a white reference: nothing remains,
  // every factor is 1.
  TProcOn q(2, 2, ie24RGB);
  TIEBitmap& pale = q.Bitmap;
  pale.Fill(IERGB2TColor(230, 250, 242));
  double h, s, l;
  IERGB2HSL(IECreateRGB(230, 250, 242), h, s, l);
  ASSERT_GT(h, 0.35);
  ASSERT_LT(h, 0.5);
  q.Proc.WhiteBalance_AutoWhite();
  EXPECT_EQ(pale.GetPixel_ie24RGB(1, 1), IECreateRGB(230, 250, 242));
}

TEST(WhiteBalance, GainOffsetEightAndSixteenBitsAndFlatChannels) {
  TProcOn p;
  TIEBitmap& b = p.Bitmap;
  TwoRows(b, {IECreateRGB(50, 7, 0), IECreateRGB(125, 7, 10), IECreateRGB(200, 7, 20)});
  p.Proc.AdjustGainOffset();
  EXPECT_EQ(p.Proc.GetUndoCaption(0), "AdjustGainOffset");
  EXPECT_EQ(b.GetPixel_ie24RGB(0, 0), IECreateRGB(0, 7, 0));  // green has one value: kept
  EXPECT_EQ(b.GetPixel_ie24RGB(1, 0), IECreateRGB(127, 7, 127));
  EXPECT_EQ(b.GetPixel_ie24RGB(2, 0), IECreateRGB(255, 7, 255));

  TProcOn q(2, 1, ieRGB48);
  TIEBitmap& wide = q.Bitmap;
  wide.SetPixel_ieRGB48(0, 0, TRGB48{1000, 500, 9});
  wide.SetPixel_ieRGB48(1, 0, TRGB48{3000, 500, 10});
  q.Proc.AdjustGainOffset();
  EXPECT_EQ(wide.GetPixelFormat(), ieRGB48);
  EXPECT_EQ(wide.GetPixel_ieRGB48(0, 0), (TRGB48{0, 500, 0}));
  EXPECT_EQ(wide.GetPixel_ieRGB48(1, 0), (TRGB48{65535, 500, 65535}));
}

TEST(EqualizeChannels, MatchesTheReferenceDistribution) {
  // Target levels 0..99 in red; reference red spread 100..199: the target's
  // red takes the reference's range, in order.
  TIEBitmap reference(100, 1, ie24RGB), target(100, 1, ie24RGB);
  for (int x = 0; x < 100; ++x) {
    reference.SetPixel_ie24RGB(x, 0, IECreateRGB(uint8_t(100 + x), 50, 50));
    target.SetPixel_ie24RGB(x, 0, IECreateRGB(uint8_t(x), 50, 50));
  }
  IEEqualizeChannels(reference, target);
  int previous = -1;
  for (int x = 0; x < 100; ++x) {
    const TRGB p = target.GetPixel_ie24RGB(x, 0);
    EXPECT_GE(p.r, 100);
    EXPECT_LE(p.r, 199);
    EXPECT_GE(p.r, previous);
    EXPECT_NEAR(p.r, 100 + x, 2) << x;
    previous = p.r;
    EXPECT_EQ(p.g, 50);
  }

  // Against a copy of itself only the rounding of the two maps moves levels.
  std::mt19937 rng(3);
  TIEBitmap photo(64, 48, ie24RGB), copy;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) photo.SetPixel_ie24RGB(x, y, IECreateRGB(uint8_t(rng() % 256), uint8_t(x * 4), uint8_t(y * 5)));
  copy.Assign(&photo);
  IEEqualizeChannels(copy, photo);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      const TRGB a = photo.GetPixel_ie24RGB(x, y), b = copy.GetPixel_ie24RGB(x, y);
      ASSERT_LE(std::abs(a.r - b.r), 3);
      ASSERT_LE(std::abs(a.g - b.g), 3);
      ASSERT_LE(std::abs(a.b - b.b), 3);
    }

  // 16-bit targets are matched by their high byte and written back x 257.
  TIEBitmap wide(100, 1, ieRGB48);
  for (int x = 0; x < 100; ++x) wide.SetPixel_ieRGB48(x, 0, TRGB48{uint16_t(x * 256 + 17), 0, 0});
  IEEqualizeChannels(reference, wide);
  EXPECT_EQ(wide.GetPixel_ieRGB48(0, 0).r % 257, 0);
  EXPECT_NEAR(wide.GetPixel_ieRGB48(50, 0).r / 257, 150, 2);

  // Another reference format, or an empty bitmap: nothing.
  TIEBitmap gray(10, 1, ie8g), untouched(2, 1, ie24RGB), empty;
  gray.Fill(200);
  untouched.Fill(0x010203);
  IEEqualizeChannels(gray, untouched);
  IEEqualizeChannels(empty, untouched);
  EXPECT_EQ(untouched.GetPixel_ie24RGB(1, 0), IETColor2TRGB(0x010203));
}

}  // namespace proc_whitebalance_test
