// Magic wand: the region against a breadth-first reference, 4-connectivity,
// tolerance, the maximum filter, the colour selection, and the outline
// polygon (pinned vertices, holes, rasterised area equal to the region).
#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/bitmap/iemask.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/proc/iemagicwand.h"

namespace proc_magicwand_test {

namespace {

// A gray ie24RGB image from rows of characters: '#' 0, '.' 255, digit d 100 + 20 d.
TIEBitmap* Picture(TIEBitmap& b, const std::vector<std::string>& rows) {
  b.Allocate(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()), ie24RGB);
  for (int y = 0; y < b.GetHeight(); ++y)
    for (int x = 0; x < b.GetWidth(); ++x) {
      const char c = rows[static_cast<size_t>(y)][static_cast<size_t>(x)];
      const uint8_t v = c == '#' ? 0 : c == '.' ? 255 : static_cast<uint8_t>(100 + (c - '0') * 20);
      b.SetPixel_ie24RGB(x, y, IECreateRGB(v, v, v));
    }
  return &b;
}

std::vector<std::string> MaskRows(TIEMask& m) {
  std::vector<std::string> rows;
  for (int y = 0; y < m.GetHeight(); ++y) {
    std::string r;
    for (int x = 0; x < m.GetWidth(); ++x) r += m.GetPixel(x, y) ? 'x' : '-';
    rows.push_back(r);
  }
  return rows;
}

std::vector<std::string> Wand(TIEBitmap& b, int x, int y, int tolerance, bool maxFilter) {
  TIEMask m;
  m.Allocate(b.GetWidth(), b.GetHeight(), 8);
  IEMagicWandMask(b, x, y, 255, m, tolerance, maxFilter);
  return MaskRows(m);
}

// Pixel centres inside the polygon (even-odd rule).
std::vector<std::vector<bool>> Rasterise(const std::vector<TIEPoint>& poly, int w, int h) {
  std::vector<std::vector<bool>> in(static_cast<size_t>(h), std::vector<bool>(static_cast<size_t>(w)));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double px = x + 0.5, py = y + 0.5;
      bool inside = false;
      for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const TIEPoint &a = poly[i], &b = poly[j];
        if ((a.y > py) != (b.y > py) && px < (b.x - a.x) * (py - a.y) / double(b.y - a.y) + a.x) inside = !inside;
      }
      in[static_cast<size_t>(y)][static_cast<size_t>(x)] = inside;
    }
  return in;
}

}  // namespace

TEST(MagicWand, ToleranceConnectivityAndMaximumFilter) {
  TIEBitmap b;
  Picture(b, {"..##1",
              "..#11",
              "##..2",
              "#..#3"});
  // Tolerance 0: the white area of the seed only; the one touching it at a
  // corner is another region.
  EXPECT_EQ(Wand(b, 0, 0, 0, false), (std::vector<std::string>{"xx---", "xx---", "-----", "-----"}));
  EXPECT_EQ(Wand(b, 2, 2, 0, false), (std::vector<std::string>{"-----", "-----", "--xx-", "-xx--"}));
  // Levels 120, 120, 140, 160 on the right: tolerance 20 from (4, 0) reaches 140 but not 160.
  EXPECT_EQ(Wand(b, 4, 0, 20, false), (std::vector<std::string>{"----x", "---xx", "----x", "-----"}));
  // Tolerance 255: everything.
  EXPECT_EQ(Wand(b, 2, 0, 255, false), (std::vector<std::string>{"xxxxx", "xxxxx", "xxxxx", "xxxxx"}));
  // The maximum filter grows the region by a pixel, within the image.
  EXPECT_EQ(Wand(b, 0, 0, 0, true), (std::vector<std::string>{"xxx--", "xxx--", "xxx--", "-----"}));

  // The colour selection takes both white areas, connected or not.
  TIEMask m;
  m.Allocate(5, 4, 1);
  IEColorSelectMask(b, 0, 0, 1, m, 0);
  EXPECT_EQ(MaskRows(m), (std::vector<std::string>{"xx---", "xx---", "--xx-", "-xx--"}));
  EXPECT_EQ(m.GetX1(), 0);
  EXPECT_EQ(m.GetY2(), 3);

  // Outside: nothing.
  EXPECT_EQ(Wand(b, 5, 0, 255, false), (std::vector<std::string>{"-----", "-----", "-----", "-----"}));
  EXPECT_TRUE(IEMagicWandPolygon(b, -1, 2, 255, false).empty());
}

