// Drawing: render operations, DrawToTIEBitmap, StretchRectTo, RenderToCanvas.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/bitmap/iedraw.h"
#include "ieimage/core/iecolorspace.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/core/iesetup.h"
#include "ieimage/proc/ieresample.h"

namespace bitmap_draw_test {

namespace {

TRGB Gray(uint8_t v) { return TRGB{v, v, v}; }

TIEBitmap& Canvas(TIEBitmap& b, int w, int h, TRGB fill) {
  b.Allocate(w, h, ie24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel_ie24RGB(x, y, fill);
  return b;
}

// One-to-one draw of the whole source at (0, 0).
void Draw(TIEBitmap& src, TIEBitmap& dst, int transparency = 255, bool useAlpha = true, uint8_t op = roCopy) {
  src.DrawToTIEBitmap(dst, nullptr, nullptr, 0, 0, src.GetWidth(), src.GetHeight(), 0, 0, src.GetWidth(),
                      src.GetHeight(), useAlpha, false, transparency, rfNone, true, op);
}

// A canvas over a TIEBitmap that records the strips it is given.
class TMemoryCanvas : public TIECanvas {
public:
  TIEBitmap Pixels;
  std::vector<std::pair<int, int>> Strips;  // (y, height)
  void StretchDraw(int x, int y, int width, int height, TIEBitmap& bitmap, int srcX, int srcY, int srcWidth,
                   int srcHeight) override {
    Strips.emplace_back(y, height);
    for (int r = 0; r < height; ++r)
      for (int c = 0; c < width; ++c) {
        const int sx = srcX + c * srcWidth / width, sy = srcY + r * srcHeight / height;
        if (x + c < Pixels.GetWidth() && y + r < Pixels.GetHeight())
          Pixels.SetPixel_ie24RGB(x + c, y + r, bitmap.GetPixelAsRGB(sx, sy));
      }
  }
};

}  // namespace

// The render operations on one pair of pixels: s = 200, d = 100 in every
// channel, and the guards of the divisions.
TEST(DrawBlend, EveryOperationOnHandPickedPixels) {
  const auto T = [](int i) { return static_cast<int>(std::nearbyint(64 - 64 * std::cos(M_PI * i / 255))); };
  struct Case {
    uint8_t op;
    int s, d, expected;
  } cases[] = {
      {roCopy, 200, 100, 200},          {roAdd, 200, 100, 255},          {roDifference, 200, 100, 100},
      {roDivide, 200, 100, 0},          {roDivide, 0, 100, 100},         {roDivide, 3, 100, 33},
      {roMultiply, 200, 100, 78},       {roOr, 200, 100, 236},           {roAnd, 200, 100, 64},
      {roXor, 200, 100, 172},           {roLighten, 200, 100, 200},      {roDarken, 200, 100, 100},
      {roAverage, 200, 100, 150},       {roScreen, 200, 100, 221},       {roNegation, 200, 100, 210},
      {roExclusion, 200, 100, 144},     {roOverlay, 200, 100, 156},      {roOverlay, 200, 150, 255 - ((105 * 55) >> 7)},
      {roHardLight, 200, 100, 189},     {roHardLight, 100, 200, 156},    {roSoftLight, 200, 100, 133},
      {roSoftLightAlt, 200, 100, 134},  {roColorDodge, 200, 100, 255},   {roColorDodge, 255, 0, 255},
      {roColorDodge, 100, 50, 82},      {roColorBurn, 200, 100, 57},     {roColorBurn, 0, 200, 0},
      {roInverseDodge, 200, 100, 255},  {roInverseDodge, 0, 255, 255},   {roInverseBurn, 200, 100, 115},
      {roInverseBurn, 200, 0, 0},       {roSoftDodge, 200, 100, 185},    {roSoftDodge, 100, 50, 41},
      {roSoftDodge, 255, 0, 255},       {roSoftBurn, 200, 100, 156},     {roSoftBurn, 50, 100, 41},
      {roSoftBurn, 0, 255, 255},        {roReflect, 200, 100, 181},      {roReflect, 255, 1, 255},
      {roGlow, 200, 100, 255},          {roGlow, 1, 255, 255},           {roFreeze, 200, 100, 135},
      {roFreeze, 0, 9, 0},              {roHeat, 200, 100, 225},         {roHeat, 9, 0, 0},
      {roSubtractive, 200, 100, 44},    {roSubtractive, 10, 100, 0},     {roInterpolation, 200, 100, std::min(255, T(200) + T(100))},
      {roStamp, 200, 100, 244},         {roStamp, 10, 100, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("op " + std::to_string(c.op) + " s " + std::to_string(c.s) + " d " + std::to_string(c.d));
    TRGB d = Gray(static_cast<uint8_t>(c.d));
    IEBlendPixel(Gray(static_cast<uint8_t>(c.s)), d, c.op, 0);
    EXPECT_EQ(d, Gray(static_cast<uint8_t>(c.expected)));
  }

  // Operations across the channels: s = (b 10, g 20, r 30), d = (1, 2, 3).
  const TRGB s{10, 20, 30}, d0{1, 2, 3};
  struct Mixed {
    uint8_t op;
    int row;
    TRGB expected;
  } mixed[] = {
      {roRedChannel, 0, TRGB{1, 2, 30}},     {roGreenChannel, 0, TRGB{1, 20, 3}}, {roBlueChannel, 0, TRGB{10, 2, 3}},
      {roColorAnaglyph, 0, TRGB{10, 20, 3}}, {roGrayAnaglyph, 0, TRGB{21, 21, 2}},  // gray (21, 71, 8)
      {roEvenRows, 2, s},                    {roEvenRows, 3, d0},                  {roOddRows, 3, s},
      {roOddRows, 2, d0},                    {43, 0, d0},                          {255, 0, d0},
  };
  for (const auto& m : mixed) {
    SCOPED_TRACE("op " + std::to_string(m.op));
    TRGB d = d0;
    IEBlendPixel(s, d, m.op, m.row);
    EXPECT_EQ(d, m.expected);
  }

  // Optimised anaglyph: rounded matrices, clamped.
  TRGB a{0, 0, 100};  // red 100
  IEBlendPixel(TRGB{0, 0, 0}, a, roOptimizedAnaglyph, 0);
  EXPECT_EQ(a, (TRGB{0, 0, 46}));
  TRGB b{0, 0, 0};
  IEBlendPixel(TRGB{100, 0, 0}, b, roOptimizedAnaglyph, 0);  // blue 100
  EXPECT_EQ(b, (TRGB{123, 0, 0}));

  // Hue, saturation, colour and luminosity mix the HSL parts of both pixels.
  TRGB gray = Gray(100);
  IEBlendPixel(TRGB{0, 0, 255}, gray, roHue, 0);  // saturation of the gray is 0
  EXPECT_EQ(gray, Gray(100));
  TRGB red{0, 0, 255};
  IEBlendPixel(Gray(100), red, roSaturation, 0);  // no saturation: gray of red's luminosity
  EXPECT_NEAR(red.r, 128, 1);
  EXPECT_EQ(red.r, red.g);
  TRGB dim = Gray(100);
  IEBlendPixel(TRGB{0, 0, 255}, dim, roColor, 0);  // red at luminosity 100/255
  EXPECT_NEAR(dim.r, 200, 1);
  EXPECT_EQ(dim.g, 0);
  TRGB lum{0, 0, 255};
  IEBlendPixel(Gray(255), lum, roLuminosity, 0);
  EXPECT_EQ(lum, Gray(255));
}

// Each pixel format draws its colour; the value windows; the blends with
// constant transparency and with the alpha channel.
TEST(DrawToBitmap, FormatsWindowsTransparencyAndAlpha) {
  struct Case {
    TIEPixelFormat format;
    std::vector<uint8_t> pixel;
    TRGB expected;
  } cases[] = {
      {ie1g, {0x80}, Gray(255)},
      {ie8g, {77}, Gray(77)},
      {ie16g, {0x34, 0x12}, Gray(0x12)},
      {ie24RGB, {1, 2, 3}, TRGB{1, 2, 3}},
      {ie32RGB, {1, 2, 3, 9}, TRGB{1, 2, 3}},
      {ieRGB48, {0x00, 0x10, 0x00, 0x20, 0x00, 0x30}, TRGB{0x30, 0x20, 0x10}},
      {ieCMYK, {255, 128, 0, 255}, IECMYKToRGB(TCMYK{255, 128, 0, 255})},
      {ieCIELab, {128, 10, 246}, IECIELabToRGB(TCIELab{128, 10, -10})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.format));
    TIEBitmap src(1, 1, c.format), dst;
    std::memcpy(src.GetScanline(0), c.pixel.data(), c.pixel.size());
    Canvas(dst, 1, 1, Gray(5));
    Draw(src, dst);
    EXPECT_EQ(dst.GetPixel_ie24RGB(0, 0), c.expected);
  }
  // ie32f: trunc(v 255), held inside 0..255; with a window the doubles bound it.
  for (auto [v, expected] : {std::pair{0.5f, 127}, std::pair{1.5f, 255}, std::pair{-0.5f, 0}}) {
    TIEBitmap f(1, 1, ie32f), dst;
    f.SetPixel_ie32f(0, 0, v);
    Draw(f, Canvas(dst, 1, 1, Gray(5)));
    EXPECT_EQ(dst.GetPixel_ie24RGB(0, 0), Gray(static_cast<uint8_t>(expected))) << v;
  }
  // ie16g with a window of 0..1000: 500 is half way, 1000 and above white.
  TIEBitmap w16(3, 1, ie16g), dst;
  w16.SetPixel_ie16g(0, 0, 500);
  w16.SetPixel_ie16g(1, 0, 1000);
  w16.SetPixel_ie16g(2, 0, 40000);
  w16.SetRange(0, 1000);
  Draw(w16, Canvas(dst, 3, 1, Gray(5)));
  EXPECT_EQ(dst.GetPixel_ie24RGB(0, 0), Gray(127));
  EXPECT_EQ(dst.GetPixel_ie24RGB(1, 0), Gray(255));
  EXPECT_EQ(dst.GetPixel_ie24RGB(2, 0), Gray(255));
  // An ie8p bitmap without palette draws nothing.
  TIEBitmap pal(1, 1, ie8p);
  pal.SetPaletteLen(0);
  Draw(pal, Canvas(dst, 1, 1, Gray(5)));
  EXPECT_EQ(dst.GetPixel_ie24RGB(0, 0), Gray(5));

  // Transparency 128: white over black gives 127; 255 is opaque, 0 leaves the target.
  TIEBitmap white(1, 1, ie24RGB);
  white.Fill(0xFFFFFF);
  for (auto [t, expected] : {std::pair{128, 127}, std::pair{255, 255}, std::pair{0, 0}, std::pair{254, 253}}) {
    Draw(white, Canvas(dst, 1, 1, Gray(0)), t);
    EXPECT_EQ(dst.GetPixel_ie24RGB(0, 0), Gray(static_cast<uint8_t>(expected))) << t;
  }
  // Alpha: 0 keeps the target, 255 copies (also when going down), 100 blends;
  // a full alpha channel or useAlpha false draws opaque.
  TIEBitmap src(4, 1, ie24RGB);
  src.Fill(0x0A0A0A);
  src.SetAlpha(0, 0, 0);
  src.SetAlpha(1, 0, 255);
  src.SetAlpha(2, 0, 100);
  src.SetAlpha(3, 0, 255);
  Draw(src, Canvas(dst, 4, 1, Gray(200)));
  EXPECT_EQ(dst.GetPixel_ie24RGB(0, 0), Gray(200));
  EXPECT_EQ(dst.GetPixel_ie24RGB(1, 0), Gray(10));
  EXPECT_EQ(dst.GetPixel_ie24RGB(2, 0), Gray(static_cast<uint8_t>(200 + (10 - 200) * 100 / 256)));
  Draw(src, Canvas(dst, 4, 1, Gray(200)), 128);  // constant transparency caps the alpha
  EXPECT_EQ(dst.GetPixel_ie24RGB(1, 0), Gray(static_cast<uint8_t>(200 + (10 - 200) * 128 / 256)));
  Draw(src, Canvas(dst, 4, 1, Gray(200)), 255, false);
  EXPECT_EQ(dst.GetPixel_ie24RGB(0, 0), Gray(10));
  src.GetAlphaChannel()->SetFull(true);
  Draw(src, Canvas(dst, 4, 1, Gray(200)));
  EXPECT_EQ(dst.GetPixel_ie24RGB(0, 0), Gray(10));
}

TEST(DrawToBitmap, RenderOperationsContrastAndOffsetsOnColourFormats) {
  TIEBitmap src(2, 4, ie24RGB), dst;
  src.Fill(0x646464);  // 100
  Draw(src, Canvas(dst, 2, 4, Gray(100)), 255, true, roDifference);
  EXPECT_EQ(dst.GetPixel_ie24RGB(1, 3), Gray(0));
  Draw(src, Canvas(dst, 2, 4, Gray(7)), 255, true, roEvenRows);
  EXPECT_EQ(dst.GetPixel_ie24RGB(0, 0), Gray(100));
  EXPECT_EQ(dst.GetPixel_ie24RGB(0, 1), Gray(7));
  // Blended with an operation: the operation's result is blended over the target.
  Draw(src, Canvas(dst, 2, 4, Gray(60)), 128, true, roAdd);
  EXPECT_EQ(dst.GetPixel_ie24RGB(0, 0), Gray(static_cast<uint8_t>(60 + (160 - 60) * 128 / 256)));
  // The operation only acts on colour formats.
  TIEBitmap g(1, 1, ie8g);
  g.Fill(100);
  Draw(g, Canvas(dst, 1, 1, Gray(100)), 255, true, roDifference);
  EXPECT_EQ(dst.GetPixel_ie24RGB(0, 0), Gray(100));

  // Contrast 10 doubles the distance from 128; offsets are red, green, blue.
  TIEBitmap c(1, 1, ie24RGB);
  c.SetPixel_ie24RGB(0, 0, TRGB{100, 140, 200});
  c.SetContrast(10);
  Draw(c, Canvas(dst, 1, 1, Gray(0)));
  EXPECT_EQ(dst.GetPixel_ie24RGB(0, 0), (TRGB{72, 152, 255}));
  c.SetContrast(0);
  c.SetChannelOffsetOn(true);
  c.SetChannelOffset(0, 20);   // red
  c.SetChannelOffset(2, -50);  // blue
  Draw(c, Canvas(dst, 1, 1, Gray(0)));
  EXPECT_EQ(dst.GetPixel_ie24RGB(0, 0), (TRGB{50, 140, 220}));
  TIEBitmap c48(1, 1, ieRGB48);
  c48.SetPixel_ieRGB48(0, 0, TRGB48{0x6400, 0x8C00, 0xC800});
  c48.SetContrast(10);
  Draw(c48, Canvas(dst, 1, 1, Gray(0)));
  EXPECT_EQ(dst.GetPixel_ie24RGB(0, 0), (TRGB{255, 152, 72}));
}

TEST(DrawToBitmap, ScalingClippingRepeatedRowsAndTables) {
  TIEBitmap src(10, 10, ie24RGB);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) src.SetPixel_ie24RGB(x, y, TRGB{static_cast<uint8_t>(x), static_cast<uint8_t>(y), 9});
  // 10 x 10 into 20 x 20: every column and row twice, with repeated rows too.
  for (bool repeat : {false, true}) {
    TIEBitmap dst;
    Canvas(dst, 20, 20, Gray(0));
    src.DrawToTIEBitmap(dst, nullptr, nullptr, 0, 0, 20, 20, 0, 0, 10, 10, true, repeat, 255, rfNone, true, 0);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 20; ++x)
        ASSERT_EQ(dst.GetPixel_ie24RGB(x, y), (TRGB{static_cast<uint8_t>(x / 2), static_cast<uint8_t>(y / 2), 9}));
  }
  // destX -4: source columns 2..9 into target columns 0..15.
  TIEBitmap dst;
  Canvas(dst, 30, 10, Gray(200));
  src.DrawToTIEBitmap(dst, nullptr, nullptr, -4, 0, 20, 10, 0, 0, 10, 10, true, false, 255, rfNone, true, 0);
  EXPECT_EQ(dst.GetPixel_ie24RGB(0, 0).b, 2);
  EXPECT_EQ(dst.GetPixel_ie24RGB(15, 0).b, 9);
  EXPECT_EQ(dst.GetPixel_ie24RGB(16, 0), Gray(200));
  // A clip rectangle (right and bottom exclusive) limits the pixels written.
  Canvas(dst, 10, 10, Gray(200));
  const TIERect clip{2, 3, 5, 6};
  src.DrawToTIEBitmap(dst, nullptr, &clip, 0, 0, 10, 10, 0, 0, 10, 10, true, false, 255, rfNone, true, 0);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) {
      const bool inside = x >= 2 && x < 5 && y >= 3 && y < 6;
      EXPECT_EQ(dst.GetPixel_ie24RGB(x, y) == Gray(200), !inside) << x << "," << y;
    }
  // Kept tables give the same drawing again.
  TIEDrawTables tables;
  Canvas(dst, 25, 25, Gray(0));
  src.DrawToTIEBitmap(dst, &tables, nullptr, 1, 2, 23, 17, 0, 0, 10, 10, true, false, 255, rfNone, false, 0);
  EXPECT_EQ(tables.RowTable.size(), 25u);
  EXPECT_EQ(tables.XMap[1 + 22], 9);
  TIEBitmap again;
  again.Assign(&dst);
  Canvas(dst, 25, 25, Gray(0));
  src.DrawToTIEBitmap(dst, &tables, nullptr, 1, 2, 23, 17, 0, 0, 10, 10, true, false, 255, rfNone, true, 0);
  EXPECT_TRUE(IESameBitmaps(dst, again));
  // With a filter the source is resampled first, then drawn one to one.
  TIEBitmap big(40, 30, ie24RGB), scaled(20, 15, ie24RGB);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) big.SetPixel_ie24RGB(x, y, TRGB{static_cast<uint8_t>(6 * x), static_cast<uint8_t>(8 * y), 0});
  _ResampleEx(big, scaled, rfTriangle, nullptr, {});
  Canvas(dst, 20, 15, Gray(0));
  big.DrawToTIEBitmap(dst, nullptr, nullptr, 0, 0, 20, 15, 0, 0, 40, 30, true, false, 255, rfTriangle, true, 0);
  EXPECT_TRUE(IESameBitmaps(dst, scaled));
}

