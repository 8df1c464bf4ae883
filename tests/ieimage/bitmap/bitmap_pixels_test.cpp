// Pixel access, palette, alpha channel, whole-image tests, rectangle copies and
// copies from plain and DIB bitmaps.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/bitmap/iedibbitmap.h"
#include "ieimage/core/iecolorspace.h"

namespace bitmap_pixels_test {

// The full flag is kept by the setters: a write below the format's maximum clears it, while a
// write of the maximum leaves it as it was. The test starts from a set flag each time, because a
// cleared one could not show the difference.
TEST(BitmapPixels, TypedAccessorsAndTheFullFlag) {
  TIEBitmap b1(9, 1, ie1g);
  b1.Fill(1);
  EXPECT_TRUE(b1.GetFull());
  EXPECT_TRUE(b1.GetPixel_ie1g(8, 0));
  b1.SetPixel_ie1g(8, 0, false);
  EXPECT_FALSE(b1.GetFull());
  // One-bit rows put the leftmost pixel in the top bit, so pixel 8 is bit 0x80 of the second byte.
  EXPECT_EQ(b1.GetScanline(0)[1] & 0x80, 0);

  // The lower values sit right beside the maximum (254, 65534, 0.999), so a check that merely
  // looked for large values would fail here. The 48-bit case lowers a single channel, which must
  // be enough to clear the flag.
  struct FullCase {
    TIEPixelFormat format;
    void (*set)(TIEBitmap&, bool max);
  } cases[] = {
      {ie8g, [](TIEBitmap& b, bool m) { b.SetPixel_ie8(0, 0, m ? 255 : 254); }},
      {ie16g, [](TIEBitmap& b, bool m) { b.SetPixel_ie16g(0, 0, m ? 65535 : 65534); }},
      {ie32f, [](TIEBitmap& b, bool m) { b.SetPixel_ie32f(0, 0, m ? 1.0f : 0.999f); }},
      {ieRGB48, [](TIEBitmap& b, bool m) { b.SetPixel_ieRGB48(0, 0, TRGB48{65535, 65535, uint16_t(m ? 65535 : 0)}); }},
  };
  for (const auto& c : cases) {
    TIEBitmap b(2, 2, c.format);
    // The flag is set by hand, whatever the pixels hold. The maximum is written first, since the
    // second write clears the flag.
    b.SetFull(true);
    c.set(b, true);
    EXPECT_TRUE(b.GetFull()) << int(c.format);
    c.set(b, false);
    EXPECT_FALSE(b.GetFull()) << int(c.format);
  }
  // Two bytes a pixel put x = 2 at byte 4 of the row.
  TIEBitmap w(3, 2, ie16g);
  w.SetPixel_ie16g(2, 1, 0xABCD);
  EXPECT_EQ(w.GetScanline(1)[4], 0xCD);  // low byte first
  EXPECT_EQ(w.GetPixel_ie16g(2, 1), 0xABCD);
  TIEBitmap rgb(3, 2, ie24RGB);
  rgb.SetPixel_ie24RGB(1, 1, TRGB{1, 2, 3});
  EXPECT_EQ(rgb.GetPixelAddr_ie24RGB(1, 1)->g, 2);
}

// TRGB lists blue, green, red in that order, so the expected triples read backwards from the usual
// RGB.
TEST(BitmapPixels, PixelAsRGBForEveryFormat) {
  TIEBitmap b1(2, 1, ie1g);
  b1.Fill(0);
  b1.SetPixel_ie1g(1, 0, true);
  EXPECT_EQ(b1.GetPixelAsRGB(1, 0), (TRGB{255, 255, 255}));
  EXPECT_EQ(b1.GetPixelAsRGB(0, 0), (TRGB{0, 0, 0}));

  // Palette colours are given with red in the high byte: 0x102030 is red 0x10, green 0x20, blue
  // 0x30. Fill takes its colour the other way round, with red in the low byte.
  TIEBitmap p(1, 1, ie8p);
  p.SetPaletteColor(7, 0x102030);
  p.SetPixel_ie8(0, 0, 7);
  EXPECT_EQ(p.GetPixelAsRGB(0, 0), (TRGB{0x30, 0x20, 0x10}));

  TIEBitmap g(1, 1, ie8g);
  g.SetPixel_ie8(0, 0, 77);
  EXPECT_EQ(g.GetPixelAsRGB(0, 0), (TRGB{77, 77, 77}));

  // 40000 / 256 = 156.25, which shows as 156.
  TIEBitmap g16(1, 1, ie16g);
  g16.SetPixel_ie16g(0, 0, 40000);
  EXPECT_EQ(g16.GetPixelAsRGB(0, 0), (TRGB{156, 156, 156}));

  // 0.5 gives 127.5 and the fraction is dropped. Without the limit, 1.5 would give 382, which as a
  // byte wraps to 126, a mid gray instead of white.
  struct FloatCase {
    float v;
    uint8_t out;
  } floats[] = {{0.5f, 127}, {1.0f, 255}, {1.5f, 255}, {-0.5f, 0}};  // held inside 0..1, never wrapped
  for (const auto& c : floats) {
    TIEBitmap f(1, 1, ie32f);
    f.SetPixel_ie32f(0, 0, c.v);
    EXPECT_EQ(f.GetPixelAsRGB(0, 0), (TRGB{c.out, c.out, c.out})) << c.v;
  }

  // All four channels at 255 read as white, so 255 stands for no ink.
  TIEBitmap k(1, 1, ieCMYK);
  k.SetPixel_ieCMYK(0, 0, TCMYK{255, 255, 255, 255});
  EXPECT_EQ(k.GetPixelAsRGB(0, 0), (TRGB{255, 255, 255}));

  // TRGB48 starts with red, unlike TRGB. The high byte is what counts: 0xFF00 gives a full 255,
  // where a division by 257 would give 254.
  TIEBitmap r48(1, 1, ieRGB48);
  r48.SetPixel_ieRGB48(0, 0, TRGB48{0xFF00, 0, 0});
  EXPECT_EQ(r48.GetPixelAsRGB(0, 0), (TRGB{0, 0, 255}));

  TIEBitmap lab(1, 1, ieCIELab);
  lab.SetPixel_ieCIELab(0, 0, IERGBToCIELab(TRGB{255, 255, 255}));
  EXPECT_EQ(lab.GetPixelAsRGB(0, 0), (TRGB{255, 255, 255}));

  // The low byte 0x11 is blue, then come green and red; the top byte 0x44 does not reach the
  // result.
  TIEBitmap r32(1, 1, ie32RGB);
  r32.SetPixel_ie32RGB(0, 0, 0x44332211);
  EXPECT_EQ(r32.GetPixelAsRGB(0, 0), (TRGB{0x11, 0x22, 0x33}));

  // A bitmap without pixels answers with a default TRGB instead of reading a row.
  TIEBitmap none;
  EXPECT_EQ(none.GetPixelAsRGB(0, 0), (TRGB{}));
}

TEST(BitmapPixels, Palette) {
  TIEBitmap p(2, 2, ie8p);
  EXPECT_EQ(p.GetPaletteLen(), 256);
  p.SetPaletteColor(255, 0xFFEEDD);
  p.SetPaletteColor(256, 0x123456);  // outside: ignored
  p.SetPaletteColor(-1, 0x123456);
  EXPECT_EQ(p.GetPaletteColor(255), (TRGB{0xDD, 0xEE, 0xFF}));
  EXPECT_EQ(p.GetPaletteColor(256), (TRGB{}));
  // The number of quantize colours travels with the palette in CopyPaletteTo, and falls back to
  // 256 below when the source has no palette.
  p.SetQuantizeColors(16);
  TIEBitmap target(1, 1, ie24RGB);
  p.CopyPaletteTo(&target);
  EXPECT_EQ(target.GetPaletteLen(), 256);
  EXPECT_EQ(target.GetQuantizeColors(), 16);
  EXPECT_EQ(target.GetPaletteColor(255), (TRGB{0xDD, 0xEE, 0xFF}));
  TIEBitmap noPalette(1, 1, ie24RGB);
  noPalette.CopyPaletteTo(&target);  // the target's palette is dropped
  EXPECT_EQ(target.GetPaletteLen(), 0);
  EXPECT_EQ(target.GetQuantizeColors(), 256);
  EXPECT_EQ(target.GetPaletteBuffer(), nullptr);
  target.SetPaletteLen(16);
  EXPECT_EQ(target.GetPaletteLen(), 16);
  EXPECT_NE(target.GetPaletteBuffer(), nullptr);
  // At the plain-bitmap location the palette reaches the TBitmap's colour table.
  TIEBitmap v;
  // The location is chosen before Allocate, so that the pixels and the colour table are created in
  // the TBitmap.
  v.SetLocation(ieTBitmap);
  ASSERT_TRUE(v.Allocate(2, 2, ie8p));
  v.SetPaletteColor(4, 0x0A0B0C);
  EXPECT_EQ(v.GetVclBitmap()->ColorTable()[4].rgbRed, 0x0A);
  EXPECT_EQ(v.GetVclBitmap()->ColorTable()[4].rgbBlue, 0x0C);
}

// Reading alpha has a side effect: GetAlpha makes the channel if there is none. The pointer taken
// from GetAlphaChannel stays owned by the bitmap and must not be used once another channel is
// attached.
TEST(BitmapPixels, AlphaChannel) {
  TIEBitmap b(3, 3, ie24RGB);
  EXPECT_FALSE(b.HasAlphaChannel());
  EXPECT_EQ(b.GetAlpha(1, 1), 255);  // created on demand, opaque and full
  ASSERT_TRUE(b.HasAlphaChannel());
  TIEBitmap* alpha = b.GetAlphaChannel();
  EXPECT_TRUE(alpha->GetFull());
  EXPECT_TRUE(alpha->GetIsAlpha());
  EXPECT_EQ(alpha->GetPixelFormat(), ie8g);
  // The channel has no alpha of its own, so asking for it gives null rather than creating a
  // further level.
  EXPECT_EQ(alpha->GetAlphaChannel(), nullptr);
  // Two flags are watched, the image's and the channel's. Alpha 255 leaves both set, and a single
  // 128 clears both, since an image with a translucent pixel no longer counts as full.
  b.SetFull(true);
  b.SetAlpha(0, 0, 255);
  EXPECT_TRUE(alpha->GetFull());
  EXPECT_TRUE(b.GetFull());
  b.SetAlpha(0, 0, 128);
  EXPECT_FALSE(alpha->GetFull());
  EXPECT_FALSE(b.GetFull());
  EXPECT_EQ(alpha->GetAlpha(0, 0), 128);  // an alpha channel reads itself
  // Attaching frees the previous channel (no leak under the sanitizer).
  auto other = std::make_unique<TIEBitmap>(3, 3, ie8g);
  // The channel is handed over with std::move, so the bitmap owns it from here on; being attached
  // also marks it as alpha.
  other->Fill(7);
  b.AttachAlphaChannel(std::move(other));
  EXPECT_EQ(b.GetAlpha(2, 2), 7);
  EXPECT_TRUE(b.GetAlphaChannel()->GetIsAlpha());
}

// Each channel becomes (c * a + bg * (255 - a)) / 255 without the fraction: 200 at alpha 128 on
// black is 25600 / 255 = 100.39, so 100, and black at 128 on white is 127. A pixel of the
// background's own colour stays 100 at alpha 64.
TEST(BitmapPixels, RemoveAlphaChannelMergesTowardTheBackground) {
  struct Case {
    uint8_t c, a;
    TColor bg;
    uint8_t out;
  } cases[] = {
      {200, 128, 0x000000, 100}, {200, 0, 0x000000, 0}, {255, 255, 0x000000, 255},  // opaque stays exact
      {0, 255, 0xFFFFFF, 0},     {0, 128, 0xFFFFFF, 127}, {100, 64, 0x646464, 100},
  };
  for (const auto& c : cases) {
    TIEBitmap b(1, 1, ie24RGB);
    b.SetPixel_ie24RGB(0, 0, TRGB{c.c, c.c, c.c});
    b.SetAlpha(0, 0, c.a);
    b.RemoveAlphaChannel(true, c.bg);
    EXPECT_FALSE(b.HasAlphaChannel());
    EXPECT_EQ(b.GetPixel_ie24RGB(0, 0), (TRGB{c.out, c.out, c.out})) << int(c.c) << " a " << int(c.a);
  }
  TIEBitmap g(1, 1, ie8g);
  g.SetPixel_ie8(0, 0, 200);
  g.SetAlpha(0, 0, 0);
  g.RemoveAlphaChannel(true, 0);  // other formats: only dropped
  EXPECT_EQ(g.GetPixel_ie8(0, 0), 200);
  EXPECT_FALSE(g.HasAlphaChannel());
}

// Nine pixels leave seven unused bits in the second byte, and these must not sway the answer. The
// rows are written through GetScanline, past the setters, so ComputeFull has to run before the
// flag is read.
TEST(BitmapPixels, WholeImageTestsLookAtPixelBitsOnly) {
  // 9 white pixels: the second byte holds pixel 8 only.
  TIEBitmap b(9, 2, ie1g);
  std::memset(b.GetScanline(0), 0xFF, 1);
  b.GetScanline(0)[1] = 0x80;
  std::memset(b.GetScanline(1), 0xFF, 1);
  b.GetScanline(1)[1] = 0x80;
  b.ComputeFull();
  EXPECT_TRUE(b.GetFull());
  b.GetScanline(1)[1] = 0x00;
  b.ComputeFull();
  EXPECT_FALSE(b.GetFull());
  TIEBitmap z(9, 1, ie1g);
  z.GetScanline(0)[0] = 0;
  z.GetScanline(0)[1] = 0x7F;  // padding bits only
  EXPECT_TRUE(z.IsAllZero());
  z.GetScanline(0)[1] = 0x80;
  EXPECT_FALSE(z.IsAllZero());

  // In CMYK and Lab a gray does not have equal channel values, so comparing raw channels would not
  // do for all of these formats.
  struct GrayCase {
    TIEPixelFormat format;
    bool gray;
  } grays[] = {{ie24RGB, true}, {ie32RGB, true}, {ieRGB48, true}, {ieCMYK, true}, {ieCIELab, true}, {ie8g, true}};
  for (const auto& c : grays) {
    TIEBitmap t(3, 2, c.format);
    t.Fill(0x808080);
    EXPECT_EQ(t.IsGrayscale(), c.gray) << int(c.format);
  }
  TIEBitmap colour(3, 2, ie24RGB);
  colour.Fill(0x808080);
  colour.SetPixel_ie24RGB(2, 1, TRGB{1, 2, 3});
  EXPECT_FALSE(colour.IsGrayscale());
  TIEBitmap pal(1, 1, ie8p);
  for (int i = 0; i < 256; ++i) pal.SetPaletteColor(i, i * 0x010101u);
  EXPECT_TRUE(pal.IsGrayscale());
  // One coloured entry is enough, although no pixel was set to index 9: the palette itself is
  // judged.
  pal.SetPaletteColor(9, 0x010203);
  EXPECT_FALSE(pal.IsGrayscale());
}

// Source pixels hold 10 * y + x, so a value names its origin: 42 is column 2 of row 4. The
// untouched target holds 99, which no source pixel has.
TEST(BitmapPixels, CopyRectClipsAndCopiesByFormat) {
  TIEBitmap src(5, 5, ie8g);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) src.SetPixel_ie8(x, y, static_cast<uint8_t>(10 * y + x));
  struct Case {
    int sx, sy, dx, dy, w, h;
    // Expected target content of a 5 x 5 target filled with 99, row by row.
    std::vector<int> changedAt;  // x, y, value triples
  } cases[] = {
      {0, 0, -2, 0, 5, 5, {0, 0, 2, 2, 0, 4, 0, 4, 42}},  // columns 2..4 to 0..2
      {3, 3, 0, 0, 10, 10, {0, 0, 33, 1, 1, 44}},
      {0, 0, 4, 4, 3, 3, {4, 4, 0}},
      // Parts outside the source or the target are cut on both sides.
      {-3, 0, 0, 0, 1, 1, {0, 0, 99}},
      {-2, 0, 0, 0, 3, 1, {0, 0, 99, 1, 0, 99, 2, 0, 0}},
      {0, 0, 7, 0, 2, 2, {4, 0, 99, 4, 1, 99}},
      {6, 0, 0, 0, 2, 2, {0, 0, 99}},
  };
  // With source x -2 and width 3, the columns -2 and -1 are cut together with their target columns
  // 0 and 1, which keep 99. Source column 0 still lands on target column 2; the cut does not shift
  // it to the left.
  for (const auto& c : cases) {
    TIEBitmap t(5, 5, ie8g);
    t.Fill(99);
    src.CopyRectTo(t, c.sx, c.sy, c.dx, c.dy, c.w, c.h);
    for (size_t i = 0; i < c.changedAt.size(); i += 3)
      EXPECT_EQ(t.GetPixel_ie8(c.changedAt[i], c.changedAt[i + 1]), c.changedAt[i + 2])
          << c.sx << "," << c.sy << " -> " << c.dx << "," << c.dy;
  }
  // Nothing beyond the clipped rectangle changes.
  TIEBitmap t(5, 5, ie8g);
  t.Fill(99);
  src.CopyRectTo(t, 0, 0, -2, 0, 5, 5);
  EXPECT_EQ(t.GetPixel_ie8(3, 0), 99);
  // Mismatched formats copy nothing; 1-bit into 24-bit expands.
  TIEBitmap rgb(5, 5, ie24RGB);
  rgb.Fill(0x0000FF);
  TIEBitmap gray(5, 5, ie8g);
  gray.Fill(5);
  rgb.CopyRectTo(gray, 0, 0, 0, 0, 5, 5);
  EXPECT_EQ(gray.GetPixel_ie8(2, 2), 5);
  TIEBitmap bits(12, 2, ie1g);
  bits.Fill(0);
  bits.SetPixel_ie1g(10, 1, true);
  // Source columns 9 to 11 go to 0 to 2, so the set pixel 10 arrives at column 1. Column 3 lies
  // past the copy and keeps the red fill.
  bits.CopyRectTo(rgb, 9, 0, 0, 0, 3, 2);
  EXPECT_EQ(rgb.GetPixel_ie24RGB(1, 1), (TRGB{255, 255, 255}));
  EXPECT_EQ(rgb.GetPixel_ie24RGB(0, 1), (TRGB{0, 0, 0}));
  EXPECT_EQ(rgb.GetPixel_ie24RGB(3, 1), (TRGB{0, 0, 255}));
  // 1-bit runs at any bit offset.
  TIEBitmap bt(12, 2, ie1g);
  // The target starts all ones so that copied zeros show. Source pixels 8 to 11 land on 3 to 6,
  // pixel 10 on 5, while the neighbours 2 and 7 share the byte and must survive.
  bt.Fill(1);
  bits.CopyRectTo(bt, 8, 1, 3, 1, 4, 1);
  EXPECT_FALSE(bt.GetPixel_ie1g(3, 1));
  EXPECT_TRUE(bt.GetPixel_ie1g(5, 1));
  EXPECT_FALSE(bt.GetPixel_ie1g(6, 1));
  EXPECT_TRUE(bt.GetPixel_ie1g(7, 1));
  EXPECT_TRUE(bt.GetPixel_ie1g(2, 1));
  // Every byte-sized format copies its whole pixels.
  for (TIEPixelFormat f : {ie16g, ie24RGB, ie32f, ieCMYK, ieRGB48, ieCIELab, ie32RGB}) {
    TIEBitmap a(3, 1, f), b(3, 1, f);
    std::memset(a.GetScanline(0), 0x5A, static_cast<size_t>(a.GetRowLen()));
    std::memset(b.GetScanline(0), 0, static_cast<size_t>(b.GetRowLen()));
    // One pixel moves from x = 1 to x = 0, so exactly the first bpp bytes change; for 24 bits
    // these are bytes 0 to 2.
    a.CopyRectTo(b, 1, 0, 0, 0, 1, 1);
    const int bpp = IEPixelFormatBits[f] / 8;
    for (int i = 0; i < 3 * bpp; ++i) EXPECT_EQ(b.GetScanline(0)[i], i < bpp ? 0x5A : 0) << int(f) << " " << i;
  }
  // Into an empty target: nothing, and no write outside.
  TIEBitmap empty;
  src.CopyRectTo(empty, 0, 0, 0, 0, 5, 5);
}

