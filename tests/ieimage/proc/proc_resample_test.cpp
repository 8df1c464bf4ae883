// Resampling: filter table, dispatcher, nearest stretch, filtered two-pass
// resampling over worker threads, fast paths and area resamplers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/proc/ieresample.h"

namespace proc_resample_test {

namespace {

const bool Sanitized = std::getenv("MORVANE_SANITIZED") != nullptr;

// Forces a worker count for the scope of a test.
struct TWorkers {
  explicit TWorkers(int n) { IESetResampleWorkers(n); }
  ~TWorkers() { IESetResampleWorkers(0); }
};

void FillRandom(TIEBitmap& b, unsigned seed) {
  std::mt19937 rng(seed);
  for (int y = 0; y < b.GetHeight(); ++y) {
    uint8_t* row = b.GetScanline(y);
    for (int64_t i = 0; i < b.GetRowLen(); ++i) row[i] = static_cast<uint8_t>(rng());
  }
  if (b.GetPixelFormat() == ie32f)  // keep the floats inside 0..1
    for (int y = 0; y < b.GetHeight(); ++y)
      for (int x = 0; x < b.GetWidth(); ++x) b.SetPixel_ie32f(x, y, static_cast<float>(rng() % 1000) / 999.0f);
  if (b.GetPixelFormat() == ie8p)
    for (int i = 0; i < 256; ++i) b.SetPaletteColor(i, static_cast<uint32_t>(rng()) & 0xFFFFFF);
}

// The pixel bits of a row (the padding bits of a 1-bit row cleared).
std::vector<uint8_t> Row(TIEBitmap& b, int y) {
  const uint8_t* p = b.GetScanline(y);
  const int64_t bits = static_cast<int64_t>(b.GetWidth()) * b.GetBitCount();
  std::vector<uint8_t> row(p, p + (bits + 7) / 8);
  if (bits % 8) row.back() &= static_cast<uint8_t>(0xFF << (8 - bits % 8));
  return row;
}

std::vector<uint8_t> Pixels(TIEBitmap& b) {
  std::vector<uint8_t> all;
  for (int y = 0; y < b.GetHeight(); ++y) {
    const auto r = Row(b, y);
    all.insert(all.end(), r.begin(), r.end());
  }
  return all;
}

// A target allocated in the source's format, as the callers do.
void Resample(TIEBitmap& source, TIEBitmap& target, int w, int h, TResampleFilter f) {
  ASSERT_TRUE(target.Allocate(w, h, source.GetPixelFormat()));
  IEResampleBitmap(source, target, f, nullptr, {});
}

const TResampleFilter AllFilters[] = {rfNone,     rfTriangle, rfHermite,    rfBell,    rfBSpline,
                                      rfLanczos3, rfMitchell, rfNearest,    rfLinear,  rfFastLinear,
                                      rfBilinear, rfBicubic,  rfProjectBW,  rfProjectWB};
const TIEPixelFormat AllFormats[] = {ie1g, ie8p, ie8g, ie16g, ie24RGB, ie32f, ieCMYK, ieRGB48, ieCIELab, ie32RGB};

}  // namespace

TEST(ResampleFilters, TableHoldsTheWeightFunctionsAndSupports) {
  struct Case {
    TResampleFilter f;
    double support;
    double at0, atHalf, atOne;
  } cases[] = {
      {rfTriangle, 1, 1, 0.5, 0},       {rfHermite, 1, 1, 0.5, 0},   {rfBell, 1.5, 0.75, 0.5, 0.125},
      {rfBSpline, 2, 2.0 / 3, 23.0 / 48, 1.0 / 6}, {rfLanczos3, 3, 1, 0.6079271, 0}, {rfMitchell, 2, 16.0 / 18, 0.5347222, 1.0 / 18},
      {rfNearest, 1, 1, 1, 0},          {rfLinear, 1, 1, 0.5, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.f));
    const TIEResampleFilterInfo& info = IEResampleFilterTable[c.f];
    EXPECT_EQ(info.Support, c.support);
    EXPECT_NEAR(info.Func(0), c.at0, 1e-6);
    EXPECT_NEAR(info.Func(0.5), c.atHalf, 1e-6);
    EXPECT_NEAR(info.Func(1), c.atOne, 1e-6);
    EXPECT_EQ(info.Func(c.support + 0.01), 0);
    EXPECT_EQ(info.Func(-c.support - 0.01), 0);
  }
  // The box is open on the left and closed on the right; the linear ramp the other way round.
  EXPECT_EQ(IEResampleFilterTable[rfNearest].Func(-0.5), 0);
  EXPECT_EQ(IEResampleFilterTable[rfNearest].Func(0.5), 1);
  EXPECT_EQ(IEResampleFilterTable[rfLinear].Func(-1), 0);
  for (int f = 0; f < IEResampleFilterCount; ++f)
    EXPECT_EQ(IEHasWeightFunction(static_cast<TResampleFilter>(f)), f >= 1 && f <= 8);
}

