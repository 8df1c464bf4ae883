// Selection masks of one and eight bits: pixels and bounds, the full flag,
// polygon fill, moves and resizes, copies through the mask, and the pixel
// container's copies to and from masks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/bitmap/iemask.h"

namespace bitmap_mask_test {

namespace {
TRGB Rgb(uint8_t r, uint8_t g, uint8_t b) { return TRGB{b, g, r}; }
void ExpectBounds(const TIEMask& m, int x1, int y1, int x2, int y2) {
  EXPECT_EQ(m.GetX1(), x1);
  EXPECT_EQ(m.GetY1(), y1);
  EXPECT_EQ(m.GetX2(), x2);
  EXPECT_EQ(m.GetY2(), y2);
}
int CountSet(const TIEMask& m) {
  int n = 0;
  for (int y = 0; y < m.GetHeight(); ++y)
    for (int x = 0; x < m.GetWidth(); ++x) n += m.GetPixel(x, y) != 0;
  return n;
}
}  // namespace

TEST(Mask, PixelsBoundsAndFullFlag) {
  TIEMask m;
  ASSERT_TRUE(m.Allocate(10, 10, 1));
  EXPECT_TRUE(m.IsEmpty());
  EXPECT_EQ(CountSet(m), 0);
  m.SetPixel(3, 4, 1);
  ExpectBounds(m, 3, 4, 3, 4);
  EXPECT_EQ(m.GetPixel(3, 4), 16);  // the bit weight of column 3
  EXPECT_EQ(m.GetPixel(-1, 0), 0);
  EXPECT_EQ(m.GetPixel(10, 4), 0);
  m.SetPixel(7, 9, 1);
  m.SetPixel(3, 4, 0);
  ExpectBounds(m, 3, 4, 7, 9);  // clearing does not shrink
  m.SyncBounds();
  ExpectBounds(m, 7, 9, 7, 9);
  EXPECT_EQ(m.GetScanline(9), m.GetScanline(0) - 9 * m.GetRowLen());  // rows bottom-up

  // The run is held inside the width; rows outside the mask are skipped.
  EXPECT_EQ(m.FillRow(1, -5, 4, 2), 5);
  EXPECT_EQ(m.FillRow(1, 0, 9, -1), 0);
  EXPECT_EQ(m.FillRow(1, 0, 9, 10), 0);
  EXPECT_EQ(m.GetPixel(0, 0), 0);
  EXPECT_EQ(m.GetPixel(0, 9), 0);
  EXPECT_EQ(m.FillRow(255, 0, 2, 2), 3);  // only 1 sets bits
  EXPECT_EQ(m.GetPixel(2, 2), 0);
  EXPECT_NE(m.GetPixel(3, 2), 0);

  // Full flag, 8 bits: Fill(255) sets it, any other value clears it.
  TIEMask g;
  g.Allocate(5, 3, 8);
  g.Fill(255);
  EXPECT_TRUE(g.GetFull());
  EXPECT_TRUE(g.IsEmpty());  // Fill leaves the bounds
  g.SetPixel(1, 1, 200);
  EXPECT_FALSE(g.GetFull());
  g.SetPixel(1, 1, 255);
  EXPECT_FALSE(g.GetFull());  // never set by a setter
  g.ComputeFull();
  EXPECT_TRUE(g.GetFull());
  // 1 bit: full follows the bits; padding bits do not count.
  TIEMask b;
  b.Allocate(9, 2, 1);
  b.Fill(255);
  EXPECT_TRUE(b.GetFull());
  b.SetPixel(8, 1, 0);
  EXPECT_FALSE(b.GetFull());
  b.FillRow(1, 0, 8, 1);
  b.ComputeFull();
  EXPECT_TRUE(b.GetFull());
  b.Clear();
  EXPECT_TRUE(b.IsEmpty());
  EXPECT_EQ(CountSet(b), 0);
}

TEST(Mask, RowRunsOfOneBitSetAndClearExactlyTheirPixels) {
  // Runs inside a byte, across byte edges and over whole bytes, set on a
  // clear row and cleared on a set one.
  const std::pair<int, int> runs[] = {{0, 0}, {3, 5}, {5, 12}, {8, 15}, {7, 24}, {0, 39}, {9, 38}, {16, 16}};
  for (const auto& [from, to] : runs) {
    for (int value : {1, 0}) {
      SCOPED_TRACE(std::to_string(from) + ".." + std::to_string(to) + " = " + std::to_string(value));
      TIEMask m;
      m.Allocate(40, 3, 1);
      m.Fill(value ? 0 : 255);
      EXPECT_EQ(m.FillRow(value, from, to, 1), to - from + 1);
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 40; ++x)
          EXPECT_EQ(m.GetPixel(x, y) != 0, y == 1 && x >= from && x <= to ? value == 1 : value == 0) << x << "," << y;
    }
  }
}