// A large area is drawn in bands of rows on the workers: each form, scaled
// up (rows repeated across the bands' edges) and down, blended through an
// alpha channel and with a render operation, gives on four workers the
// pixels one worker gives.
TEST(DrawToBitmap, BandsOnTheWorkersDrawWhatOneWorkerDraws) {
  struct TCase {
    TIEPixelFormat Format;
    int Dw, Dh;  // the drawn size of the 61 x 47 source
    bool Repeat;
    int Transparency;
    uint8_t Op;
  };
  const TCase cases[] = {
      {ie24RGB, 200, 150, true, 255, roCopy}, {ie24RGB, 40, 31, false, 128, roAdd}, {ie1g, 203, 151, true, 255, roCopy},
      {ie8g, 150, 200, true, 200, roCopy},    {ie8p, 122, 95, false, 255, roCopy},  {ie24RGB, 200, 150, true, 90, roAdd},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Format) + " " + std::to_string(c.Dw) + "x" + std::to_string(c.Dh));
    TIEBitmap src(61, 47, c.Format);
    if (c.Format == ie8p) {
      src.SetPaletteLen(256);
      for (int i = 0; i < 256; ++i) src.GetPaletteBuffer()[i] = TRGB{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), 7};
    }
    for (int y = 0; y < 47; ++y) {
      uint8_t* row = src.GetScanline(y);
      for (int64_t i = 0; i < src.GetRowLen(); ++i) row[i] = static_cast<uint8_t>(y * 31 + i * 7);
    }
    if (c.Transparency < 255) {
      TIEBitmap* alpha = src.GetAlphaChannel();
      for (int y = 0; y < 47; ++y)
        for (int x = 0; x < 61; ++x) alpha->GetScanline(y)[x] = static_cast<uint8_t>(x * 4 + y);
      alpha->SetFull(false);
    }
    TIEBitmap drawn[2];
    for (int i = 0; i < 2; ++i) {
      IESetResampleWorkers(i == 0 ? 1 : 4);
      Canvas(drawn[i], c.Dw + 9, c.Dh + 7, TRGB{10, 120, 230});
      src.DrawToTIEBitmap(drawn[i], nullptr, nullptr, 3, 2, c.Dw, c.Dh, 0, 0, 61, 47, c.Transparency < 255,
                          c.Repeat, c.Transparency, rfNone, true, c.Op);
    }
    IESetResampleWorkers(0);
    EXPECT_TRUE(IESameBitmaps(drawn[0], drawn[1]));
  }
}