TEST(ResampleFiltered, HandExamplesOfTheContributorLists) {
  // 2 -> 3 with the triangle: the ends keep their values, the middle is the mean, halves rounded to even.
  TIEBitmap src(2, 2, ie24RGB), dst;
  for (int y = 0; y < 2; ++y) {
    src.SetPixel_ie24RGB(0, y, TRGB{10, 0, 255});
    src.SetPixel_ie24RGB(1, y, TRGB{21, 255, 0});
  }
  Resample(src, dst, 3, 2, rfTriangle);
  EXPECT_EQ(dst.GetPixel_ie24RGB(0, 0), (TRGB{10, 0, 255}));
  EXPECT_EQ(dst.GetPixel_ie24RGB(1, 0), (TRGB{16, 128, 128}));
  EXPECT_EQ(dst.GetPixel_ie24RGB(2, 1), (TRGB{21, 255, 0}));

  // 4 -> 1: the centre falls on pixel 0, weights 2, 3, 2, 1 eighths (left edge mirrored); 98.5 goes to 98.
  TIEBitmap row(4, 1, ie8g), one;
  const uint8_t v[4] = {200, 100, 40, 8};
  std::memcpy(row.GetScanline(0), v, 4);
  Resample(row, one, 1, 1, rfTriangle);
  EXPECT_EQ(one.GetPixel_ie8(0, 0), 98);

  // Lanczos3 overshoots on a step and is clamped.
  TIEBitmap step(8, 1, ie8g), up;
  for (int x = 0; x < 8; ++x) step.GetScanline(0)[x] = x < 4 ? 0 : 255;
  Resample(step, up, 29, 1, rfLanczos3);
  const auto r = Row(up, 0);
  EXPECT_EQ(r.front(), 0);
  EXPECT_EQ(r.back(), 255);
  for (size_t i = 1; i < r.size(); ++i) EXPECT_GE(r[i] + 40, r[i - 1]);  // ringing stays small
}

// Every filter code on every format it takes: the target format of the table,
// and a uniform picture stays uniform.
TEST(ResampleDispatch, EveryFilterOnEveryFormatGivesTheTabledFormatAndKeepsAUniformColour) {
  for (TIEPixelFormat format : AllFormats)
    for (TResampleFilter f : AllFilters)
      for (auto [w, h] : {std::pair{13, 9}, std::pair{3, 2}}) {
        SCOPED_TRACE("format " + std::to_string(format) + " filter " + std::to_string(f) + " to " +
                     std::to_string(w) + "x" + std::to_string(h));
        TIEBitmap src(7, 5, format), dst;
        const TColor colour = format == ie1g ? 0xFFFFFF : 0x3070B0;
        src.Fill(format == ie8p ? 9 : format == ie32f ? 0.5 : format == ie8g || format == ie16g ? 140 : colour);
        if (format == ie8p) src.SetPaletteColor(9, 0xB07030);
        const TRGB expected = src.GetPixelAsRGB(0, 0);
        Resample(src, dst, w, h, f);
        ASSERT_EQ(dst.GetWidth(), w);
        ASSERT_EQ(dst.GetHeight(), h);
        const bool projection = f == rfProjectBW || f == rfProjectWB;
        const bool area = f == rfBilinear || f == rfBicubic;
        TIEPixelFormat want = ie24RGB;
        if (f == rfNone) want = format;
        else if (format == ie8g) want = ie8g;
        else if (projection) want = ie1g;
        else if (area && (format == ie16g || format == ieRGB48)) want = format;
        EXPECT_EQ(dst.GetPixelFormat(), want);
        if (want == ie1g && format != ie1g) continue;  // a projection thresholds the colour
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) {
            const TRGB p = dst.GetPixelAsRGB(x, y);
            ASSERT_NEAR(p.r, expected.r, 1) << x << "," << y;
            ASSERT_NEAR(p.g, expected.g, 1);
            ASSERT_NEAR(p.b, expected.b, 1);
          }
      }
}