TEST(Mask, PolygonFill) {
  TIEMask m;
  m.Allocate(20, 20, 1);
  const TIEPoint triangle[] = {{0, 0}, {10, 0}, {0, 10}};
  m.FillPolygon(1, triangle, 3);
  ExpectBounds(m, 0, 0, 9, 9);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) EXPECT_EQ(m.GetPixel(x, y) != 0, y < 10 && x <= 9 - y) << x << "," << y;

  // Fewer than two distinct rows: nothing written, bounds as they were.
  TIEMask flat;
  flat.Allocate(10, 10, 8);
  const TIEPoint line[] = {{1, 3}, {8, 3}, {5, 3}};
  flat.FillPolygon(200, line, 3);
  EXPECT_TRUE(flat.IsEmpty());
  EXPECT_EQ(CountSet(flat), 0);

  // A polygon above or below the mask never paints its edge rows.
  TIEMask edge;
  edge.Allocate(10, 10, 8);
  const TIEPoint above[] = {{0, -20}, {10, -20}, {10, -5}, {0, -5}};
  const TIEPoint below[] = {{0, 12}, {10, 12}, {10, 30}, {0, 30}};
  edge.FillPolygon(255, above, 4);
  edge.FillPolygon(255, below, 4);
  EXPECT_EQ(CountSet(edge), 0);
  EXPECT_TRUE(edge.IsEmpty());

  // Two squares separated by the marker point; the second half outside.
  TIEMask two;
  two.Allocate(10, 10, 8);
  const TIEPoint squares[] = {{0, 0}, {3, 0}, {3, 3}, {0, 3}, {IEPolygonSeparator, 0},
                              {6, 6}, {12, 6}, {12, 12}, {6, 12}};
  two.FillPolygons(255, squares, 9);
  EXPECT_EQ(CountSet(two), 9 + 16);
  ExpectBounds(two, 0, 0, 9, 9);
  EXPECT_EQ(two.GetPixel(9, 9), 255);
  EXPECT_EQ(two.GetPixel(4, 4), 0);
}

// The filled area of random polygons is the shoelace area within the perimeter.
TEST(Mask, PolygonAreaMatchesShoelace) {
  std::srand(11);
  for (int trial = 0; trial < 40; ++trial) {
    // A convex polygon: points on an ellipse at increasing angles.
    const int n = 3 + std::rand() % 8;
    const double cx = 30 + std::rand() % 40, cy = 30 + std::rand() % 40;
    const double rx = 5 + std::rand() % 25, ry = 5 + std::rand() % 25;
    std::vector<TIEPoint> pts;
    for (int i = 0; i < n; ++i) {
      const double a = 2 * M_PI * i / n + 0.3 * trial;
      pts.push_back(TIEPoint{int(std::lround(cx + rx * std::cos(a))), int(std::lround(cy + ry * std::sin(a)))});
    }
    double area = 0, perimeter = 0;
    for (int i = 0; i < n; ++i) {
      const TIEPoint p = pts[static_cast<size_t>(i)], q = pts[static_cast<size_t>((i + 1) % n)];
      area += double(p.x) * q.y - double(q.x) * p.y;
      perimeter += std::hypot(q.x - p.x, q.y - p.y);
    }
    area = std::fabs(area) / 2;
    TIEMask m;
    m.Allocate(100, 100, 1);
    m.FillPolygon(1, pts.data(), n);
    EXPECT_NEAR(CountSet(m), area, perimeter + 2) << trial;
  }
}

