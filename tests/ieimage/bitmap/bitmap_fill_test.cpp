// Filling, moving a region and canvas resize.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/core/iecolorspace.h"
#include "ieimage/core/iehelpers.h"

namespace bitmap_fill_test {

namespace {
// Copies the stored bytes of one pixel in memory order, which for ie24RGB is blue, green, red. It
// works for whole-byte formats only: with ie1g the division gives n = 0 and the result would be
// empty.
std::vector<uint8_t> Pixel(TIEBitmap& b, int x, int y) {
  const int n = b.GetBitCount() / 8;
  const uint8_t* p = b.GetScanline(y) + n * x;
  return std::vector<uint8_t>(p, p + n);
}
// Takes the value's in-memory bytes, so an expected float or struct is compared in the same byte
// order that Pixel reads. T must be trivially copyable.
template <class T> std::vector<uint8_t> Bytes(const T& v) {
  std::vector<uint8_t> out(sizeof v);
  std::memcpy(out.data(), &v, sizeof v);
  return out;
}
}  // namespace

// Expected bytes are written out by hand where the arithmetic is short: 300.7 truncates to 300 and
// keeps 300 - 256 = 44, and 258 is 0x0102, stored low byte first as 2, 1. Only a value with every
// sample at its maximum, or 1.0 for ie32f, raises the full flag.
TEST(BitmapFill, FillStoresTheValueOfEachFormat) {
  const TColor orange = 0x0080FF;  // red 255, green 128, blue 0
  const TRGB o{0, 128, 255};
  struct Case {
    TIEPixelFormat format;
    double value;
    std::vector<uint8_t> pixel;
    bool full;
  } cases[] = {
      {ie8g, 255, {255}, true},
      {ie8g, 300.7, {44}, false},  // the low byte of trunc(v)
      {ie8p, 3, {3}, false},
      {ie16g, 65535, {255, 255}, true},
      {ie16g, 258, {2, 1}, false},
      {ie24RGB, 0xFFFFFF, {255, 255, 255}, true},
      {ie24RGB, orange, {0, 128, 255}, false},
      {ie24RGB, clWindow, {255, 255, 255}, true},  // system colours resolved
      {ie32f, 0.5, Bytes(0.5f), false},
      {ie32f, 1.0, Bytes(1.0f), true},
      {ieCMYK, orange, Bytes(IERGBToCMYK(o)), false},
      {ieCMYK, 0xFFFFFF, {255, 255, 255, 255}, true},
      {ieRGB48, orange, Bytes(TRGB48{65535, 128 * 257, 0}), false},
      {ieRGB48, 0xFFFFFF, Bytes(TRGB48{65535, 65535, 65535}), true},
      {ieCIELab, orange, Bytes(IERGBToCIELab(o)), false},
      {ieCIELab, 0xFFFFFF, Bytes(IERGBToCIELab(TRGB{255, 255, 255})), true},
  };
  for (const auto& c : cases) {
    for (bool file : {false, true}) {
      TIEBitmap b;
      // The threshold goes in before Allocate, which picks the storage: 0 puts the pixels in a
      // temporary file, 2^40 bytes keeps this small bitmap in memory.
      b.SetMinFileSize(file ? 0 : int64_t{1} << 40);
      ASSERT_TRUE(b.Allocate(3, 2, c.format));
      b.Fill(c.value);
      SCOPED_TRACE(std::to_string(c.format) + " " + std::to_string(c.value) + (file ? " file" : ""));
      EXPECT_EQ(b.GetFull(), c.full);
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(Pixel(b, x, y), c.pixel);
    }
  }
}

TEST(BitmapFill, FillEdges) {
  TIEBitmap bw(10, 2, ie1g);
  bw.Fill(1);
  EXPECT_TRUE(bw.GetFull());
  // Ten pixels take two bytes per row, so byte 0 covers the first eight and pixel 9 checks the
  // second byte.
  EXPECT_EQ(bw.GetScanline(1)[0], 0xFF);
  EXPECT_TRUE(bw.GetPixel_ie1g(9, 1));
  bw.Fill(0.5);  // truncates to 0
  EXPECT_FALSE(bw.GetFull());
  EXPECT_FALSE(bw.GetPixel_ie1g(9, 1));
  EXPECT_EQ(bw.GetScanline(1)[0], 0x00);
  // ie32RGB: every row, each fourth byte kept (also from a temporary file).
  for (bool file : {false, true}) {
    TIEBitmap q;
    q.SetMinFileSize(file ? 0 : int64_t{1} << 40);
    ASSERT_TRUE(q.Allocate(2, 3, ie32RGB));
    // The row number in the low byte makes each row differ beforehand. Row 2 goes from 0x7F000002
    // to 0x7FFF0000: the colour's red, its low byte, lands in bits 16 to 23 and 0x7F stays.
    for (int y = 0; y < 3; ++y) q.SetPixel_ie32RGB(1, y, 0x7F000000u | static_cast<uint32_t>(y));
    q.Fill(0x0000FF);
    for (int y = 0; y < 3; ++y) EXPECT_EQ(q.GetPixel_ie32RGB(1, y), 0x7FFF0000u) << y << (file ? " file" : "");
  }
  // ie32f: Fill and FillRect both store the value itself (not trunc(v)).
  TIEBitmap f(10, 10, ie32f);
  f.Fill(0.25);
  EXPECT_EQ(f.GetPixel_ie32f(9, 9), 0.25f);
  f.FillRect(0, 0, 9, 9, 0.5);
  EXPECT_EQ(f.GetPixel_ie32f(3, 3), 0.5f);
  TIEBitmap null;
  // On an unallocated bitmap Fill returns without touching the flag; on an allocated one, Fill(0)
  // would have cleared it.
  null.SetFull(true);
  null.Fill(0);
  EXPECT_TRUE(null.GetFull());
}

TEST(BitmapFill, FillRectClips) {
  struct Case {
    int x1, y1, x2, y2;
    int filled;
  } cases[] = {{-5, -5, 1000, 1000, 100}, {2, 2, 1, 5, 0}, {0, 5, 9, 4, 0}, {8, 8, 20, 20, 4}, {3, 0, 3, 9, 10}};
  // Both corners are inclusive and clipped to the bitmap: 8..20 becomes 8..9 on each axis, so 2 x
  // 2 = 4 pixels. A reversed range on either axis fills nothing.
  for (const auto& c : cases) {
    TIEBitmap b(10, 10, ie8g);
    b.Fill(9);
    // Must follow Fill(9), which clears the flag; otherwise the last check could not show that
    // FillRect left it set.
    b.SetFull(true);
    b.FillRect(c.x1, c.y1, c.x2, c.y2, 0);
    int filled = 0;
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 10; ++x) filled += b.GetPixel_ie8(x, y) == 0;
    EXPECT_EQ(filled, c.filled) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
    EXPECT_TRUE(b.GetFull());  // FillRect leaves the flag alone
  }
  TIEBitmap bits(20, 1, ie1g);
  bits.Fill(0);
  // The run crosses a byte edge, so both bytes are partly written and their other bits must stay
  // 0.
  bits.FillRect(3, 0, 12, 0, 1);
  for (int x = 0; x < 20; ++x) EXPECT_EQ(bits.GetPixel_ie1g(x, 0), x >= 3 && x <= 12) << x;
}