// Reductions by thousands of times do not turn black: the weights are
// normalised before they are quantised, so each list sums to one.
TEST(ResampleFiltered, LargeReductionsKeepAUniformColour) {
  const int W = Sanitized ? 1500 : 6000, H = Sanitized ? 1000 : 4000;
  TIEBitmap src(W, H, ie24RGB);
  src.Fill(0x2080C0);
  for (TResampleFilter f : AllFilters) {
    if (f == rfProjectBW || f == rfProjectWB) continue;
    for (auto [w, h] : {std::pair{1, 1}, std::pair{3, 2}}) {
      SCOPED_TRACE("filter " + std::to_string(f) + " to " + std::to_string(w) + "x" + std::to_string(h));
      TIEBitmap dst;
      Resample(src, dst, w, h, f);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const TRGB p = dst.GetPixel_ie24RGB(x, y);
          EXPECT_NEAR(p.r, 0xC0, 1);
          EXPECT_NEAR(p.g, 0x80, 1);
          EXPECT_NEAR(p.b, 0x20, 1);
        }
    }
  }
}

// The bytes do not depend on the number of workers nor on where the source lives.
TEST(ResampleWorkers, OutputIsTheSameForOneTwoAndEightWorkersAndAFileSource) {
  struct Case {
    TIEPixelFormat format;
    int w, h, dw, dh;
  } cases[] = {
      {ie24RGB, 61, 47, 150, 101}, {ie24RGB, 200, 130, 37, 29}, {ie8g, 61, 47, 23, 90},
      {ie1g, 45, 33, 70, 20},      {ieRGB48, 40, 30, 77, 13},   {ie24RGB, 40, 3, 90, 7},  // 8 workers, 3 rows
  };
  for (const auto& c : cases)
    for (TResampleFilter f : AllFilters) {
      if (f == rfNone) continue;
      SCOPED_TRACE("format " + std::to_string(c.format) + " filter " + std::to_string(f) + " " +
                   std::to_string(c.w) + "x" + std::to_string(c.h));
      TIEBitmap src(c.w, c.h, c.format);
      FillRandom(src, 7);
      std::vector<uint8_t> first;
      for (int workers : {1, 2, 8}) {
        TWorkers forced(workers);
        TIEBitmap dst;
        Resample(src, dst, c.dw, c.dh, f);
        if (first.empty()) first = Pixels(dst);
        else EXPECT_EQ(Pixels(dst), first) << workers << " workers";
      }
      TIEBitmap fileSource, dst;
      fileSource.SetMinFileSize(0);
      fileSource.Assign(&src);
      ASSERT_EQ(fileSource.GetLocation(), ieFile);
      Resample(fileSource, dst, c.dw, c.dh, f);
      EXPECT_EQ(Pixels(dst), first) << "file source";
    }
}

