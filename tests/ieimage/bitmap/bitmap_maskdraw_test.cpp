// What a view shows of a selection mask: the mask inverted on a 24-bit
// target, the unselected area shaded or checkered, and the marching border,
// stretched, shifted and clipped.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <utility>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/bitmap/iemask.h"

namespace bitmap_maskdraw_test {

namespace {
// A target whose every pixel differs from its neighbours.
void Pattern(TIEBitmap& b, int w, int h) {
  b.Allocate(w, h, ie24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel_ie24RGB(x, y, TRGB{uint8_t(10 + 20 * x), uint8_t(5 + 30 * y), 77});
}
// A mask with the pixels of selected(x, y) set (1 or value), bounds synced.
void MakeMask(TIEMask& m, int w, int h, int bits, const std::function<bool(int, int)>& selected, int value = 1) {
  m.Allocate(w, h, bits);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (selected(x, y)) m.SetPixel(x, y, value);
  m.SyncBounds();
}
TRGB Inverted(TRGB p) { return TRGB{uint8_t(255 - p.b), uint8_t(255 - p.g), uint8_t(255 - p.r)}; }
}  // namespace

// Each target pixel shows mask pixel (sx + (x - dx) sw / dw, ...): set ones
// come out inverted, the rest untouched; 8-bit and empty masks draw nothing.
TEST(MaskDraw, XorInvertsTheSelectedPixelsStretched) {
  TIEMask mask;
  MakeMask(mask, 4, 3, 1, [](int x, int y) { return (x + y) % 3 == 0; });
  const struct {
    TIERect Dest, Source;
  } cases[] = {
      {{0, 0, 8, 6}, {0, 0, 4, 3}},    // twice the size
      {{-2, -2, 6, 4}, {0, 0, 4, 3}},  // corner off the target: clipped
      {{1, 1, 4, 3}, {1, 0, 4, 2}},    // a part, one to one
      {{0, 0, 8, 6}, {0, 0, 2, 3}},    // a part stretched unevenly
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Dest.x1 << "," << c.Dest.y1 << " " << c.Source.x2);
    TIEBitmap before, target;
    Pattern(before, 8, 6);
    Pattern(target, 8, 6);
    mask.DrawXor(target, c.Dest, c.Source);
    const int dw = c.Dest.x2 - c.Dest.x1, dh = c.Dest.y2 - c.Dest.y1;
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 8; ++x) {
        const bool inside = x >= c.Dest.x1 && x < c.Dest.x2 && y >= c.Dest.y1 && y < c.Dest.y2;
        const int mx = c.Source.x1 + (x - c.Dest.x1) * (c.Source.x2 - c.Source.x1) / dw;
        const int my = c.Source.y1 + (y - c.Dest.y1) * (c.Source.y2 - c.Source.y1) / dh;
        const TRGB p = before.GetPixel_ie24RGB(x, y);
        EXPECT_EQ(target.GetPixel_ie24RGB(x, y), inside && mask.GetPixel(mx, my) ? Inverted(p) : p) << x << "," << y;
      }
  }
  TIEMask eight, empty;
  MakeMask(eight, 4, 3, 8, [](int, int) { return true; }, 255);
  empty.Allocate(4, 3, 1);
  for (TIEMask* m : {&eight, &empty}) {
    TIEBitmap before, target;
    Pattern(before, 8, 6);
    Pattern(target, 8, 6);
    m->DrawXor(target, {0, 0, 8, 6}, {0, 0, 4, 3});
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 8; ++x) EXPECT_EQ(target.GetPixel_ie24RGB(x, y), before.GetPixel_ie24RGB(x, y));
  }
}