// A VCL bitmap as target: the same pixels as a 24-bit container drawn the
// same way (scaled, half transparent, through the alpha channel); a target
// of another format is left as it was.
TEST(DrawToBitmap, VclTargetTakesTheSameDrawing) {
  TIEBitmap src(7, 5, ie24RGB);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) src.SetPixel_ie24RGB(x, y, TRGB{uint8_t(30 * x), uint8_t(40 * y), uint8_t(x * y)});
  src.GetAlphaChannel()->Fill(255);
  src.GetAlphaChannel()->SetPixel_ie8(3, 2, 0);
  TIEBitmap expected;
  Canvas(expected, 16, 11, Gray(90));
  src.DrawToTIEBitmapSimple(expected, roCopy, rfNone, 128, 1, 1, 14, 10, 0, 0, 7, 5);
  TBitmap vcl(16, 11, pf24bit);
  for (int y = 0; y < 11; ++y) std::memset(vcl.Scanline(y), 90, 16 * 3);
  src.DrawToVclBitmap(vcl, roCopy, rfNone, 128, 1, 1, 14, 10, 0, 0, 7, 5);
  for (int y = 0; y < 11; ++y)
    ASSERT_EQ(std::memcmp(vcl.Scanline(y), expected.GetScanline(y), 16 * 3), 0) << "row " << y;
  TBitmap gray(16, 11, pf8bit);
  for (int y = 0; y < 11; ++y) std::memset(gray.Scanline(y), 7, 16);
  src.DrawToVclBitmap(gray, roCopy, rfNone, 255, 0, 0, 16, 11, 0, 0, 7, 5);
  EXPECT_EQ(gray.PixelFormat(), pf8bit);
  for (int y = 0; y < 11; ++y)
    for (int x = 0; x < 16; ++x) ASSERT_EQ(gray.Scanline(y)[x], 7);
}