// A 24-bit resize treats the three samples of a pixel alike (red and blue
// swapped in the source come out swapped), and reads a source of rows packed
// at any byte, as a mapped file gives them, as it reads its own rows.
TEST(ResampleFiltered, SamplesOfAPixelAlikeAndRowsAtAnyByte) {
  struct Case {
    int w, h, dw, dh;
  } cases[] = {{61, 47, 30, 23}, {201, 131, 100, 65}, {37, 29, 90, 71}, {1001, 9, 500, 4}};
  const TResampleFilter filters[] = {rfTriangle, rfLanczos3, rfMitchell, rfBicubic, rfBilinear, rfFastLinear};
  for (const auto& c : cases)
    for (TResampleFilter f : filters) {
      SCOPED_TRACE("filter " + std::to_string(f) + " " + std::to_string(c.w) + "x" + std::to_string(c.h));
      TIEBitmap src(c.w, c.h, ie24RGB), swapped(c.w, c.h, ie24RGB);
      FillRandom(src, 11);
      for (int y = 0; y < c.h; ++y) IECopySwapRB(swapped.GetScanline(y), src.GetScanline(y), c.w);
      // The same rows packed one after the other from an odd byte.
      std::vector<uint8_t> packed(1 + size_t{3} * c.w * c.h);
      for (int y = 0; y < c.h; ++y) std::memcpy(&packed[1 + size_t{3} * c.w * y], src.GetScanline(y), size_t{3} * c.w);
      TIEBitmap outside;
      ASSERT_TRUE(outside.SetRowAlign(8));
      outside.EncapsulateMemory(packed.data() + 1, c.w, c.h, ie24RGB, true, true);
      TIEBitmap a, b, d;
      Resample(src, a, c.dw, c.dh, f);
      Resample(swapped, b, c.dw, c.dh, f);
      Resample(outside, d, c.dw, c.dh, f);
      for (int y = 0; y < c.dh; ++y) IESwapRB(b.GetScanline(y), c.dw);
      EXPECT_EQ(Pixels(b), Pixels(a));
      EXPECT_EQ(Pixels(d), Pixels(a));
    }
}

// Progress is reported on the calling thread only, rises, and ends at 99.
TEST(ResampleWorkers, ProgressComesOnTheCallingThreadAndEndsAt99) {
  TWorkers forced(4);
  for (TResampleFilter f : {rfLanczos3, rfTriangle, rfBicubic}) {
    SCOPED_TRACE(static_cast<int>(f));
    TIEBitmap src(300, 200, ie24RGB), dst(700, 450, ie24RGB);
    FillRandom(src, 3);
    std::vector<int> values;
    const auto caller = std::this_thread::get_id();
    bool otherThread = false;
    IEResampleBitmap(src, dst, f, nullptr, [&](TObject*, int per) {
      otherThread |= std::this_thread::get_id() != caller;
      values.push_back(per);
    });
    EXPECT_FALSE(otherThread);
    ASSERT_FALSE(values.empty());
    for (size_t i = 1; i < values.size(); ++i) EXPECT_GT(values[i], values[i - 1]);
    EXPECT_EQ(values.back(), f == rfBicubic ? 100 : 99);
  }
}

TEST(ResampleNearest, MapsEveryFormatByTruncatedRatios) {
  for (TIEPixelFormat format : AllFormats) {
    SCOPED_TRACE(static_cast<int>(format));
    TIEBitmap src(11, 7, format), dst(4, 10, format);
    FillRandom(src, 11);
    _IEBmpStretchEx(src, dst, nullptr, {});
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 4; ++x) {
        const int sx = static_cast<int>(11.0 / 4 * x), sy = static_cast<int>(7.0 / 10 * y);
        if (format == ie1g) {
          ASSERT_EQ(dst.GetPixel_ie1g(x, y), src.GetPixel_ie1g(sx, sy));
        } else {
          const int n = src.GetBitCount() / 8;
          ASSERT_EQ(0, std::memcmp(dst.GetScanline(y) + n * x, src.GetScanline(sy) + n * sx, n)) << x << "," << y;
        }
      }
    if (format == ie8p) {
      EXPECT_EQ(dst.GetPaletteColor(200), src.GetPaletteColor(200));
    }
  }
  // A target of another format takes the format the path writes (no row overrun).
  TIEBitmap wide(5, 3, ie32RGB), narrow(9, 2, ie8g);
  FillRandom(wide, 2);
  _IEBmpStretchEx(wide, narrow, nullptr, {});
  EXPECT_EQ(narrow.GetPixelFormat(), ie32RGB);
  EXPECT_EQ(narrow.GetWidth(), 9);
  TIEBitmap bitsIn(9, 9, ie1g), grayOut(4, 4, ie1g), bytesOut(3, 3, ie8g);
  FillRandom(bitsIn, 3);
  IEResampleGray8(wide, grayOut, rfTriangle);  // 32-bit source: nothing
  EXPECT_EQ(grayOut.GetPixelFormat(), ie1g);
  TIEBitmap gray(9, 9, ie8g);
  IEResampleGray8(gray, grayOut, rfTriangle);
  EXPECT_EQ(grayOut.GetPixelFormat(), ie8g);
  IEFastLinear24(bitsIn, bytesOut, nullptr, {});  // not 24-bit: nothing
  EXPECT_EQ(bytesOut.GetPixelFormat(), ie8g);

  TIEBitmap three(3, 1, ie24RGB), one;
  three.SetPixel_ie24RGB(0, 0, TRGB{1, 2, 3});
  three.SetPixel_ie24RGB(1, 0, TRGB{9, 9, 9});
  Resample(three, one, 1, 1, rfNone);
  EXPECT_EQ(one.GetPixel_ie24RGB(0, 0), (TRGB{1, 2, 3}));
}