// The third pixel of the source was never given an alpha, so it counts as 255 and beats the
// target's 100.
TEST(BitmapPixels, MergeAlphaRectTakesTheLarger) {
  TIEBitmap a(3, 1, ie24RGB), b(3, 1, ie24RGB);
  a.SetAlpha(0, 0, 10);
  a.SetAlpha(1, 0, 200);
  b.GetAlphaChannel()->Fill(100);
  a.MergeAlphaRectTo(b, 0, 0, 0, 0, 3, 1);
  EXPECT_EQ(b.GetAlpha(0, 0), 100);
  EXPECT_EQ(b.GetAlpha(1, 0), 200);
  EXPECT_EQ(b.GetAlpha(2, 0), 255);
}

TEST(BitmapPixels, CopyFromPlainBitmaps) {
  struct Case {
    TPixelFormat pf;
    TIEPixelFormat format;
  } cases[] = {{pf1bit, ie1g}, {pf4bit, ie8p}, {pf8bit, ie8p}, {pf15bit, ie24RGB},
               {pf16bit, ie24RGB}, {pf24bit, ie24RGB}, {pf32bit, ie32RGB}};
  // A fresh 1-bit bitmap stays 1-bit, 4-bit pixels become 8-bit indexes, and 15 and 16 bits widen
  // to 24. The full flag must be off after each copy.
  for (const auto& c : cases) {
    TBitmap v(3, 2, c.pf);
    TIEBitmap b;
    b.Assign(v);
    EXPECT_EQ(b.GetPixelFormat(), c.format) << int(c.pf);
    EXPECT_EQ(b.GetWidth(), 3);
    EXPECT_FALSE(b.GetFull());
  }
  // pf4bit: two pixels per byte, high nibble first.
  TBitmap v4(3, 1, pf4bit);
  v4.Scanline(0)[0] = 0x12;
  v4.Scanline(0)[1] = 0x30;
  v4.ColorTable()[3] = TRGBQuad{1, 2, 3, 0};
  TIEBitmap b4;
  b4.CopyFromVclBitmap(v4);
  EXPECT_EQ(b4.GetPixel_ie8(0, 0), 1);
  EXPECT_EQ(b4.GetPixel_ie8(1, 0), 2);
  EXPECT_EQ(b4.GetPixel_ie8(2, 0), 3);
  EXPECT_EQ(b4.GetPaletteColor(3), (TRGB{1, 2, 3}));
  // 5- and 6-bit channels widen so that white stays white.
  TBitmap v16(1, 1, pf16bit);
  v16.Scanline(0)[0] = 0xFF;
  v16.Scanline(0)[1] = 0xFF;
  TIEBitmap b16;
  b16.CopyFromVclBitmap(v16);
  EXPECT_EQ(b16.GetPixel_ie24RGB(0, 0), (TRGB{255, 255, 255}));
  TBitmap v15(1, 1, pf15bit);
  v15.Scanline(0)[0] = 0x1F;  // blue 31
  v15.Scanline(0)[1] = 0x00;
  TIEBitmap b15;
  b15.CopyFromVclBitmap(v15);
  EXPECT_EQ(b15.GetPixel_ie24RGB(0, 0), (TRGB{255, 0, 0}));
  // A 1-bit bitmap with a colour table that is not black and white: indexes.
  TBitmap v1(9, 1, pf1bit);
  v1.ColorTable()[1] = TRGBQuad{0, 0, 255, 0};
  v1.Scanline(0)[1] = 0x80;
  TIEBitmap b1;
  b1.CopyFromVclBitmap(v1);
  EXPECT_EQ(b1.GetPixelFormat(), ie8p);
  EXPECT_EQ(b1.GetPixel_ie8(8, 0), 1);
  EXPECT_EQ(b1.GetPixelAsRGB(8, 0), (TRGB{0, 0, 255}));
  // A default TBitmap has nothing to copy, and the target keeps its 2 x 2 pixels.
  TBitmap device;
  TIEBitmap unchanged(2, 2, ie8g);
  unchanged.CopyFromVclBitmap(device);
  EXPECT_EQ(unchanged.GetWidth(), 2);
}

