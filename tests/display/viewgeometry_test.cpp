// The view's arithmetic: fit zooms, zoom steps, scroll limits, centring and
// the mapping between client and image coordinates.
#include "display/viewgeometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace viewgeometry_test {

namespace {

TIEViewGeometry Make(int iw, int ih, int cw, int ch, double zoom = 100) {
  TIEViewGeometry g;
  g.SetImageSize(iw, ih);
  g.SetClientSize(cw, ch);
  g.SetZoom(zoom);
  return g;
}

TEST(ViewGeometry, ZoomStepsRoundTheZoomFirst) {
  EXPECT_EQ(TIEViewGeometry::ZoomIn(33.4, 10), 43);
  double z = 100;
  for (double expected : {90.0, 80.0, 70.0}) {
    z = TIEViewGeometry::ZoomOut(z, 10);
    EXPECT_EQ(z, expected);
  }
  EXPECT_EQ(TIEViewGeometry::ZoomIn(12.5, 0), 12);  // halves to even
}

TEST(ViewGeometry, ZoomIsHeldInsideItsLimits) {
  TIEViewGeometry g = Make(100, 100, 50, 50);
  g.SetZoom(-5);
  EXPECT_EQ(g.GetZoom(), TIEViewGeometry::MinZoom);
  g.SetZoom(1e9);
  EXPECT_EQ(g.GetZoom(), TIEViewGeometry::MaxZoom);
  g.SetZoom(std::nan(""));
  EXPECT_EQ(g.GetZoom(), TIEViewGeometry::MaxZoom);
}

struct FitCase {
  int iw, ih, cw, ch;
  bool fit, shrink, stretch;
  double zoomBefore, expected;
};

TEST(ViewGeometry, FitSwitches) {
  const FitCase cases[] = {
      {400, 200, 200, 200, false, true, false, 100, 50},    // shrink a larger image
      {100, 50, 200, 200, false, true, false, 100, 100},    // shrink shows a smaller one at its size
      {100, 50, 200, 200, false, true, false, 30, 100},
      {100, 50, 200, 200, false, false, true, 100, 200},    // stretch a smaller one
      {400, 200, 200, 200, false, false, true, 100, 100},   // stretch leaves a larger one
      {400, 200, 200, 200, true, false, false, 30, 50},     // fit always
      {100, 400, 200, 200, true, false, false, 100, 50},    // by the tighter side
      {3, 3, 200, 200, true, false, false, 100, 200.0 / 3 * 100},
      {0, 0, 200, 200, true, false, false, 70, 70},         // nothing to fit
      {400, 200, 0, 0, true, false, false, 70, 70},
  };
  for (const FitCase& c : cases) {
    TIEViewGeometry g = Make(c.iw, c.ih, c.cw, c.ch, c.zoomBefore);
    EXPECT_NEAR(g.AutoZoom(c.cw, c.ch, c.fit, c.shrink, c.stretch), c.expected, 1e-9)
        << c.iw << "x" << c.ih << " in " << c.cw << "x" << c.ch;
  }
}

TEST(ViewGeometry, FittedExtentEqualsTheClientSide) {
  // Awkward ratios still give an extent that fills the side exactly.
  for (int iw : {997, 1234, 6000, 7, 333}) {
    TIEViewGeometry g = Make(iw, iw / 2 + 1, 640, 480);
    g.SetZoom(g.FitZoom(640, 480));
    EXPECT_TRUE(g.GetExtentX() == 640 || g.GetExtentY() == 480) << iw;
    EXPECT_LE(g.GetExtentX(), 640);
    EXPECT_LE(g.GetExtentY(), 480);
    EXPECT_EQ(g.MaxViewX(), 0);
    EXPECT_EQ(g.MaxViewY(), 0);
  }
}

TEST(ViewGeometry, SmallImageIsCentredOrAtTheCorner) {
  TIEViewGeometry g = Make(100, 50, 301, 200);
  EXPECT_EQ(g.GetOffsetX(), 100);
  EXPECT_EQ(g.GetOffsetY(), 75);
  EXPECT_EQ(g.XScr2Bmp(100), 0);
  EXPECT_EQ(g.XScr2Bmp(99), -1);
  EXPECT_EQ(g.XBmp2Scr(0), 100);
  g.SetCenter(false);
  EXPECT_EQ(g.GetOffsetX(), 0);
  EXPECT_EQ(g.GetOffsetY(), 0);
}

TEST(ViewGeometry, ScrollIsHeldInsideTheImage) {
  TIEViewGeometry g = Make(1000, 800, 300, 200, 200);  // extent 2000 x 1600
  EXPECT_EQ(g.MaxViewX(), 1700);
  EXPECT_EQ(g.MaxViewY(), 1400);
  g.SetViewXY(-10, 99999);
  EXPECT_EQ(g.GetViewX(), 0);
  EXPECT_EQ(g.GetViewY(), 1400);
  g.SetViewXY(50, 60);
  EXPECT_EQ(g.GetOffsetX(), -50);
  EXPECT_EQ(g.XScr2Bmp(0), 25);
  EXPECT_EQ(g.YScr2Bmp(1), 30);
  // A smaller client keeps the scroll inside the new limits.
  g.SetZoom(10);
  EXPECT_EQ(g.GetViewX(), 0);
}

struct MapCase {
  double zoom;
  int viewX;
  int client;  // client column
  int image;   // image column it shows
};

TEST(ViewGeometry, ClientToImageMapping) {
  const MapCase cases[] = {
      {100, 0, 0, 0},     {100, 7, 0, 7},      {300, 0, 2, 0},    {300, 0, 3, 1},  {300, 5, 0, 1},
      {300, 5, 1, 2},     {50, 0, 1, 2},       {50, 0, 0, 0},     {25, 0, 3, 12},  {33.333333333333336, 0, 3, 9},
      {150, 0, 2, 1},     {150, 0, 1, 0},      {1000, 15, 4, 1},
  };
  for (const MapCase& c : cases) {
    TIEViewGeometry g = Make(4000, 100, 10, 10, c.zoom);
    g.SetViewXY(c.viewX, 0);
    ASSERT_EQ(g.GetViewX(), c.viewX);
    EXPECT_EQ(g.XScr2Bmp(c.client), c.image) << c.zoom << " " << c.viewX << " " << c.client;
  }
  // At zooms of 100 % and more the first client column of a pixel maps back to it.
  for (double zoom : {100.0, 150.0, 300.0, 733.0}) {
    TIEViewGeometry g = Make(500, 500, 100, 100, zoom);
    g.SetViewXY(37, 0);
    for (int x = 20; x < 40; ++x) {
      EXPECT_EQ(g.XScr2Bmp(g.XBmp2Scr(x)), x) << zoom;
      EXPECT_EQ(g.XScr2Bmp(g.XBmp2Scr(x) - 1), x - 1) << zoom;
    }
  }
}

TEST(ViewGeometry, ZoomAtKeepsThePointUnderThePointer) {
  TIEViewGeometry g = Make(1000, 1000, 200, 200, 100);
  g.SetViewXY(300, 300);
  const int ix = g.XScr2Bmp(50), iy = g.YScr2Bmp(150);
  g.ZoomAt(50, 150, 400);
  EXPECT_EQ(g.XScr2Bmp(50), ix);
  EXPECT_EQ(g.YScr2Bmp(150), iy);
  g.SetZoom(200);  // about the centre
  EXPECT_EQ(g.GetZoom(), 200);
}

TEST(ViewGeometry, ScaledToDevicePixelsShowsTheSamePart) {
  TIEViewGeometry g = Make(1000, 800, 300, 200, 150);
  g.SetViewXY(123, 45);
  const TIEViewGeometry d = g.Scaled(2);
  EXPECT_EQ(d.GetClientWidth(), 600);
  EXPECT_EQ(d.GetZoom(), 300);
  EXPECT_EQ(d.GetViewX(), 246);
  for (int x : {0, 17, 299}) {
    EXPECT_EQ(d.XScr2Bmp(2 * x), g.XScr2Bmp(x)) << x;
    EXPECT_EQ(d.YScr2Bmp(2 * x / 3), g.YScr2Bmp(x / 3)) << x;
  }
  // Centred small images stay centred.
  const TIEViewGeometry small = Make(100, 50, 301, 200).Scaled(1.5);
  EXPECT_EQ(small.GetOffsetX(), (452 - 150) / 2);
  EXPECT_EQ(Make(10, 10, 10, 10).Scaled(1).GetZoom(), 100);
}

}  // namespace

}  // namespace viewgeometry_test
