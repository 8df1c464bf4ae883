// Pixel-format conversion: the formulas of every pair, the two ways to one bit,
// the palette target, alpha and failure behaviour.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bitmap_cmyk_switch.h"
#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/core/iecolorspace.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/core/iesetup.h"
#include "ieimage/proc/ieresample.h"

namespace bitmap_convert_test {

namespace {

const TIEPixelFormat kFormats[] = {ie1g, ie8p, ie8g, ie16g, ie24RGB, ie32f, ieCMYK, ieRGB48, ieCIELab, ie32RGB};

// A 1 x 1 bitmap of one format holding one value.
std::unique_ptr<TIEBitmap> One(TIEPixelFormat f) {
  auto b = std::make_unique<TIEBitmap>(1, 1, f);
  std::memset(b->GetScanline(0), 0, static_cast<size_t>(b->GetRowLen()));
  return b;
}

TRGB Rgb(uint8_t r, uint8_t g, uint8_t b) { return TRGB{b, g, r}; }

// Source pixels of every format, each with the blue, green, red it stands for.
struct TSample {
  TIEPixelFormat format;
  void (*set)(TIEBitmap&);
  TRGB rgb;
};
const TSample kSamples[] = {
    {ie1g, [](TIEBitmap& b) { b.SetPixel_ie1g(0, 0, true); }, Rgb(255, 255, 255)},
    {ie8p,
     [](TIEBitmap& b) {
       b.SetPaletteColor(7, 0x204080);  // red 0x20, green 0x40, blue 0x80
       b.SetPixel_ie8(0, 0, 7);
     },
     Rgb(0x20, 0x40, 0x80)},
    {ie8g, [](TIEBitmap& b) { b.SetPixel_ie8(0, 0, 200); }, Rgb(200, 200, 200)},
    {ie16g, [](TIEBitmap& b) { b.SetPixel_ie16g(0, 0, 40000); }, Rgb(156, 156, 156)},
    {ie24RGB, [](TIEBitmap& b) { b.SetPixel_ie24RGB(0, 0, Rgb(255, 0, 0)); }, Rgb(255, 0, 0)},
    {ie32f, [](TIEBitmap& b) { b.SetPixel_ie32f(0, 0, 0.5f); }, Rgb(127, 127, 127)},
    {ieCMYK, [](TIEBitmap& b) { b.SetPixel_ieCMYK(0, 0, TCMYK{255, 128, 0, 255}); }, Rgb(255, 128, 0)},
    {ieRGB48, [](TIEBitmap& b) { b.SetPixel_ieRGB48(0, 0, TRGB48{0xFF00, 0x8000, 0x1234}); }, Rgb(255, 128, 0x12)},
    {ieCIELab, [](TIEBitmap& b) { b.SetPixel_ieCIELab(0, 0, IERGBToCIELab(Rgb(10, 200, 30))); },
     IECIELabToRGB(IERGBToCIELab(Rgb(10, 200, 30)))},
    {ie32RGB, [](TIEBitmap& b) { b.SetPixel_ie32RGB(0, 0, 0x7F112233); }, Rgb(0x11, 0x22, 0x33)},
};

int Gray8(TRGB c) { return (c.r * 21 + c.g * 71 + c.b * 8) / 100; }
uint16_t Gray16(uint32_t r, uint32_t g, uint32_t b) { return static_cast<uint16_t>((r * 212 + g * 713 + b * 75) / 1000); }

}  // namespace

// Every source against every non-1-bit target, with the expected value from
// the formulas written out here.
TEST(BitmapConvert, EveryPairFollowsItsFormula) {
  TCMYKThroughICC plainCMYK(false);  // the plain CMYK formulas
  for (const TSample& s : kSamples)
    for (TIEPixelFormat to : kFormats) {
      if (to == ie1g || to == s.format) continue;
      auto src = One(s.format);
      s.set(*src);
      TIEBitmap dst(1, 1, to);
      dst.ConvertFrom(*src);
      const TRGB c = s.rgb;
      SCOPED_TRACE(testing::Message() << "from " << int(s.format) << " to " << int(to));
      switch (to) {
        case ie8p: {
          if (s.format == ie8g || s.format == ie16g || s.format == ie32f) {
            EXPECT_EQ(dst.GetPixel_ie8(0, 0), c.r);  // gray ramp index
            EXPECT_EQ(dst.GetPaletteColor(77), Rgb(77, 77, 77));
          } else {
            EXPECT_EQ(dst.GetPaletteColor(dst.GetPixel_ie8(0, 0)), c);  // exact colour kept
          }
          break;
        }
        case ie8g: EXPECT_EQ(dst.GetPixel_ie8(0, 0), Gray8(c)); break;
        case ie16g: {
          uint16_t expected = Gray16(c.r * 257u, c.g * 257u, c.b * 257u);
          if (s.format == ie32f) expected = 32767;                     // trunc(0.5 x 65535)
          if (s.format == ieRGB48) expected = Gray16(0xFF00, 0x8000, 0x1234);
          if (s.format == ie8g) expected = 200 * 257;
          EXPECT_EQ(dst.GetPixel_ie16g(0, 0), expected);
          break;
        }
        case ie24RGB: EXPECT_EQ(dst.GetPixel_ie24RGB(0, 0), c); break;
        case ie32f: {
          double expected = (c.r * 0.2126 + c.g * 0.7152 + c.b * 0.0722) / 255;
          if (s.format == ie1g) expected = 1.0;
          if (s.format == ie8g) expected = 200 / 255.0;
          if (s.format == ie16g) expected = 40000 / 65535.0;
          if (s.format == ieRGB48) expected = (0xFF00 * 0.2126 / 256 + 0x8000 * 0.7152 / 256 + 0x1234 * 0.0722 / 256) / 255;
          EXPECT_NEAR(dst.GetPixel_ie32f(0, 0), expected, 1e-6);
          break;
        }
        case ieCMYK: EXPECT_EQ(dst.GetPixel_ieCMYK(0, 0), IERGBToCMYK(c)); break;
        case ieRGB48: {
          TRGB48 expected{uint16_t(c.r * 257), uint16_t(c.g * 257), uint16_t(c.b * 257)};
          if (s.format == ie16g) expected = TRGB48{40000, 40000, 40000};
          if (s.format == ie32f) expected = TRGB48{32767, 32767, 32767};
          EXPECT_EQ(dst.GetPixel_ieRGB48(0, 0), expected);
          break;
        }
        case ieCIELab: EXPECT_EQ(dst.GetPixel_ieCIELab(0, 0), IERGBToCIELab(c)); break;
        case ie32RGB:
          EXPECT_EQ(dst.GetPixel_ie32RGB(0, 0), 0xFF000000u | c.b | (c.g << 8) | (c.r << 16));
          break;
        default: break;
      }
    }
}

TEST(BitmapConvert, PinnedValues) {
  auto red = One(ie24RGB);
  red->SetPixel_ie24RGB(0, 0, Rgb(255, 0, 0));
  TIEBitmap g8(1, 1, ie8g), g16(1, 1, ie16g), f(1, 1, ie32f);
  g8.ConvertFrom(*red);
  g16.ConvertFrom(*red);
  f.ConvertFrom(*red);
  EXPECT_EQ(g8.GetPixel_ie8(0, 0), 53);
  EXPECT_EQ(g16.GetPixel_ie16g(0, 0), 13893);
  EXPECT_FLOAT_EQ(f.GetPixel_ie32f(0, 0), 0.2126f);

  // ie16g through a value window 0..1000 of the target.
  TIEBitmap w(3, 1, ie16g);
  w.SetPixel_ie16g(0, 0, 500);
  w.SetPixel_ie16g(1, 0, 1000);
  w.SetPixel_ie16g(2, 0, 40000);
  TIEBitmap rgb(3, 1, ie24RGB);
  rgb.SetRange(0, 1000);
  rgb.ConvertFrom(w);
  EXPECT_EQ(rgb.GetPixel_ie24RGB(0, 0), Rgb(127, 127, 127));
  EXPECT_EQ(rgb.GetPixel_ie24RGB(1, 0), Rgb(255, 255, 255));
  EXPECT_EQ(rgb.GetPixel_ie24RGB(2, 0), Rgb(255, 255, 255));

  // Floats outside 0..1 are held at the ends, never wrapped.
  TIEBitmap fl(2, 1, ie32f);
  fl.SetPixel_ie32f(0, 0, 1.5f);
  fl.SetPixel_ie32f(1, 0, -0.25f);
  TIEBitmap fl8(2, 1, ie8g), fl16(2, 1, ie16g);
  fl8.ConvertFrom(fl);
  fl16.ConvertFrom(fl);
  EXPECT_EQ(fl8.GetPixel_ie8(0, 0), 255);
  EXPECT_EQ(fl8.GetPixel_ie8(1, 0), 0);
  EXPECT_EQ(fl16.GetPixel_ie16g(0, 0), 65535);

  // ie1g into ie8p: entries 0 and 1 black and white, indices the bits.
  TIEBitmap bits(9, 1, ie1g);
  bits.Fill(0);
  bits.SetPixel_ie1g(8, 0, true);
  ASSERT_TRUE(bits.ConvertPixelFormat(ie8p));
  EXPECT_EQ(bits.GetPaletteColor(0), Rgb(0, 0, 0));
  EXPECT_EQ(bits.GetPaletteColor(1), Rgb(255, 255, 255));
  EXPECT_EQ(bits.GetPixel_ie8(7, 0), 0);
  EXPECT_EQ(bits.GetPixel_ie8(8, 0), 1);

  // ie1g into ieCIELab ends with the CIELab pixels of black and white.
  TIEBitmap bw(2, 1, ie1g);
  bw.Fill(0);
  bw.SetPixel_ie1g(1, 0, true);
  ASSERT_TRUE(bw.ConvertPixelFormat(ieCIELab));
  EXPECT_EQ(bw.GetPixel_ieCIELab(0, 0), IERGBToCIELab(Rgb(0, 0, 0)));
  EXPECT_EQ(bw.GetPixel_ieCIELab(1, 0), IERGBToCIELab(Rgb(255, 255, 255)));
}

// The ordered dither's thresholds, row by row: a pixel of column x, row y is
// white when kThresholds[y mod 8][x mod 8] is below its level (gray div 4).
constexpr int kThresholds[8][8] = {
    {0, 48, 12, 60, 3, 51, 15, 63}, {32, 16, 44, 28, 35, 19, 47, 31}, {8, 56, 4, 52, 11, 59, 7, 55},
    {40, 24, 36, 20, 43, 27, 39, 23}, {2, 50, 14, 62, 1, 49, 13, 61}, {34, 18, 46, 30, 33, 17, 45, 29},
    {10, 58, 6, 54, 9, 57, 5, 53},  {42, 26, 38, 22, 41, 25, 37, 21},
};

// The ordered dither of every gray level; near-white is always white.
TEST(BitmapConvert, OrderedDitherToOneBit) {
  // Gray 48 (level 12): white where the threshold is 0 to 11, 1 white.
  const char* const level12[8] = {"1...1...", "........", "1.1.1.1.", "........",
                                  "1...1...", "........", "1.1.1.1.", "........"};
  TIEBitmap pattern(8, 8, ie8g);
  pattern.Fill(48);
  pattern.SetBWConversion(0);
  ASSERT_TRUE(pattern.ConvertPixelFormat(ie1g));
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(pattern.GetPixel_ie1g(x, y), level12[y][x] == '1') << x << "," << y;
  for (int v = 0; v < 256; ++v) {
    TIEBitmap g(16, 16, ie8g);
    g.Fill(v);
    g.SetBWConversion(0);
    ASSERT_TRUE(g.ConvertPixelFormat(ie1g));
    ASSERT_EQ(g.GetPixelFormat(), ie1g);
    const int level = v >= 251 ? 64 : v >> 2;
    EXPECT_EQ(g.GetPixel_ie1g(0, 0), level > 0) << v;
    EXPECT_EQ(g.GetPixel_ie1g(0, 1), level > 32) << v;
    EXPECT_EQ(g.GetPixel_ie1g(1, 0), level > 48) << v;
    EXPECT_EQ(g.GetPixel_ie1g(8 + 7, 8 + 0), level > 63) << v;  // matrix value 63
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) ASSERT_EQ(g.GetPixel_ie1g(x, y), kThresholds[y % 8][x % 8] < level);
  }
  // 16-bit gray dithers on its high byte.
  TIEBitmap w(2, 1, ie16g);
  w.SetPixel_ie16g(0, 0, 0x00FF);
  w.SetPixel_ie16g(1, 0, 0xFFFF);
  w.SetBWConversion(0);
  ASSERT_TRUE(w.ConvertPixelFormat(ie1g));
  EXPECT_FALSE(w.GetPixel_ie1g(0, 0));
  EXPECT_TRUE(w.GetPixel_ie1g(1, 0));
}