TEST(ResampleDispatch, SameSizeCopiesAndTheAlphaChannelFollowsTheFilter) {
  TIEBitmap src(8, 6, ie24RGB);
  FillRandom(src, 5);
  TIEBitmap& alpha = *src.GetAlphaChannel();
  FillRandom(alpha, 6);
  alpha.SetFull(false);

  TIEBitmap same;
  Resample(src, same, 8, 6, rfLanczos3);
  EXPECT_TRUE(IESameBitmaps(src, same));

  TIEBitmap nearest, filtered, alphaByGray;
  Resample(src, nearest, 4, 3, rfNone);
  ASSERT_TRUE(nearest.HasAlphaChannel());
  EXPECT_EQ(nearest.GetAlpha(1, 1), alpha.GetPixel_ie8(2, 2));
  EXPECT_FALSE(nearest.GetAlphaChannel()->GetFull());

  Resample(src, filtered, 5, 9, rfMitchell);
  ASSERT_TRUE(filtered.HasAlphaChannel());
  ASSERT_TRUE(alphaByGray.Allocate(5, 9, ie8g));
  IEResampleGray8(alpha, alphaByGray, rfMitchell);
  EXPECT_EQ(Pixels(*filtered.GetAlphaChannel()), Pixels(alphaByGray));
}

TEST(ResampleFast, LinearStretchFollowsTheFixedPointRules) {
  // 4 -> 2 columns: target 0 is the mean of columns 0..2, target 1 of column 2 alone.
  TIEBitmap src(4, 1, ie8g), dst(2, 1, ie8g);
  const uint8_t v[4] = {10, 20, 90, 250};
  std::memcpy(src.GetScanline(0), v, 4);
  IEFastLinear8(src, dst, nullptr, {});
  EXPECT_EQ(dst.GetScanline(0)[0], (10 + 20 + 90) / 3);
  EXPECT_EQ(dst.GetScanline(0)[1], 90);

  // Only the height changes: each column is still the mean of itself and its right neighbour.
  TIEBitmap tall(3, 2, ie8g);
  tall.Fill(0);
  TIEBitmap onlyHeight(3, 1, ie8g);
  const uint8_t c[3] = {0, 101, 50};
  std::memcpy(tall.GetScanline(0), c, 3);
  std::memcpy(tall.GetScanline(1), c, 3);
  IEFastLinear8(tall, onlyHeight, nullptr, {});
  EXPECT_EQ(Row(onlyHeight, 0), (std::vector<uint8_t>{50, 75, 50}));

  // Enlarging: a + (((b - a) f) >> 17) with an arithmetic shift, rounding down.
  TIEBitmap two(2, 1, ie24RGB), five(5, 1, ie24RGB);
  two.SetPixel_ie24RGB(0, 0, TRGB{200, 0, 7});
  two.SetPixel_ie24RGB(1, 0, TRGB{0, 200, 8});
  IEFastLinear24(two, five, nullptr, {});
  // column 1 maps to 0.4: f = 52428
  EXPECT_EQ(five.GetPixel_ie24RGB(1, 0), (TRGB{static_cast<uint8_t>(200 + ((-200 * 52428) >> 17)),
                                              static_cast<uint8_t>((200 * 52428) >> 17), 7}));
  EXPECT_EQ(five.GetPixel_ie24RGB(4, 0), (TRGB{0, 200, 8}));  // clamped at the last column
}

