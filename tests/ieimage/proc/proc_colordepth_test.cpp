// Colour-depth routines: quantization in place, ordered dither, 1-bit
// expansion, the two-colour test, negative, gray and the colour count.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "../bitmap/bitmap_cmyk_switch.h"
#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/bitmap/vclbitmap.h"
#include "ieimage/core/iecolorspace.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/proc/iecolordepth.h"

namespace proc_colordepth_test {

namespace {
// Braces on TRGB take blue first, so this wrapper lets the tests write colours as red, green,
// blue. The raw TRGB{...} literal in the negative test is blue first.
TRGB Rgb(uint8_t r, uint8_t g, uint8_t b) { return TRGB{b, g, r}; }
// Packs the three channels into one 24-bit key for each pixel and counts the distinct keys in a
// set. It does not use IECalcImageNumColors, so the quantizer is judged independently of the
// library's own count.
int CountColours(TIEBitmap& b) {
  std::set<uint32_t> s;
  for (int y = 0; y < b.GetHeight(); ++y)
    for (int x = 0; x < b.GetWidth(); ++x) {
      const TRGB p = b.GetPixel_ie24RGB(x, y);
      s.insert(p.b | (p.g << 8) | (p.r << 16));
    }
  return static_cast<int>(s.size());
}
}  // namespace

TEST(ColorDepth, QuantizeBitmapInPlace) {
  TIEBitmap many(30, 10, ie24RGB);
  // Red wraps at 256, but green then differs: i = 0 gives (0, 0, 0) and i = 256 gives (0, 128, 0).
  // So all 300 pixels are distinct, which is more than the 256 colours asked for.
  for (int i = 0; i < 300; ++i) many.SetPixel_ie24RGB(i % 30, i / 30, Rgb(uint8_t(i), uint8_t(i / 2), uint8_t(i * 3)));
  ASSERT_EQ(CountColours(many), 300);
  std::vector<TRGB> palette(256);
  std::vector<int> reports;
  IEQuantizeBitmap(many, 256, palette.data(), [&](TObject*, int p) { reports.push_back(p); });
  EXPECT_LE(CountColours(many), 256);
  // Progress goes by rows: ten reports for an image ten rows high, not one for each of its 300
  // pixels.
  EXPECT_EQ(reports.size(), 10u);
  EXPECT_EQ(reports.back(), 95);  // trunc(10 x 100 / 10.5)
  for (int y = 0; y < 10; ++y)  // every pixel is a palette entry
    for (int x = 0; x < 30; ++x) {
      const TRGB p = many.GetPixel_ie24RGB(x, y);
      EXPECT_NE(std::find(palette.begin(), palette.end(), p), palette.end());
    }

  TIEBitmap few(10, 10, ie24RGB);
  // Red alone separates these 100 colours. They fit in 256 entries, so quantizing has nothing to
  // merge and must return the pixels bit for bit.
  for (int i = 0; i < 100; ++i) few.SetPixel_ie24RGB(i % 10, i / 10, Rgb(uint8_t(i), 7, uint8_t(255 - i)));
  TIEBitmap before(1, 1, ie24RGB);
  before.Assign(&few);
  // The palette and the progress callback may both be left out.
  IEQuantizeBitmap(few, 256);
  EXPECT_TRUE(IESameBitmaps(few, before));
  TIEBitmap gray(2, 2, ie8g);
  IEQuantizeBitmap(gray, 2);  // not ie24RGB: unchanged
  EXPECT_EQ(gray.GetPixelFormat(), ie8g);
}

// The ordered dither's thresholds, row by row: a pixel of column x, row y is
// white when kDitherThresholds[y mod 8][x mod 8] is below its level.
constexpr int kDitherThresholds[8][8] = {
    {0, 48, 12, 60, 3, 51, 15, 63}, {32, 16, 44, 28, 35, 19, 47, 31}, {8, 56, 4, 52, 11, 59, 7, 55},
    {40, 24, 36, 20, 43, 27, 39, 23}, {2, 50, 14, 62, 1, 49, 13, 61}, {34, 18, 46, 30, 33, 17, 45, 29},
    {10, 58, 6, 54, 9, 57, 5, 53},  {42, 26, 38, 22, 41, 25, 37, 21},
};

TEST(ColorDepth, OrderedDitherKeepsWhiteAndAlpha) {
  // Gray 160 (level 40): white where the threshold is 0 to 39.
  const char* const level40[8] = {"1.1.1.1.", "11.111.1", "1.1.1.1.", ".111.111",
                                  "1.1.1.1.", "11.111.1", "1.1.1.1.", ".111.111"};
  TIEBitmap pattern(8, 8, ie24RGB);
  pattern.Fill(0xA0A0A0);
  IEConvertToBWOrdered(pattern);
  ASSERT_EQ(pattern.GetPixelFormat(), ie1g);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(pattern.GetPixel_ie1g(x, y), level40[y][x] == '1') << x << "," << y;

  TIEBitmap ramp(256, 8, ie24RGB);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 256; ++x) ramp.SetPixel_ie24RGB(x, y, Rgb(uint8_t(x), uint8_t(x), uint8_t(x)));
  // Column 7 of row 0 has the highest threshold, 63, so this is where a level of 62 and the
  // special level 64 give different results.
  ramp.SetPixel_ie24RGB(7, 0, Rgb(251, 251, 250));  // not all three at 251: gray 250, level 62
  // Alpha is set before the conversion, which changes the pixel format in place and must carry the
  // alpha over.
  ramp.SetAlpha(3, 3, 9);
  IEConvertToBWOrdered(ramp);
  ASSERT_EQ(ramp.GetPixelFormat(), ie1g);
  EXPECT_EQ(ramp.GetAlpha(3, 3), 9);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 256; ++x) {
      // This pixel no longer holds the ramp's gray 7, so the formula below does not describe it;
      // it is checked on its own after the loop.
      if (x == 7 && y == 0) continue;
      // Level 64 lies above every threshold, so near-white stays solid. The plain shift would give
      // 255 >> 2 = 63, and 63 < 63 is false, which would leave one black dot in each 8 x 8 tile of
      // pure white.
      const int level = x >= 251 ? 64 : x >> 2;
      ASSERT_EQ(ramp.GetPixel_ie1g(x, y), kDitherThresholds[y][x % 8] < level) << x << "," << y;
    }
  EXPECT_FALSE(ramp.GetPixel_ie1g(7, 0));  // threshold 63, level 62: black
  EXPECT_TRUE(ramp.GetPixel_ie1g(252, 0));
  // Level 0 is not above any threshold, not even 0, so black gets no white dots.
  EXPECT_FALSE(ramp.GetPixel_ie1g(0, 5));

  TIEBitmap t(3, 1, ie24RGB);
  t.Fill(0);
  t.SetPixel_ie24RGB(2, 0, Rgb(255, 255, 255));
  IEConvertToBWThreshold(t, 128);
  ASSERT_EQ(t.GetPixelFormat(), ie1g);
  EXPECT_FALSE(t.GetPixel_ie1g(0, 0));
  EXPECT_TRUE(t.GetPixel_ie1g(2, 0));
}