TEST(BitmapConvert, AutomaticThresholdToOneBit) {
  // Mean colour (100, 100, 100): gray 100 is the threshold, a pixel at it is white.
  TIEBitmap g(4, 1, ie24RGB);
  const uint8_t values[4] = {40, 99, 100, 161};
  for (int x = 0; x < 4; ++x) g.SetPixel_ie24RGB(x, 0, Rgb(values[x], values[x], values[x]));
  EXPECT_EQ(g.GetBWConversion(), 1);
  ASSERT_TRUE(g.ConvertPixelFormat(ie1g));
  EXPECT_FALSE(g.GetPixel_ie1g(0, 0));
  EXPECT_FALSE(g.GetPixel_ie1g(1, 0));
  EXPECT_TRUE(g.GetPixel_ie1g(2, 0));
  EXPECT_TRUE(g.GetPixel_ie1g(3, 0));
  // An ieRGB48 source thresholds on its ie24RGB form, and is not changed.
  TIEBitmap wide(2, 1, ieRGB48);
  wide.SetPixel_ieRGB48(0, 0, TRGB48{0x1000, 0x1000, 0x1000});
  wide.SetPixel_ieRGB48(1, 0, TRGB48{0xF000, 0xF000, 0xF000});
  TIEBitmap bw(2, 1, ie1g);
  bw.ConvertFrom(wide);
  EXPECT_FALSE(bw.GetPixel_ie1g(0, 0));
  EXPECT_TRUE(bw.GetPixel_ie1g(1, 0));
  EXPECT_EQ(wide.GetPixelFormat(), ieRGB48);
  // Any other method leaves the target as allocated.
  TIEBitmap other(8, 1, ie1g);
  other.Fill(1);
  other.SetBWConversion(7);
  other.ConvertFrom(g);
  EXPECT_TRUE(other.GetPixel_ie1g(3, 0));
}