TEST(Mask, OffsetResizeResample) {
  // Without the clip flag dx is reduced: a selection at the right edge stays.
  TIEMask m;
  m.Allocate(10, 10, 8);
  m.SetPixel(9, 2, 77);
  int dx = 5, dy = 0;
  m.Offset(dx, dy, false);
  EXPECT_EQ(dx, 0);
  EXPECT_EQ(m.GetPixel(9, 2), 77);

  for (int bits : {1, 8}) {
    TIEMask s;
    s.Allocate(12, 10, bits);
    s.SetPixel(2, 3, 1);
    s.SetPixel(4, 5, 1);
    int mx = 3, my = 2;
    s.Offset(mx, my, false);
    EXPECT_EQ(mx, 3);
    EXPECT_EQ(CountSet(s), 2) << bits;
    EXPECT_NE(s.GetPixel(5, 5), 0) << bits;
    EXPECT_NE(s.GetPixel(7, 7), 0) << bits;
    ExpectBounds(s, 5, 5, 7, 7);
    // With the clip flag the part that would leave the mask is cut.
    int cx = 6, cy = 0;
    s.Offset(cx, cy, true);
    EXPECT_EQ(cx, 6);
    EXPECT_EQ(CountSet(s), 1) << bits;
    EXPECT_NE(s.GetPixel(11, 5), 0) << bits;
    ExpectBounds(s, 11, 5, 11, 7);
  }

  TIEMask r;
  r.Allocate(10, 10, 1);
  r.SetPixel(8, 8, 1);
  r.SetPixel(9, 9, 1);
  r.SetPixel(1, 2, 1);
  r.Resize(5, 5);
  ExpectBounds(r, 1, 2, 4, 4);
  EXPECT_NE(r.GetPixel(1, 2), 0);  // anchored at the top-left
  EXPECT_EQ(CountSet(r), 1);
  TIEMask r2;
  r2.Allocate(10, 10, 8);
  r2.SetPixel(8, 8, 1);
  r2.SetPixel(9, 9, 1);
  r2.Resize(5, 5);
  ExpectBounds(r2, 4, 4, 4, 4);

  TIEMask small;
  small.Allocate(2, 2, 1);
  small.SetPixel(1, 0, 1);
  small.SetFull(false);
  auto big = small.CreateResampled(4, 4);
  ASSERT_EQ(big->GetWidth(), 4);
  EXPECT_EQ(big->GetBitsPerPixel(), 1);
  EXPECT_EQ(CountSet(*big), 4);
  EXPECT_NE(big->GetPixel(2, 1), 0);
  EXPECT_EQ(big->GetPixel(1, 0), 0);
  ExpectBounds(*big, 2, 0, 2, 0);
  auto tiny = small.CreateResampled(3, 1);  // column round(2 x 2 / 3) = 1, never past the mask
  EXPECT_NE(tiny->GetPixel(2, 0), 0);
}

TEST(Mask, IntersectWithBitmap) {
  TIEMask m;
  m.Allocate(6, 6, 8);
  m.Fill(200);
  TIEBitmap b(4, 4, ie8g);
  b.Fill(100);
  b.SetPixel_ie8(3, 3, 0);
  m.IntersectWithBitmap(b, -2, 3, true);  // partly outside on the left and bottom
  EXPECT_EQ(m.GetPixel(0, 3), 100);
  EXPECT_EQ(m.GetPixel(1, 5), 100);
  EXPECT_EQ(m.GetPixel(1, 6), 0);
  EXPECT_EQ(m.GetPixel(2, 3), 200);
  ExpectBounds(m, 0, 0, 5, 5);
  EXPECT_FALSE(m.GetFull());

  TIEMask one;
  one.Allocate(4, 4, 1);
  one.Fill(255);
  one.IntersectWithBitmap(b, 0, 0, true);
  EXPECT_EQ(one.GetPixel(3, 3), 0);
  EXPECT_NE(one.GetPixel(2, 3), 0);
  TIEBitmap rgb(4, 4, ie24RGB);
  one.IntersectWithBitmap(rgb, 0, 0, true);  // not 8-bit: unchanged
  EXPECT_NE(one.GetPixel(0, 0), 0);
}