TEST(ColorDepth, ExpandOneBit) {
  // Widths 1 to 17 cover rows that end inside a byte, exactly on a byte (8 and 16) and one bit
  // past it (9 and 17).
  for (int w = 1; w <= 17; ++w) {
    TIEBitmap bits(w, 2, ie1g);
    bits.Fill(0);
    // Only row 1 gets bits, one in three. Row 0 stays black, so a mix-up of rows or a wrong bit
    // order shows.
    for (int x = 0; x < w; x += 3) bits.SetPixel_ie1g(x, 1, true);
    // The target starts with the wrong size and format; the routine has to set both itself.
    TIEBitmap rgb(1, 1, ie8g);
    IEExpand1To24Bitmap(bits, rgb);
    ASSERT_EQ(rgb.GetPixelFormat(), ie24RGB);
    ASSERT_EQ(rgb.GetWidth(), w);
    for (int x = 0; x < w; ++x) {
      EXPECT_EQ(rgb.GetPixel_ie24RGB(x, 0), Rgb(0, 0, 0));
      EXPECT_EQ(rgb.GetPixel_ie24RGB(x, 1), x % 3 == 0 ? Rgb(255, 255, 255) : Rgb(0, 0, 0));
    }
  }
  TBitmap mono(11, 2, pf1bit), out(3, 3, pf8bit);
  // Pixel 10 is bit 10 - 8 = 2 of byte 1, counted from the top bit: 0x80 >> 2 = 0x20.
  mono.Scanline(1)[1] = 0x20;  // pixel 10 of row 1
  IEConvertVclBitmap1To24(mono, out);
  ASSERT_EQ(out.PixelFormat(), pf24bit);
  ASSERT_EQ(out.Width(), 11);
  // With three bytes to a pixel, byte 30 is the start of pixel 10 and byte 27 the start of pixel
  // 9, its black neighbour.
  EXPECT_EQ(out.Scanline(1)[30], 255);
  EXPECT_EQ(out.Scanline(1)[27], 0);
  EXPECT_EQ(out.Scanline(0)[30], 0);
}