TEST(BitmapPixels, CopyFromDibBitmap) {
  TIEDibbitmap dib;
  // An 8-bit section is refused; a refusal also leaves an existing section in place, as checked
  // further down.
  EXPECT_FALSE(dib.Allocate(10, 10, ie8g));
  ASSERT_TRUE(dib.Allocate(1, 2, ie1g));
  // Rows are padded to 32 bits: a single 1-bit pixel takes 4 bytes.
  EXPECT_EQ(dib.GetRowLen(), 4);
  EXPECT_EQ(TIEDibbitmap::ColorTable[1], (TRGB{255, 255, 255}));
  ASSERT_TRUE(dib.Allocate(4, 2, ie24RGB));
  EXPECT_FALSE(dib.Allocate(10, 10, ie8g));  // the section stays
  EXPECT_EQ(dib.GetWidth(), 4);
  // Byte 9 is 3 * 3, the blue of pixel 3, the last in its row.
  dib.GetScanline(1)[9] = 0xAB;
  TIEBitmap b;
  b.CopyFromDibBitmap(&dib);
  EXPECT_EQ(b.GetPixelFormat(), ie24RGB);
  EXPECT_EQ(b.GetPixel_ie24RGB(3, 1).b, 0xAB);
  TIEDibbitmap copy;
  copy.Assign(&dib);
  EXPECT_EQ(copy.GetScanline(1)[9], 0xAB);
  // A null source is ignored and the earlier copy stays.
  b.CopyFromDibBitmap(nullptr);
  EXPECT_EQ(b.GetWidth(), 4);

  // The constructor takes width, bits, height, but Allocate below takes width, height, bits.
  // GetPixelAddr32 takes the row first: (0, 4) is the last of five pixels in row 0.
  TIEWorkBitmap work(5, 32, 3);
  ASSERT_NE(work.GetData(), nullptr);
  EXPECT_EQ(work.GetRowLen(), 20);
  *work.GetPixelAddr32(0, 4) = 1;
  uint8_t* data = work.GetData();
  work.Allocate(5, 3, 32);  // unchanged: the same block and rows
  EXPECT_EQ(work.GetData(), data);
  EXPECT_EQ(*work.GetPixelAddr32(0, 4), 1);
  TIEWorkBitmap empty(0, 8, 3);
  EXPECT_EQ(empty.GetData(), nullptr);
}

}  // namespace bitmap_pixels_test