TEST(MagicWand, RegionMatchesBreadthFirstFillOnNoiseAndDeepShapes) {
  std::mt19937 rng(11);
  for (int round = 0; round < 20; ++round) {
    const int w = 5 + static_cast<int>(rng() % 60), h = 5 + static_cast<int>(rng() % 60);
    TIEBitmap b(w, h, ie8g);  // any format: read as red, green, blue
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) b.SetPixel_ie8(x, y, static_cast<uint8_t>(rng() % 3 * 10));
    const int sx = static_cast<int>(rng() % w), sy = static_cast<int>(rng() % h), tolerance = round % 2 ? 10 : 0;
    std::vector<std::string> expected(static_cast<size_t>(h), std::string(static_cast<size_t>(w), '-'));
    const int seed = b.GetPixel_ie8(sx, sy);
    std::deque<std::pair<int, int>> queue{{sx, sy}};
    expected[static_cast<size_t>(sy)][static_cast<size_t>(sx)] = 'x';
    while (!queue.empty()) {
      auto [x, y] = queue.front();
      queue.pop_front();
      for (auto [dx, dy] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
        const int nx = x + dx, ny = y + dy;
        if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
        char& e = expected[static_cast<size_t>(ny)][static_cast<size_t>(nx)];
        if (e == 'x' || std::abs(b.GetPixel_ie8(nx, ny) - seed) > tolerance) continue;
        e = 'x';
        queue.push_back({nx, ny});
      }
    }
    ASSERT_EQ(Wand(b, sx, sy, tolerance, false), expected) << "round " << round;
  }

  // A serpentine corridor through a large image: the fill needs no recursion.
  const int n = 601;
  TIEBitmap maze(n, n, ie8g);
  maze.Fill(0);
  for (int y = 1; y < n; y += 2)
    for (int x = 0; x < n; ++x) maze.SetPixel_ie8(x, y, (y / 2) % 2 ? (x == 0 ? 0 : 255) : (x == n - 1 ? 0 : 255));
  TIEMask m;
  m.Allocate(n, n, 1);
  IEMagicWandMask(maze, 0, 0, 1, m, 0, false);
  EXPECT_TRUE(m.GetPixel(n - 1, n - 1) || m.GetPixel(0, n - 1));
  EXPECT_FALSE(m.GetPixel(1, 1));
}

TEST(MagicWandPolygon, PinnedOutlinesHolesAndRasterisedArea) {
  // One pixel: each corner twice, cut by a diagonal step.
  TIEBitmap one(12, 12, ie24RGB);
  one.Fill(0);
  one.SetPixel_ie24RGB(5, 5, IECreateRGB(255, 255, 255));
  const std::vector<TIEPoint> dot = IEMagicWandPolygon(one, 5, 5, 0, false);
  const std::vector<std::pair<int, int>> expected = {{5, 5}, {6, 5}, {6, 5}, {6, 6}, {6, 6}, {5, 6}, {5, 6}, {5, 5}};
  ASSERT_EQ(dot.size(), expected.size());
  for (size_t i = 0; i < dot.size(); ++i) EXPECT_EQ(std::pair(dot[i].x, dot[i].y), expected[i]) << i;

  // A 2 x 2 block at (10, 20): the square (10, 20)-(12, 22).
  TIEBitmap block(30, 30, ie24RGB);
  block.Fill(0);
  block.FillRect(10, 20, 11, 21, 0xFFFFFF);
  const std::vector<TIEPoint> square = IEMagicWandPolygon(block, 10, 20, 0, false);
  const std::vector<std::pair<int, int>> corners = {{10, 20}, {12, 20}, {12, 20}, {12, 22},
                                                    {12, 22}, {10, 22}, {10, 22}, {10, 20}};
  ASSERT_EQ(square.size(), corners.size());
  for (size_t i = 0; i < square.size(); ++i) EXPECT_EQ(std::pair(square[i].x, square[i].y), corners[i]) << i;

  // Tolerance 255: the image's outline.
  const std::vector<TIEPoint> all = IEMagicWandPolygon(block, 3, 3, 255, false);
  int maxX = 0, maxY = 0;
  for (const TIEPoint& p : all) maxX = std::max(maxX, p.x), maxY = std::max(maxY, p.y);
  EXPECT_EQ(maxX, 30);
  EXPECT_EQ(maxY, 30);

  // Shapes without holes rasterise back to the region; a ring's outline is
  // its outer boundary only (the hole comes back filled).
  struct Shape {
    std::vector<std::string> rows;
    int x, y;
    bool hole;
  } shapes[] = {
      {{"..........", ".##..###..", ".#####....", "...#####..", ".#.##...#.", "...#......"}, 1, 1, false},
      {{"#####", "#...#", "#...#", "#####"}, 0, 0, true},
      {{".#.#.", "#####", ".#.#.", "##.##"}, 1, 1, false},
  };
  for (const Shape& s : shapes) {
    TIEBitmap b;
    Picture(b, s.rows);
    const int w = b.GetWidth(), h = b.GetHeight();
    const auto region = Wand(b, s.x, s.y, 0, false);
    const auto raster = Rasterise(IEMagicWandPolygon(b, s.x, s.y, 0, false), w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const bool inRegion = region[static_cast<size_t>(y)][static_cast<size_t>(x)] == 'x';
        const bool holePixel = s.hole && x > 0 && x < w - 1 && y > 0 && y < h - 1;
        EXPECT_EQ(raster[static_cast<size_t>(y)][static_cast<size_t>(x)], inRegion || holePixel) << x << "," << y;
      }
  }

  // With the maximum filter the outline grows within the region's bounding box only.
  TIEBitmap plus;
  Picture(plus, {".....", "..#..", ".###.", "..#..", "....."});
  const auto grown = Rasterise(IEMagicWandPolygon(plus, 2, 2, 0, true), 5, 5);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(grown[size_t(y)][size_t(x)], x >= 1 && x <= 3 && y >= 1 && y <= 3) << x << "," << y;
}

}  // namespace proc_magicwand_test