TEST(Mask, CopyBitmapThrough) {
  // 8 bits at 128: 0 toward 200 gives 100, 200 toward 0 gives 100; 255 copies.
  TIEMask m;
  m.Allocate(3, 1, 8);
  m.SetPixel(0, 0, 128);
  m.SetPixel(1, 0, 128);
  m.SetPixel(2, 0, 255);
  TIEBitmap src(3, 1, ie24RGB), dst(3, 1, ie24RGB);
  src.SetPixel_ie24RGB(0, 0, Rgb(200, 200, 200));
  src.SetPixel_ie24RGB(1, 0, Rgb(0, 0, 0));
  src.SetPixel_ie24RGB(2, 0, Rgb(1, 254, 77));
  dst.SetPixel_ie24RGB(0, 0, Rgb(0, 0, 0));
  dst.SetPixel_ie24RGB(1, 0, Rgb(200, 200, 200));
  dst.SetPixel_ie24RGB(2, 0, Rgb(9, 9, 9));
  m.CopyBitmapThrough(dst, src, false, false, false);
  EXPECT_EQ(dst.GetPixel_ie24RGB(0, 0), Rgb(100, 100, 100));
  EXPECT_EQ(dst.GetPixel_ie24RGB(1, 0), Rgb(100, 100, 100));
  EXPECT_EQ(dst.GetPixel_ie24RGB(2, 0), Rgb(1, 254, 77));

  // Different formats: nothing.
  TIEBitmap gray(3, 1, ie8g);
  gray.Fill(50);
  m.CopyBitmapThrough(dst, gray, false, false, false);
  EXPECT_EQ(dst.GetPixel_ie24RGB(0, 0), Rgb(100, 100, 100));

  // The other formats blend per sample too; ie32RGB copies under a 1-bit mask.
  TIEBitmap w16(3, 1, ie16g), s16(3, 1, ie16g);
  s16.Fill(65535);
  w16.Fill(0);
  m.CopyBitmapThrough(w16, s16, false, false, false);
  EXPECT_EQ(w16.GetPixel_ie16g(0, 0), 32896);  // round(65535 x 128 / 255)
  TIEMask bit;
  bit.Allocate(3, 1, 1);
  bit.SetPixel(1, 0, 1);
  TIEBitmap q1(3, 1, ie32RGB), q2(3, 1, ie32RGB);
  q1.Fill(0);
  q2.Fill(0x00FFFFFF);
  bit.CopyBitmapThrough(q1, q2, false, false, false);
  EXPECT_EQ(q1.GetPixel_ie32RGB(0, 0) & 0xFFFFFF, 0u);
  EXPECT_EQ(q1.GetPixel_ie32RGB(1, 0) & 0xFFFFFF, 0xFFFFFFu);

  // A mask larger than both bitmaps copies only what the bitmaps hold.
  TIEMask large;
  large.Allocate(40, 40, 8);
  large.Fill(255);
  large.SyncBounds();
  TIEBitmap a(10, 6, ie8g), c(7, 12, ie8g);
  a.Fill(33);
  c.Fill(0);
  large.CopyBitmapThrough(c, a, false, false, true);
  EXPECT_EQ(c.GetPixel_ie8(6, 5), 33);
  EXPECT_EQ(c.GetPixel_ie8(6, 6), 0);
  EXPECT_EQ(c.GetAlpha(6, 5), 255);
  // Holding the bounds: the source is the bounding rectangle's copy.
  TIEMask sel;
  sel.Allocate(8, 8, 1);
  sel.SetPixel(5, 6, 1);
  sel.SetPixel(6, 6, 1);
  TIEBitmap piece(2, 1, ie8g), whole(8, 8, ie8g);
  piece.SetPixel_ie8(0, 0, 7);
  piece.SetPixel_ie8(1, 0, 8);
  whole.Fill(1);
  sel.CopyBitmapThrough(whole, piece, false, true, false);
  EXPECT_EQ(whole.GetPixel_ie8(5, 6), 7);
  EXPECT_EQ(whole.GetPixel_ie8(6, 6), 8);
  EXPECT_EQ(whole.GetPixel_ie8(4, 6), 1);
}