// Every pair converts through ConvertPixelFormat: gray levels 0 and 255 come
// back as black and white from every format; the alpha channel survives as an
// equal copy and the palette exists only for ie8p.
TEST(BitmapConvert, EveryPairKeepsBlackWhiteAndAlpha) {
  TCMYKThroughICC plainCMYK(false);  // the plain CMYK formulas
  for (TIEPixelFormat from : kFormats)
    for (TIEPixelFormat to : kFormats) {
      SCOPED_TRACE(testing::Message() << "from " << int(from) << " to " << int(to));
      TIEBitmap rgb(2, 1, ie24RGB);
      rgb.SetPixel_ie24RGB(0, 0, Rgb(0, 0, 0));
      rgb.SetPixel_ie24RGB(1, 0, Rgb(255, 255, 255));
      rgb.SetAlpha(1, 0, 77);
      rgb.SetBWConversion(0);
      ASSERT_TRUE(rgb.ConvertPixelFormat(from));
      ASSERT_TRUE(rgb.ConvertPixelFormat(to));
      EXPECT_EQ(rgb.GetPixelFormat(), to);
      EXPECT_EQ(rgb.GetPaletteLen() > 0, to == ie8p);
      ASSERT_TRUE(rgb.HasAlphaChannel());
      EXPECT_EQ(rgb.GetAlpha(0, 0), 255);
      EXPECT_EQ(rgb.GetAlpha(1, 0), 77);
      const TRGB black = rgb.GetPixelAsRGB(0, 0), white = rgb.GetPixelAsRGB(1, 0);
      EXPECT_LE(black.r + black.g + black.b, 3);
      EXPECT_GE(white.r + white.g + white.b, 3 * 253);
    }
}