TEST(ColorDepth, TwoColoursToOneBit) {
  TRGB c0, c1;
  // One colour: both entries hold it, the bits its nearer end of black and
  // white; black or white alone keep the black-and-white pair.
  for (const TRGB colour : {Rgb(0, 255, 0), Rgb(120, 0, 0), Rgb(0, 0, 0), Rgb(255, 255, 255)}) {
    TIEBitmap one(3, 3, ie24RGB);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 3; ++x) one.SetPixel_ie24RGB(x, y, colour);
    auto flat = IEConvertTwoColorsTo1Bit(one, c0, c1);
    ASSERT_NE(flat, nullptr);
    // Green is enough to tell the light colours from the dark in this list: pure green and white
    // have 255, dark red and black have 0.
    const bool light = colour.g == 255;
    const bool blackOrWhite = colour == Rgb(0, 0, 0) || colour == Rgb(255, 255, 255);
    EXPECT_EQ(c0, blackOrWhite ? Rgb(0, 0, 0) : colour);
    EXPECT_EQ(c1, blackOrWhite ? Rgb(255, 255, 255) : colour);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 3; ++x) EXPECT_EQ(flat->GetPixel_ie1g(x, y), light);
  }

  // The lighter colour comes first: bits are inverted so that 0 is the darker.
  TIEBitmap two(9, 2, ie24RGB);
  two.Fill(0xFFFFFF);
  // The dark pixel is the last one scanned, so white is met first and the pair has to be swapped.
  // Column 8 is also the first bit of the row's second byte.
  two.SetPixel_ie24RGB(8, 1, Rgb(0, 0, 128));
  auto bw = IEConvertTwoColorsTo1Bit(two, c0, c1);
  ASSERT_NE(bw, nullptr);
  EXPECT_EQ(c0, Rgb(0, 0, 128));
  EXPECT_EQ(c1, Rgb(255, 255, 255));
  EXPECT_FALSE(bw->GetPixel_ie1g(8, 1));
  EXPECT_TRUE(bw->GetPixel_ie1g(0, 0));

  // Any format: ie8g with two levels, the darker first.
  TIEBitmap g(2, 1, ie8g);
  g.SetPixel_ie8(0, 0, 10);
  g.SetPixel_ie8(1, 0, 20);
  auto gb = IEConvertTwoColorsTo1Bit(g, c0, c1);
  ASSERT_NE(gb, nullptr);
  EXPECT_EQ(c0, Rgb(10, 10, 10));
  EXPECT_TRUE(gb->GetPixel_ie1g(1, 0));

  // A third colour in the first row ends the scan after that row.
  TIEBitmap three(3, 50, ie24RGB);
  three.Fill(0);
  three.SetPixel_ie24RGB(1, 0, Rgb(1, 1, 1));
  three.SetPixel_ie24RGB(2, 0, Rgb(2, 2, 2));
  // More than two colours cannot be held in one bit, and the caller learns this from the null
  // result.
  EXPECT_EQ(IEConvertTwoColorsTo1Bit(three, c0, c1), nullptr);
}