// Opacity a blends round(a/255 colour + (1 - a/255) pixel) over every
// unselected pixel (also those outside the bounds); -1 checkers them gray 97
// from the destination's corner. Selected pixels, whatever their degree,
// stay.
TEST(MaskDraw, OutsideShadesOrCheckersTheUnselectedArea) {
  TIEMask mask;
  MakeMask(mask, 6, 4, 8, [](int x, int y) { return x >= 1 && x <= 3 && y >= 1 && y <= 2; }, 40);
  const TColor red = 0x0000FF;
  for (int opacity : {128, 0, 255, 77, -1}) {
    for (int dx : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "opacity " << opacity << " shift " << dx);
      TIEBitmap before, target;
      Pattern(before, 7, 4);
      Pattern(target, 7, 4);
      mask.DrawOutside(target, {dx, 0, dx + 6, 4}, {0, 0, 6, 4}, red, opacity);
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 7; ++x) {
          const TRGB p = before.GetPixel_ie24RGB(x, y);
          TRGB expected = p;
          const bool inside = x >= dx && x < dx + 6;
          if (inside && !mask.GetPixel(x - dx, y)) {
            const double a = opacity / 255.0;
            const auto blend = [a](int c, int v) { return uint8_t(std::nearbyint(a * c + (1 - a) * v)); };
            if (opacity >= 0) expected = TRGB{blend(0, p.b), blend(0, p.g), blend(255, p.r)};
            else if ((x - dx) % 2 == y % 2) expected = TRGB{97, 97, 97};
          }
          EXPECT_EQ(target.GetPixel_ie24RGB(x, y), expected) << x << "," << y;
        }
    }
  }
  // Drawn only where the selection is out of sight: all of it shaded.
  TIEBitmap target;
  Pattern(target, 6, 4);
  mask.DrawOutside(target, IEMaskStretch({0, 0, 6, 4}, {0, 0, 6, 4}, {4, 0, 6, 4}), 0, 255);
  EXPECT_EQ(target.GetPixel_ie24RGB(5, 1), (TRGB{0, 0, 0}));
  EXPECT_EQ(target.GetPixel_ie24RGB(4, 3), (TRGB{0, 0, 0}));
  EXPECT_NE(target.GetPixel_ie24RGB(3, 1), (TRGB{0, 0, 0}));
}

namespace {
// The pixels a DrawOutline changed, with their colours checked against the
// phase: black where (x + y + phase) mod 8 is below 4, else white.
std::set<std::pair<int, int>> Plotted(TIEBitmap& before, TIEBitmap& after, int phase) {
  std::set<std::pair<int, int>> plotted;
  for (int y = 0; y < after.GetHeight(); ++y)
    for (int x = 0; x < after.GetWidth(); ++x) {
      const TRGB p = after.GetPixel_ie24RGB(x, y);
      if (p == before.GetPixel_ie24RGB(x, y)) continue;
      plotted.emplace(x, y);
      const bool first = (x + y + phase) % 8 < 4;
      EXPECT_EQ(p, first ? (TRGB{0, 0, 0}) : (TRGB{255, 255, 255})) << x << "," << y << " phase " << phase;
    }
  return plotted;
}
// Selected target pixels (one to one with the mask) with an unselected or
// outside pixel among their eight neighbours.
std::set<std::pair<int, int>> BorderOf(TIEMask& m) {
  std::set<std::pair<int, int>> border;
  const auto on = [&](int x, int y) { return m.GetPixel(x, y) != 0; };
  for (int y = 0; y < m.GetHeight(); ++y)
    for (int x = 0; x < m.GetWidth(); ++x) {
      if (!on(x, y)) continue;
      bool edge = false;
      for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i) edge |= !on(x + i, y + j);
      if (edge) border.emplace(x, y);
    }
  return border;
}
}  // namespace