TEST(Mask, CopyAlphaAndBitmapMaskCopies) {
  TIEMask sel;
  sel.Allocate(4, 4, 8);
  sel.SetPixel(1, 1, 100);
  sel.SetPixel(2, 2, 255);
  TIEBitmap img(4, 4, ie24RGB);
  img.Fill(0x112233);
  img.SetAlpha(2, 2, 40);

  // Cut out: the bounding rectangle, unselected pixels transparent.
  TIEBitmap region;
  img.CopyMaskedRegionTo(region, sel);
  ASSERT_EQ(region.GetWidth(), 2);
  ASSERT_EQ(region.GetHeight(), 2);
  EXPECT_EQ(region.GetAlpha(0, 0), 100);  // min(255, 100)
  EXPECT_EQ(region.GetAlpha(1, 1), 40);
  EXPECT_EQ(region.GetAlpha(1, 0), 0);
  EXPECT_FALSE(region.GetAlphaChannel()->GetFull());

  // Back into a whole image: unselected pixels keep their alpha.
  TIEBitmap target(4, 4, ie24RGB);
  target.Fill(0);
  target.SetAlpha(2, 1, 99);
  region.MergeThroughMask(target, sel);
  EXPECT_EQ(target.GetAlpha(2, 1), 99);
  EXPECT_EQ(target.GetAlpha(1, 1), 100);  // the region's alpha, capped by the mask
  EXPECT_EQ(target.GetPixel_ie24RGB(2, 2), Rgb(0x33, 0x22, 0x11));

  // Bitmap to mask and back.
  TIEBitmap opaque(3, 2, ie8g);
  opaque.Fill(0);
  opaque.CopyFromTIEMask(nullptr);
  EXPECT_TRUE(opaque.GetFull());
  EXPECT_EQ(opaque.GetPixel_ie8(2, 1), 255);
  TIEBitmap white(3, 2, ie24RGB);
  white.Fill(0xFFFFFF);
  TIEMask fromRgb;
  white.CopyToTIEMask(fromRgb);
  EXPECT_EQ(fromRgb.GetBitsPerPixel(), 8);
  EXPECT_EQ(fromRgb.GetPixel(2, 1), 255);
  TIEBitmap alpha(5, 3, ie8g);
  alpha.Fill(255);
  alpha.SetPixel_ie8(4, 2, 17);
  alpha.ComputeFull();
  TIEMask fromAlpha;
  alpha.CopyToTIEMask(fromAlpha);
  EXPECT_EQ(fromAlpha.GetPixel(4, 2), 17);
  EXPECT_FALSE(fromAlpha.GetFull());
  ExpectBounds(fromAlpha, 0, 0, 4, 2);
  TIEMask bits;
  bits.Allocate(11, 2, 1);
  bits.SetPixel(10, 1, 1);
  bits.SetFull(false);
  TIEBitmap b;
  b.CopyFromTIEMask(&bits);
  ASSERT_EQ(b.GetPixelFormat(), ie1g);
  EXPECT_TRUE(b.GetPixel_ie1g(10, 1));
  EXPECT_FALSE(b.GetPixel_ie1g(9, 1));
  TIEBitmap other(2, 2, ie16g);
  TIEMask none;
  other.CopyToTIEMask(none);
  EXPECT_EQ(none.GetBitsPerPixel(), 0);
}

}  // namespace bitmap_mask_test