TEST(ResampleFast, OneBitStretchesAndProjections) {
  // A 1-bit block mean: IEFastStretch over a sub-rectangle stays inside it.
  TIEBitmap bits(8, 8, ie1g), gray(2, 2, ie24RGB);
  bits.Fill(0);
  for (int y = 4; y < 8; ++y)
    for (int x = 0; x < 8; ++x) bits.SetPixel_ie1g(x, y, x >= 4);
  IEFastStretch(bits, 4, 4, 7, 7, gray);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) EXPECT_EQ(gray.GetPixel_ie24RGB(x, y), (TRGB{255, 255, 255}));

  // Black wins keeps one dark pixel; white wins keeps one light pixel; 128 is neither.
  TIEBitmap page(12, 12, ie24RGB), proj(3, 3, ie1g);
  page.Fill(0xFFFFFF);
  page.SetPixel_ie24RGB(5, 5, TRGB{0, 0, 0});
  IEProjection24(page, proj, false, nullptr, {});
  int black = 0;
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) black += !proj.GetPixel_ie1g(x, y);
  EXPECT_EQ(black, 1);
  EXPECT_FALSE(proj.GetPixel_ie1g(2, 2));  // columns and rows 4..8
  page.Fill(0x808080);
  IEProjection24(page, proj, false, nullptr, {});
  for (int y = 0; y < 3; ++y) EXPECT_EQ(Row(proj, y)[0] & 0xE0, 0xE0);
  IEProjection24(page, proj, true, nullptr, {});
  for (int y = 0; y < 3; ++y) EXPECT_EQ(Row(proj, y)[0] & 0xE0, 0);

  TIEBitmap line(16, 16, ie1g), wb(4, 4, ie1g);
  line.Fill(0);
  for (int y = 0; y < 16; ++y) line.SetPixel_ie1g(9, y, true);
  IEProjection1(line, wb, true, nullptr, {});
  for (int y = 0; y < 4; ++y) EXPECT_TRUE(wb.GetPixel_ie1g(3, y));  // columns 8..12
}

TEST(ResampleArea, MeansWhenShrinkingInterpolationWhenEnlarging) {
  TIEBitmap src(4, 4, ie24RGB);
  FillRandom(src, 9);
  TIEBitmap half(2, 2, ie24RGB);
  IEAreaResample8(src, half, false, nullptr, {});
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) {
      int sum = 0;
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) sum += src.GetPixel_ie24RGB(2 * x + dx, 2 * y + dy).g;
      EXPECT_EQ(half.GetPixel_ie24RGB(x, y).g, static_cast<int>(std::nearbyint(sum / 4.0)));
    }

  // A steep gray ramp enlarged with the bicubic path stays inside 0..255 and keeps its ends.
  TIEBitmap ramp(5, 1, ie8g), big(23, 3, ie8g);
  const uint8_t v[5] = {0, 0, 255, 255, 0};
  std::memcpy(ramp.GetScanline(0), v, 5);
  IEAreaResample8(ramp, big, true, nullptr, {});
  EXPECT_LE(big.GetScanline(0)[0], 2);
  EXPECT_GE(big.GetScanline(1)[11], 250);  // no wrap-around on the plateau

  // Awkward ratios write every target row (16-bit too).
  for (auto [h, dh] : {std::pair{7, 3}, std::pair{3, 7}, std::pair{1000, 333}, std::pair{333, 1000}}) {
    TIEBitmap s(5, h, ie16g), d(7, dh, ie16g);
    s.Fill(30000);
    d.Fill(0);
    IEAreaResample16(s, d, true, nullptr, {});
    for (int y = 0; y < dh; ++y) ASSERT_EQ(d.GetPixel_ie16g(6, y), 30000) << h << "->" << dh << " row " << y;
  }
  EXPECT_DOUBLE_EQ(IECubicInterpolate(1, 2, 3, 4, 0, 0, 255), 2);
  EXPECT_DOUBLE_EQ(IECubicInterpolate(1, 2, 3, 4, 1, 0, 255), 3);
  EXPECT_DOUBLE_EQ(IECubicInterpolate(0, 0, 255, 255, 0.5, 0, 255), 127.5);
}