// One to one: the ring inside a rectangle with a hole, a shape on the mask's
// edge; each phase colours the same pixels its own way.
TEST(MaskDraw, OutlinePlotsTheBorderInTwoColoursByPhase) {
  const std::function<bool(int, int)> shapes[] = {
      [](int x, int y) { return x >= 2 && x <= 8 && y >= 1 && y <= 6 && !(x == 5 && y == 3); },
      [](int x, int y) { return x <= 4 && y >= 2 && x + y <= 9; },  // reaches the left edge
      [](int x, int y) { return (x + y) % 2 == 0; },                 // a checkerboard: every pixel is border
  };
  for (int bits : {1, 8})
    for (const auto& shape : shapes)
      for (int phase : {0, 3, 13}) {
        SCOPED_TRACE(testing::Message() << bits << " bits, phase " << phase);
        TIEMask mask;
        MakeMask(mask, 11, 8, bits, shape, bits == 8 ? 9 : 1);
        TIEBitmap before, target;
        Pattern(before, 11, 8);
        Pattern(target, 11, 8);
        TIERect out;
        mask.DrawOutline(target, {0, 0, 11, 8}, {0, 0, 11, 8}, 0x000000, 0xFFFFFF, phase, &out);
        EXPECT_EQ(Plotted(before, target, phase), BorderOf(mask));
        EXPECT_EQ(out, (TIERect{mask.GetX1(), mask.GetY1(), mask.GetX2() + 1, mask.GetY2() + 1}));
      }
}

// Stretched three times, a selected 3 x 3 block shows as a 9 x 9 block whose
// outer ring of target pixels is plotted; a part of the mask whose first
// column the selection passes is not bordered there; a clip changes only
// what is drawn, not where the border lies.
TEST(MaskDraw, OutlineStretchedPartlyShownAndClipped) {
  TIEMask mask;
  MakeMask(mask, 6, 5, 1, [](int x, int y) { return x >= 1 && x <= 3 && y >= 1 && y <= 3; });
  TIEBitmap before, target;
  Pattern(before, 18, 15);
  Pattern(target, 18, 15);
  TIERect out;
  mask.DrawOutline(target, {0, 0, 18, 15}, {0, 0, 6, 5}, 0x000000, 0xFFFFFF, 0, &out);
  std::set<std::pair<int, int>> ring;
  for (int y = 3; y < 12; ++y)
    for (int x = 3; x < 12; ++x)
      if (x == 3 || x == 11 || y == 3 || y == 11) ring.emplace(x, y);
  EXPECT_EQ(Plotted(before, target, 0), ring);
  EXPECT_EQ(out, (TIERect{3, 3, 12, 12}));

  // Columns 2 to 5 one to one: column 2 is selected but the selection
  // goes on to its left, so only the top, bottom and right are border.
  Pattern(target, 18, 15);
  mask.DrawOutline(target, {0, 0, 4, 5}, {2, 0, 6, 5}, 0x000000, 0xFFFFFF, 0);
  EXPECT_EQ(Plotted(before, target, 0),
            (std::set<std::pair<int, int>>{{0, 1}, {1, 1}, {1, 2}, {0, 3}, {1, 3}}));

  // Drawn in two clipped halves: the same pixels as drawn whole.
  TIEBitmap whole;
  Pattern(whole, 18, 15);
  mask.DrawOutline(whole, {0, 0, 18, 15}, {0, 0, 6, 5}, 0x000000, 0xFFFFFF, 5);
  Pattern(target, 18, 15);
  for (const TIERect& clip : {TIERect{0, 0, 7, 15}, TIERect{7, 0, 18, 15}}) {
    TIEMaskPlacement p = IEMaskStretch({0, 0, 18, 15}, {0, 0, 6, 5}, clip);
    mask.DrawOutline(target, p, 0x000000, 0xFFFFFF, 5);
  }
  EXPECT_EQ(Plotted(before, target, 5), Plotted(before, whole, 5));

  // An empty mask draws nothing.
  TIEMask empty;
  empty.Allocate(6, 5, 1);
  Pattern(target, 18, 15);
  empty.DrawOutline(target, {0, 0, 18, 15}, {0, 0, 6, 5}, 0x000000, 0xFFFFFF, 0);
  empty.DrawOutside(target, {0, 0, 18, 15}, {0, 0, 6, 5}, 0x000000, 128);
  EXPECT_TRUE(Plotted(before, target, 0).empty());
}

}  // namespace bitmap_maskdraw_test