TEST(BitmapFill, MoveRegionOverlapping) {
  TIEBitmap b(6, 1, ie8g);
  for (int x = 0; x < 6; ++x) b.SetPixel_ie8(x, 0, static_cast<uint8_t>(x + 1));
  // Source columns 0..3 land on 2..5 and overlap at 2 and 3. A plain left-to-right copy in place
  // would reread moved pixels and end in 1 2 1 2.
  b.MoveRegion(0, 0, 3, 0, 2, 0, 0, true);  // 1 2 3 4 5 6 -> 0 0 1 2 3 4
  const uint8_t expect[6] = {0, 0, 1, 2, 3, 4};
  for (int x = 0; x < 6; ++x) EXPECT_EQ(b.GetPixel_ie8(x, 0), expect[x]);
}

TEST(BitmapFill, ResizeAlignsTheOldContent) {
  // Each pixel encodes its old position as 10 * column + row + 1, at most 45 here, so it can't be
  // mistaken for the background 200.
  auto make = [](int w, int h) {
    auto b = std::make_unique<TIEBitmap>(w, h, ie8g);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) b->SetPixel_ie8(x, y, static_cast<uint8_t>(10 * x + y + 1));
    return b;
  };
  // ha is 0 for left, 1 for centre, 2 for right. Centring 4 columns in 8 leaves (8 - 4) / 2 = 2
  // before them; cropping 5 to 2 drops (5 - 2) / 2 = 1 on the left, keeping columns 1 and 2.
  struct Case {
    int w, h, nw, nh, ha, va;
    std::vector<int> column;  // old column shown at each new column of row 0 (-1: background)
  } cases[] = {
      {4, 4, 8, 4, 1, 0, {-1, -1, 0, 1, 2, 3, -1, -1}},
      {4, 4, 8, 4, 2, 0, {-1, -1, -1, -1, 0, 1, 2, 3}},
      {4, 4, 8, 4, 0, 0, {0, 1, 2, 3, -1, -1, -1, -1}},
      {5, 5, 2, 5, 1, 0, {1, 2}},
      {5, 5, 2, 5, 2, 0, {3, 4}},
      {5, 5, 2, 5, 0, 0, {0, 1}},
  };
  for (const auto& c : cases) {
    auto b = make(c.w, c.h);
    ASSERT_TRUE(b->Resize(c.nw, c.nh, 200, 255, c.ha, c.va));
    ASSERT_EQ(b->GetWidth(), c.nw);
    for (int x = 0; x < c.nw; ++x)
      EXPECT_EQ(b->GetPixel_ie8(x, 0), c.column[x] < 0 ? 200 : 10 * c.column[x] + 1) << c.ha << " column " << x;
  }
  // Vertically: 3 rows into 7, bottom: rows 4..6 hold the old rows.
  auto v = make(2, 3);
  ASSERT_TRUE(v->Resize(2, 7, 200, 255, 0, 2));
  for (int y = 0; y < 7; ++y) EXPECT_EQ(v->GetPixel_ie8(0, y), y < 4 ? 200 : y - 4 + 1) << y;
  // The new area of the alpha channel takes alphaFill, not the background.
  auto a = make(2, 2);
  a->GetAlphaChannel()->Fill(255);
  // Centred, the old content shifts right by (4 - 2) / 2 = 1 and down by (3 - 2) / 2 = 0, so old
  // pixel (0, 0) is now at (1, 0).
  ASSERT_TRUE(a->Resize(4, 3, 200, 10, 1, 1));
  EXPECT_EQ(a->GetAlphaChannel()->GetWidth(), 4);
  EXPECT_EQ(a->GetAlpha(0, 0), 10);
  EXPECT_EQ(a->GetAlpha(1, 0), 255);
  EXPECT_EQ(a->GetPixel_ie8(0, 0), 200);
  EXPECT_EQ(a->GetPixel_ie8(1, 0), 1);
}

}  // namespace bitmap_fill_test