TEST(ResampleMisc, FillTransparentAndTooSmallSources) {
  TIEBitmap b(3, 1, ie24RGB);
  b.Fill(0x000000);
  b.SetAlpha(1, 0, 0);
  IEFillTransparentRGB(b, 0x123456);
  EXPECT_EQ(b.GetPixel_ie24RGB(0, 0), (TRGB{0, 0, 0}));
  EXPECT_EQ(b.GetPixel_ie24RGB(1, 0), (TRGB{0x56, 0x34, 0x12}));

  // A 1 x 1 source leaves the target as allocated on the filtered path.
  TIEBitmap dot(1, 1, ie24RGB), dst(4, 4, ie24RGB);
  dot.Fill(0xFFFFFF);
  dst.Fill(0x010203);
  _ResampleEx(dot, dst, rfLanczos3, nullptr, {});
  EXPECT_EQ(dst.GetPixel_ie24RGB(3, 3), (TRGB{1, 2, 3}));  // TColor 0x010203 as filled
}

// Loose cross-check with ImageMagick: a smooth gradient resized by both.
TEST(ResampleCrossCheck, SmoothGradientAgreesWithImageMagick) {
  const char* convert = std::system("test -x /usr/bin/convert") == 0 ? "/usr/bin/convert" : nullptr;
  if (!convert) GTEST_SKIP() << "ImageMagick is not installed";
  const int W = 240, H = 160, DW = 90, DH = 61;
  TIEBitmap src(W, H, ie24RGB);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      src.SetPixel_ie24RGB(x, y, TRGB{static_cast<uint8_t>(x), static_cast<uint8_t>(y + x / 4),
                                      static_cast<uint8_t>(128 + 100 * std::sin(x / 30.0) * std::cos(y / 25.0))});
  const std::string in = testing::TempDir() + "resample_in.ppm", out = testing::TempDir() + "resample_out.ppm";
  FILE* f = std::fopen(in.c_str(), "wb");
  ASSERT_TRUE(f);
  std::fprintf(f, "P6\n%d %d\n255\n", W, H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const TRGB p = src.GetPixel_ie24RGB(x, y);
      const uint8_t rgb[3] = {p.r, p.g, p.b};
      std::fwrite(rgb, 1, 3, f);
    }
  std::fclose(f);
  for (auto [filter, name] : {std::pair{rfLanczos3, "Lanczos"}, std::pair{rfMitchell, "Mitchell"},
                              std::pair{rfTriangle, "Triangle"}}) {
    SCOPED_TRACE(name);
    const std::string cmd = std::string(convert) + " " + in + " -filter " + name + " -resize " + std::to_string(DW) +
                            "x" + std::to_string(DH) + "! -depth 8 " + out;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    f = std::fopen(out.c_str(), "rb");
    ASSERT_TRUE(f);
    int w = 0, h = 0, m = 0;
    ASSERT_EQ(std::fscanf(f, "P6 %d %d %d", &w, &h, &m), 3);
    std::fgetc(f);
    std::vector<uint8_t> theirs(static_cast<size_t>(w) * h * 3);
    ASSERT_EQ(std::fread(theirs.data(), 1, theirs.size(), f), theirs.size());
    std::fclose(f);
    TIEBitmap ours;
    Resample(src, ours, DW, DH, filter);
    double total = 0;
    int worst = 0;
    // The border differs by design (corner-aligned scale, mirrored edges): compare the inside.
    for (int y = 4; y < DH - 4; ++y)
      for (int x = 4; x < DW - 4; ++x) {
        const TRGB p = ours.GetPixel_ie24RGB(x, y);
        const uint8_t* t = &theirs[(static_cast<size_t>(y) * DW + x) * 3];
        for (int c = 0; c < 3; ++c) {
          const int d = std::abs((c == 0 ? p.r : c == 1 ? p.g : p.b) - t[c]);
          total += d;
          worst = std::max(worst, d);
        }
      }
    EXPECT_LT(total / ((DW - 8) * (DH - 8) * 3), 2.0);
    EXPECT_LE(worst, 12);
  }
}