TEST(BitmapConvert, ConvertFromLeavesTheSourceAndChecksTheSize) {
  // A pair through ie24RGB (ieCMYK to ie8p) reads the source without changing it.
  TIEBitmap cmyk(3, 1, ieCMYK);
  for (int x = 0; x < 3; ++x) cmyk.SetPixel_ieCMYK(x, 0, TCMYK{uint8_t(x * 100), 255, 0, 255});
  TIEBitmap pal(3, 1, ie8p);
  pal.ConvertFrom(cmyk);
  EXPECT_EQ(cmyk.GetPixelFormat(), ieCMYK);
  for (int x = 0; x < 3; ++x) EXPECT_EQ(pal.GetPaletteColor(pal.GetPixel_ie8(x, 0)), cmyk.GetPixelAsRGB(x, 0));

  // Same format: a copy.
  TIEBitmap a(5, 2, ie16g), b(5, 2, ie16g);
  a.SetPixel_ie16g(4, 1, 4321);
  b.ConvertFrom(a);
  EXPECT_EQ(b.GetPixel_ie16g(4, 1), 4321);

  // Another width: nothing at all, not even the alpha channel.
  TIEBitmap wide(6, 2, ie24RGB), target(5, 2, ie8g);
  wide.SetAlpha(0, 0, 10);
  target.Fill(9);
  target.ConvertFrom(wide);
  EXPECT_EQ(target.GetPixel_ie8(0, 0), 9);
  EXPECT_FALSE(target.HasAlphaChannel());
}