TEST(DrawStretchRect, PixelsAndAlphaOfTheTarget) {
  TIEBitmap bits(4, 2, ie1g), dst;
  bits.Fill(0);
  bits.SetPixel_ie1g(1, 0, true);
  Canvas(dst, 8, 4, Gray(50));
  bits.StretchRectTo(dst, 0, 0, 8, 4, 0, 0, 4, 2, rfNone, 200);
  EXPECT_EQ(dst.GetPixel_ie24RGB(2, 0), Gray(255));
  EXPECT_EQ(dst.GetPixel_ie24RGB(3, 1), Gray(255));
  EXPECT_EQ(dst.GetPixel_ie24RGB(0, 0), Gray(0));
  EXPECT_EQ(dst.GetAlpha(5, 3), 200);
  EXPECT_FALSE(dst.GetAlphaChannel()->GetFull());

  TIEBitmap rgb(2, 1, ie24RGB), out;
  rgb.Fill(0x010203);
  rgb.SetAlpha(0, 0, 90);
  rgb.SetAlpha(1, 0, 250);
  Canvas(out, 2, 1, Gray(0));
  rgb.StretchRectTo(out, 0, 0, 2, 1, 0, 0, 2, 1, rfNone, 100);
  EXPECT_EQ(out.GetPixel_ie24RGB(1, 0), (TRGB{1, 2, 3}));
  EXPECT_EQ(out.GetAlpha(0, 0), 90);
  EXPECT_EQ(out.GetAlpha(1, 0), 100);  // lowered to the transparency
}