TEST(ColorDepth, NegativeOfEveryFormat) {
  TCMYKThroughICC plainCMYK(false);  // the plain CMYK formulas
  TIEBitmap w(2, 1, ieRGB48);
  w.SetPixel_ieRGB48(0, 0, TRGB48{1000, 2000, 3000});
  w.SetPixel_ieRGB48(1, 0, TRGB48{0, 0, 0});
  IENegative(w, 0, 0, 2, 1);
  EXPECT_EQ(w.GetPixel_ieRGB48(0, 0), (TRGB48{64535, 63535, 62535}));
  EXPECT_EQ(w.GetPixel_ieRGB48(1, 0), (TRGB48{65535, 65535, 65535}));

  // ie1g: only the rectangle's bits.
  TIEBitmap bits(20, 3, ie1g);
  bits.Fill(0);
  // The right and bottom bounds are exclusive: columns 3 to 12 of row 1. The span starts inside
  // the first byte and ends inside the second, so both need a partial mask.
  IENegative(bits, 3, 1, 13, 2);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 20; ++x) EXPECT_EQ(bits.GetPixel_ie1g(x, y), y == 1 && x >= 3 && x < 13) << x << "," << y;

  TIEBitmap pal(2, 2, ie8p);
  pal.SetPaletteColor(3, 0x102030);
  IENegative(pal, 0, 0, 1, 1);
  // The number passed above has red in its high byte: red 0x10, green 0x20, blue 0x30. The
  // negative is red 0xEF, green 0xDF, blue 0xCF, written blue first. The palette entry itself is
  // inverted, so the effect is not confined to the rectangle's pixels.
  EXPECT_EQ(pal.GetPaletteColor(3), (TRGB{0xCF, 0xDF, 0xEF}));

  TIEBitmap f(1, 1, ie32f);
  f.SetPixel_ie32f(0, 0, 0.25f);
  IENegative(f, 0, 0, 1, 1);
  EXPECT_FLOAT_EQ(f.GetPixel_ie32f(0, 0), 0.75f);

  TIEBitmap q(1, 1, ie32RGB);
  q.SetPixel_ie32RGB(0, 0, 0x7F102030);
  IENegative(q, -5, -5, 99, 99);  // clipped
  // The top byte 0x7F is kept; only the three colour bytes are inverted, such as 0x10 to 0xEF.
  EXPECT_EQ(q.GetPixel_ie32RGB(0, 0), 0x7FEFDFCFu);

  TIEBitmap g16(1, 1, ie16g), g8(1, 1, ie8g), c(1, 1, ieCMYK), lab(1, 1, ieCIELab);
  g16.SetPixel_ie16g(0, 0, 1);
  g8.SetPixel_ie8(0, 0, 1);
  c.SetPixel_ieCMYK(0, 0, IERGBToCMYK(Rgb(255, 0, 0)));
  lab.SetPixel_ieCIELab(0, 0, IERGBToCIELab(Rgb(0, 0, 0)));
  for (TIEBitmap* b : {&g16, &g8, &c, &lab}) IENegative(*b, 0, 0, 1, 1);
  EXPECT_EQ(g16.GetPixel_ie16g(0, 0), 65534);
  EXPECT_EQ(g8.GetPixel_ie8(0, 0), 254);
  EXPECT_EQ(c.GetPixelAsRGB(0, 0), Rgb(0, 255, 255));
  const TRGB white = lab.GetPixelAsRGB(0, 0);
  // Black comes back through CIELab as nearly white, so the three channels together may fall 6
  // units short of 765.
  EXPECT_GE(white.r + white.g + white.b, 3 * 253);
}

TEST(ColorDepth, GrayAndColourCount) {
  TIEBitmap b(4, 3, ie24RGB);
  b.Fill(0x0000FF);  // TColor red
  std::vector<int> reports;
  IEConvertToGray(b, 1, 1, 3, 3, [&](TObject*, int p) { reports.push_back(p); });
  EXPECT_EQ(b.GetPixel_ie24RGB(0, 0), Rgb(255, 0, 0));
  // Pure red becomes 53, a weight of about 0.21, where an equal mean of the channels would give
  // 85.
  EXPECT_EQ(b.GetPixel_ie24RGB(1, 1), Rgb(53, 53, 53));
  EXPECT_EQ(b.GetPixel_ie24RGB(3, 2), Rgb(255, 0, 0));
  EXPECT_EQ(reports, (std::vector<int>{66, 133}));  // trunc(k 100 / 1.5): above 100 at the end

  EXPECT_EQ(IECalcImageNumColors(b, 0, 0, 4, 3), 2);
  // Column 0 lies outside the rectangle turned gray above, so only red is left to count.
  EXPECT_EQ(IECalcImageNumColors(b, 0, 0, 1, 3), 1);
  TIEBitmap bits(3, 3, ie1g), gray(3, 3, ie8g);
  // No pixel was written here: the answer for ie1g comes from the format. For ie8g, below, it is
  // 0, which means not counted rather than no colours.
  EXPECT_EQ(IECalcImageNumColors(bits, 0, 0, 3, 3), 2);
  EXPECT_EQ(IECalcImageNumColors(gray, 0, 0, 3, 3), 0);
  TIEBitmap many(64, 64, ie24RGB);
  // Red holds the low eight bits of i and green the rest, so no two of the 4096 pixels are equal.
  for (int i = 0; i < 4096; ++i) many.SetPixel_ie24RGB(i % 64, i / 64, Rgb(uint8_t(i), uint8_t(i >> 8), 0));
  EXPECT_EQ(IECalcImageNumColors(many, 0, 0, 64, 64), 4096);
}

}  // namespace proc_colordepth_test