TEST(BitmapConvert, FailedConversionKeepsTheContent) {
  TIEBitmap b(64, 64, ie8g);
  b.SetMinFileSize(int64_t{1} << 40);
  b.SetLocation(ieMemory);
  b.SetPixel_ie8(3, 3, 42);
  IEAllowSegments = false;
  IEAllowFileFallback = false;
  IEAllocHook = [](size_t n) -> void* { return n >= 4096 ? nullptr : std::malloc(n); };
  const bool ok = b.ConvertPixelFormat(ieRGB48);
  IEAllocHook = nullptr;
  IEAllowSegments = true;
  IEAllowFileFallback = true;
  EXPECT_FALSE(ok);
  EXPECT_EQ(b.GetPixelFormat(), ie8g);
  EXPECT_EQ(b.GetPixel_ie8(3, 3), 42);
  EXPECT_FALSE(b.SetPixelFormat(ieNull));
  EXPECT_EQ(b.GetPixelFormat(), ie8g);
}

TEST(BitmapConvert, FileStorageConvertsRowByRow) {
  TIEBitmap b;
  b.SetMinFileSize(0);
  b.SetLocation(ieFile);
  ASSERT_TRUE(b.Allocate(300, 40, ie24RGB));
  ASSERT_EQ(b.GetLocation(), ieFile);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 300; ++x) b.SetPixel_ie24RGB(x, y, Rgb(uint8_t(x), uint8_t(y * 6), 0));
  ASSERT_TRUE(b.ConvertPixelFormat(ie8g));
  EXPECT_EQ(b.GetLocation(), ieFile);
  for (int y = 0; y < 40; y += 13)
    for (int x = 0; x < 300; x += 37) ASSERT_EQ(b.GetPixel_ie8(x, y), Gray8(Rgb(uint8_t(x), uint8_t(y * 6), 0)));
}