namespace {

// The means of k x k blocks of a picture (a decode at 1/k): the last, partial
// blocks filled with the last column and row, as an encoder pads them.
void BlockMeans(TIEBitmap& full, int k, TIEBitmap& reduced) {
  const int W = full.GetWidth(), H = full.GetHeight();
  ASSERT_TRUE(reduced.Allocate((W + k - 1) / k, (H + k - 1) / k, ie24RGB));
  for (int y = 0; y < reduced.GetHeight(); ++y)
    for (int x = 0; x < reduced.GetWidth(); ++x)
      for (int c = 0; c < 3; ++c) {
        int sum = 0;
        for (int v = 0; v < k; ++v)
          for (int u = 0; u < k; ++u)
            sum += full.GetScanline(std::min(y * k + v, H - 1))[3 * std::min(x * k + u, W - 1) + c];
        reduced.GetScanline(y)[3 * x + c] = static_cast<uint8_t>((sum + k * k / 2) / (k * k));
      }
}

// Where the last of n block means of 1/k lies: the mean place of its
// block's pixels, the padding repeating the last one.
double LastMean(int n, int k) {
  const int first = (n - 1) / k * k, real = n - first;
  double weighted = 0;
  for (int t = 0; t < real; ++t) weighted += t * (t < real - 1 ? 1 : k - real + 1);
  return first + weighted / k;
}

int LargestDifference(TIEBitmap& a, TIEBitmap& b) {
  int worst = 0;
  for (int y = 0; y < a.GetHeight(); ++y)
    for (int i = 0; i < 3 * a.GetWidth(); ++i)
      worst = std::max(worst, std::abs(int(a.GetScanline(y)[i]) - int(b.GetScanline(y)[i])));
  return worst;
}

}  // namespace

// A reduced source (block means of 1/2 to 1/8 of a smooth picture) resampled
// with the places of its samples gives the full picture's resample within a
// few levels; resampled as a picture of its own it lands up to half a
// target pixel away, more levels off. A grid of spacing 1 is the plain
// resample within rounding.
TEST(ResampleReduced, ASourceOfBlockMeansLandsWhereTheFullPictureDoes) {
  TIEBitmap full(1203, 905, ie24RGB);
  for (int y = 0; y < full.GetHeight(); ++y)
    for (int x = 0; x < full.GetWidth(); ++x)
      full.SetPixel_ie24RGB(x, y, TRGB{uint8_t(128 + 100 * std::sin(x / 31.0 + y / 57.0)),
                                       uint8_t(128 + 120 * std::cos(y / 23.0)), uint8_t(x * 255 / 1202)});
  for (TResampleFilter f : {rfLanczos3, rfMitchell, rfTriangle, rfBSpline})
    for (int k : {1, 2, 4, 8}) {
      const int w = 1203 / (3 * k) + 1, h = 905 / (3 * k);
      SCOPED_TRACE("filter " + std::to_string(f) + ", 1/" + std::to_string(k) + " to " + std::to_string(w));
      TIEBitmap want, reduced, got, plain;
      Resample(full, want, w, h, f);
      BlockMeans(full, k, reduced);
      ASSERT_TRUE(got.Allocate(w, h, ie24RGB));
      const double origin = (k - 1) / 2.0;
      IEResampleReduced(reduced, got, f, {1203, origin, double(k), LastMean(1203, k)},
                        {905, origin, double(k), LastMean(905, k)}, nullptr, {});
      const int worst = LargestDifference(got, want);
      EXPECT_LE(worst, k == 1 ? 1 : k == 8 ? 6 : 3);
      if (k < 4) continue;
      Resample(reduced, plain, w, h, f);
      EXPECT_GT(LargestDifference(plain, want), 2 * worst);
    }
}

// At the source's own size the filter still runs (a Triangle over samples
// spaced two apart blurs), and an alpha channel follows the pixels.
TEST(ResampleReduced, SameSizeStillFiltersAndAlphaFollows) {
  TIEBitmap source(8, 8, ie24RGB);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) source.SetPixel_ie24RGB(x, y, x == 4 ? TRGB{255, 255, 255} : TRGB{0, 0, 0});
  source.GetAlphaChannel()->Fill(200);
  TIEBitmap target(8, 8, ie24RGB);
  IEResampleReduced(source, target, rfTriangle, {16, 0.5, 2}, {16, 0.5, 2}, nullptr, {});
  EXPECT_GT(target.GetPixel_ie24RGB(3, 4).r, 0);
  EXPECT_LT(target.GetPixel_ie24RGB(4, 4).r, 255);
  ASSERT_TRUE(target.HasAlphaChannel());
  EXPECT_EQ(target.GetAlphaChannel()->GetScanline(5)[5], 200);
}

}  // namespace proc_resample_test