TEST(DrawCanvas, RenderToCanvasSendsBoundedStripsAndCorrectsGamma) {
  TIEBitmap src(1000, 1000, ie24RGB);
  src.SetMinFileSize(32 * 1024 * 1024);
  src.Fill(0x404040);  // 64
  TMemoryCanvas canvas;
  Canvas(canvas.Pixels, 4000, 4000, Gray(0));
  src.RenderToCanvas(canvas, 0, 0, 4000, 4000, rfFastLinear, 2.0);
  // R = 12000 bytes a row, s = 8388608 div 12000 = 699: 5 strips of 699 and one of 505.
  ASSERT_EQ(canvas.Strips.size(), 6u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(canvas.Strips[i], (std::pair{699 * i, 699}));
  EXPECT_EQ(canvas.Strips[5], (std::pair{3495, 505}));
  EXPECT_EQ(canvas.Pixels.GetPixel_ie24RGB(3999, 3999), Gray(128));  // round((64/255)^0.5 x 255)

  // Without a filter the whole bitmap goes at once, other formats as 24-bit.
  TIEBitmap lab(2, 2, ieCIELab);
  lab.Fill(0xFFFFFF);
  TMemoryCanvas small;
  Canvas(small.Pixels, 4, 4, Gray(0));
  lab.RenderToCanvas(small, 0, 0, 4, 4, rfNone, 0);
  ASSERT_EQ(small.Strips.size(), 1u);
  EXPECT_EQ(small.Pixels.GetPixel_ie24RGB(3, 3), lab.GetPixelAsRGB(1, 1));
}

}  // namespace bitmap_draw_test