TEST(BitmapConvert, PlainBitmapLocation) {
  TBitmap vcl(10, 4, pf24bit);
  TIEBitmap b;
  b.EncapsulateVclBitmap(&vcl, false);
  b.SetPixel_ie24RGB(1, 1, Rgb(255, 255, 255));
  // ie8p cannot be made there: the image stays ie24RGB.
  EXPECT_FALSE(b.SetPixelFormat(ie8p));
  EXPECT_EQ(b.GetPixelFormat(), ie24RGB);
  ASSERT_TRUE(b.SetPixelFormat(ie8g));
  EXPECT_EQ(b.GetPixel_ie8(1, 1), 255);
  EXPECT_EQ(vcl.PixelFormat(), pf8bit);

  TBitmap vcl2(10, 4, pf24bit);
  TIEBitmap c;
  c.EncapsulateVclBitmap(&vcl2, false);
  c.SetPixel_ie24RGB(9, 3, Rgb(255, 255, 255));
  c.SetBWConversion(0);
  ASSERT_TRUE(c.SetPixelFormat(ie1g));
  EXPECT_EQ(vcl2.PixelFormat(), pf1bit);
  EXPECT_TRUE(c.GetPixel_ie1g(9, 3));
  ASSERT_TRUE(c.SetPixelFormat(ie24RGB));
  EXPECT_EQ(vcl2.PixelFormat(), pf24bit);
  EXPECT_EQ(c.GetPixel_ie24RGB(9, 3), Rgb(255, 255, 255));
  EXPECT_EQ(c.GetPixel_ie24RGB(0, 0), Rgb(0, 0, 0));
}

// Conversions of big images run in bands of rows over worker threads: every
// pair gives the same bytes with one, two and eight workers.
TEST(BitmapConvert, EveryPairGivesTheSameBytesForOneTwoAndEightWorkers) {
  for (const TIEPixelFormat from : kFormats) {
    TIEBitmap source(37, 29, from);
    uint32_t seed = 12345 + static_cast<uint32_t>(from);
    for (int y = 0; y < source.GetHeight(); ++y) {
      uint8_t* row = source.GetScanline(y);
      for (int64_t i = 0; i < source.GetRowLen(); ++i) row[i] = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
    }
    for (const TIEPixelFormat to : kFormats) {
      if (to == from) continue;
      SCOPED_TRACE(std::to_string(from) + " to " + std::to_string(to));
      std::vector<uint8_t> first;
      for (int workers : {1, 2, 8}) {
        IESetResampleWorkers(workers);
        TIEBitmap b;
        b.Assign(&source);
        ASSERT_TRUE(b.ConvertPixelFormat(to));
        std::vector<uint8_t> bytes;
        const int64_t used = (int64_t{b.GetWidth()} * b.GetBitCount() + 7) / 8;  // not the padding
        for (int y = 0; y < b.GetHeight(); ++y) bytes.insert(bytes.end(), b.GetScanline(y), b.GetScanline(y) + used);
        if (first.empty()) first = bytes;
        else EXPECT_EQ(bytes, first) << workers << " workers";
      }
    }
  }
  IESetResampleWorkers(0);
}

}  // namespace bitmap_convert_test
