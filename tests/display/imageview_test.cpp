// The image view as a widget: screenshots at known zooms compared pixel by
// pixel, every pixel format, alpha over the checkerboard, the fit switches,
// scrolling, the display filter's cache, the selection, the layers and the
// owned I/O and processing objects.
#include "display/imageview.h"

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <cmath>
#include <functional>
#include <set>

#include "ieimage/io/ieimageio.h"
#include "ieimage/proc/ieimageproc.h"
#include "viewtestutil.h"

namespace imageview_test {

namespace {

// Every client pixel shows the image pixel the view maps it to, or the
// background outside the image.
void ExpectNearestPixels(TIEImageView& view, TIEBitmap& b, TRGB background) {
  const QImage shot = Screenshot(view);
  // In device pixels (more than the client's on a screen with a pixel ratio).
  const TIEViewGeometry g = view.Geometry().Scaled(shot.devicePixelRatio());
  ASSERT_EQ(shot.width(), g.GetClientWidth());
  int mismatches = 0;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) {
      const int ix = g.XScr2Bmp(x), iy = g.YScr2Bmp(y);
      const bool inside = ix >= 0 && iy >= 0 && ix < b.GetWidth() && iy < b.GetHeight();
      const QRgb expected = Rgb(inside ? b.GetPixel_ie24RGB(ix, iy) : background);
      if (shot.pixel(x, y) != expected && ++mismatches < 5)
        ADD_FAILURE() << "client (" << x << ", " << y << ") image (" << ix << ", " << iy << ") zoom "
                      << view.GetZoom() << ": " << std::hex << shot.pixel(x, y) << " != " << expected;
    }
  EXPECT_EQ(mismatches, 0);
}

TEST(ImageView, ShowsTheImageAt100Percent) {
  auto view = MakeView(200, 150);
  view->SetBackground(0x00402010);  // red 0x10, green 0x20, blue 0x40
  TIEBitmap b;
  FillPattern(b, 40, 30);
  view->Assign(b);
  EXPECT_EQ(view->GetZoom(), 100);
  EXPECT_EQ(view->GetOffsetX(), 80);
  EXPECT_EQ(view->GetOffsetY(), 60);
  ExpectNearestPixels(*view, *view->GetIEBitmap(), TRGB{0x40, 0x20, 0x10});
}

TEST(ImageView, ShowsTheImageAtOtherZooms) {
  for (double zoom : {50.0, 300.0, 100.0, 25.0, 800.0}) {
    auto view = MakeView(160, 120);
    TIEBitmap b;
    FillPattern(b, 120, 100);
    view->Assign(b);
    view->SetZoom(zoom);
    view->SetViewXY(13, 7);  // ignored where the image fits
    ExpectNearestPixels(*view, *view->GetIEBitmap(), TRGB{0, 0, 0});
  }
}

TEST(ImageView, FitsAndSignalsTheViewChange) {
  auto view = MakeView(300, 200);
  auto viewChanges = CountSignal(view.get(), &TIEImageView::ViewChange);
  auto imageChanges = CountSignal(view.get(), &TIEImageView::ImageChange);
  TIEBitmap b;
  FillPattern(b, 600, 300);
  view->SetAutoShrink(true);
  view->Assign(b);
  view->SetAutoShrink(false);
  EXPECT_DOUBLE_EQ(view->GetZoom(), 50);
  EXPECT_EQ(view->GetExtentX(), 300);
  EXPECT_EQ(view->GetExtentY(), 150);
  EXPECT_GE(viewChanges->count, 1);
  EXPECT_EQ(imageChanges->count, 1);
  EXPECT_FALSE(view->horizontalScrollBar()->isVisibleTo(view.get()));
  ExpectNearestPixels(*view, *view->GetIEBitmap(), TRGB{0, 0, 0});

  // The switch is off again: zooming stays, and a new Update keeps the zoom.
  view->SetZoom(120);
  view->Update();
  EXPECT_EQ(view->GetZoom(), 120);
  // Stretch fits a small image, shrink leaves it.
  TIEBitmap small;
  FillPattern(small, 30, 40);
  view->SetAutoShrink(true);
  view->SetZoom(100);
  view->Assign(small);
  EXPECT_EQ(view->GetZoom(), 100);
  view->SetAutoShrink(false);
  view->SetAutoStretch(true);
  view->Update();
  view->SetAutoStretch(false);
  EXPECT_DOUBLE_EQ(view->GetZoom(), 500);
  view->SetZoom(100);
  view->Fit();
  EXPECT_DOUBLE_EQ(view->GetZoom(), 500);
}

TEST(ImageView, FitsBeforeItIsShown) {
  // A window opens its first file before it shows: the fit uses the size the
  // view will have.
  EnsureQApp();
  TIEImageView view;
  view.setFrameShape(QFrame::NoFrame);
  view.resize(200, 100);
  TIEBitmap b;
  FillPattern(b, 800, 800);
  view.SetAutoShrink(true);
  view.Assign(b);
  view.SetAutoShrink(false);
  EXPECT_DOUBLE_EQ(view.GetZoom(), 12.5);
  view.show();
  EXPECT_DOUBLE_EQ(view.GetZoom(), 12.5);
  ExpectNearestPixels(view, *view.GetIEBitmap(), TRGB{0, 0, 0});
  EXPECT_EQ(view.GetOffsetX(), 50);
}

TEST(ImageView, ScrollBarsFollowTheZoom) {
  auto view = MakeView(200, 200);
  TIEBitmap b;
  FillPattern(b, 100, 100);
  view->Assign(b);
  EXPECT_FALSE(view->horizontalScrollBar()->isVisibleTo(view.get()));
  view->SetZoom(400);  // 400 x 400 in less than 200 x 200
  QApplication::processEvents();  // the scroll bars show
  EXPECT_TRUE(view->horizontalScrollBar()->isVisibleTo(view.get()));
  EXPECT_TRUE(view->verticalScrollBar()->isVisibleTo(view.get()));
  const int cw = view->viewport()->width();
  EXPECT_EQ(view->horizontalScrollBar()->maximum(), 400 - cw);
  auto viewChanges = CountSignal(view.get(), &TIEImageView::ViewChange);
  view->horizontalScrollBar()->setValue(37);
  EXPECT_EQ(view->GetViewX(), 37);
  EXPECT_EQ(viewChanges->count, 1);
  view->SetViewXY(99999, 5);
  EXPECT_EQ(view->GetViewX(), 400 - cw);
  EXPECT_EQ(view->horizontalScrollBar()->value(), 400 - cw);
  EXPECT_EQ(view->GetViewY(), 5);
  ExpectNearestPixels(*view, *view->GetIEBitmap(), TRGB{0, 0, 0});
}

// Each pixel format shows the colours the library gives for its pixels.
TEST(ImageView, ShowsEveryPixelFormat) {
  struct Case {
    TIEPixelFormat format;
    std::function<void(TIEBitmap&)> fill;
    std::vector<TRGB> expected;  // pixels 0 and 1
  };
  const std::vector<Case> cases = {
      {ie1g, [](TIEBitmap& b) { b.SetPixel_ie1g(0, 0, false); b.SetPixel_ie1g(1, 0, true); },
       {{0, 0, 0}, {255, 255, 255}}},
      {ie8p,
       [](TIEBitmap& b) {
         b.SetPaletteLen(2);
         b.SetPaletteColor(0, 0xFF0000);  // red
         b.SetPaletteColor(1, 0x00FF00);  // green
         b.GetScanline(0)[0] = 0;
         b.GetScanline(0)[1] = 1;
       },
       {{0, 0, 255}, {0, 255, 0}}},
      {ie8g, [](TIEBitmap& b) { b.SetPixel_ie8(0, 0, 17); b.SetPixel_ie8(1, 0, 200); }, {{17, 17, 17}, {200, 200, 200}}},
      {ie16g, [](TIEBitmap& b) { b.SetPixel_ie16g(0, 0, 0x1234); b.SetPixel_ie16g(1, 0, 0xFFFF); },
       {{0x12, 0x12, 0x12}, {255, 255, 255}}},
      {ie24RGB, [](TIEBitmap& b) { b.SetPixel_ie24RGB(0, 0, {1, 2, 3}); b.SetPixel_ie24RGB(1, 0, {250, 128, 7}); },
       {{1, 2, 3}, {250, 128, 7}}},
      {ie32RGB, [](TIEBitmap& b) { b.SetPixel_ie32RGB(0, 0, 0x00030201); b.SetPixel_ie32RGB(1, 0, 0x00FFEEDD); },
       {{1, 2, 3}, {0xDD, 0xEE, 0xFF}}},
      {ieRGB48,
       [](TIEBitmap& b) {
         b.SetPixel_ieRGB48(0, 0, TRGB48{0x1100, 0x2200, 0x3300});
         b.SetPixel_ieRGB48(1, 0, TRGB48{0xFFFF, 0x0000, 0x8000});
       },
       {{0x33, 0x22, 0x11}, {0x80, 0x00, 0xFF}}},
      {ie32f, [](TIEBitmap& b) { b.SetPixel_ie32f(0, 0, 0.5f); b.SetPixel_ie32f(1, 0, 2.0f); },
       {{127, 127, 127}, {255, 255, 255}}},
      {ieCMYK, [](TIEBitmap& b) { b.SetPixel_ieCMYK(0, 0, TCMYK{0, 0, 0, 0}); b.SetPixel_ieCMYK(1, 0, TCMYK{255, 0, 0, 0}); },
       {}},
      {ieCIELab, [](TIEBitmap& b) { b.SetPixel_ieCIELab(0, 0, TCIELab{50, 20, -30}); b.SetPixel_ieCIELab(1, 0, TCIELab{100, 0, 0}); },
       {}},
  };
  for (const Case& c : cases) {
    auto view = MakeView(40, 20);
    TIEBitmap b(2, 1, c.format);
    c.fill(b);
    view->Assign(b);
    view->SetZoom(1000);  // each pixel 10 x 10 at (10, 5)
    const QImage shot = Screenshot(*view);
    TIEBitmap& shown = *view->GetIEBitmap();
    for (int i = 0; i < 2; ++i) {
      const TRGB want = c.expected.empty() ? shown.GetPixelAsRGB(i, 0) : c.expected[i];
      for (int dy : {0, 9})
        for (int dx : {0, 9})
          EXPECT_EQ(shot.pixel(10 + 10 * i + dx, 5 + dy), Rgb(want)) << "format " << int(c.format) << " pixel " << i;
    }
  }
}

TEST(ImageView, AlphaShowsOverTheCheckerboard) {
  auto view = MakeView(64, 32);
  TIEBitmap b(64, 32, ie24RGB);
  b.Fill(0x0000FF);  // red
  TIEBitmap& alpha = *b.GetAlphaChannel();
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) alpha.SetPixel_ie8(x, y, x < 32 ? 0 : 255);
  view->Assign(b);
  const QImage shot = Screenshot(*view);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) {
      const bool dark = ((x / IECheckerSize + y / IECheckerSize) & 1) != 0;
      const QRgb want = x >= 32 ? qRgb(255, 0, 0) : Rgb(dark ? IECheckerDark : IECheckerLight);
      ASSERT_EQ(shot.pixel(x, y), want) << x << ", " << y;
    }
  view->SetCheckerboard(false);
  view->SetBackground(0x00FF00);  // green behind transparent pixels
  EXPECT_EQ(Screenshot(*view).pixel(3, 3), qRgb(0, 255, 0));
}

TEST(ImageView, DisplayFilterResamplesTheViewportOnceUntilUpdate) {
  auto view = MakeView(100, 100);
  TIEBitmap b(400, 400, ie24RGB);
  b.Fill(0x336699);
  view->Assign(b);
  view->SetZoomFilter(rfTriangle);
  view->SetZoom(20);
  QImage shot = Screenshot(*view);
  EXPECT_EQ(shot.pixel(50, 50), qRgb(0x99, 0x66, 0x33));
  TObject* cache = view->GetLayer(0)->DrawCache.get();
  ASSERT_NE(cache, nullptr);
  Screenshot(*view);
  EXPECT_EQ(view->GetLayer(0)->DrawCache.get(), cache);  // reused
  view->Update();
  EXPECT_EQ(view->GetLayer(0)->DrawCache.get(), nullptr);
  // At 100 % and above no filter applies.
  view->SetZoom(100);
  Screenshot(*view);
  EXPECT_EQ(view->GetLayer(0)->DrawCache.get(), nullptr);
}

TEST(ImageView, DisplayFilterAveragesWhatNearestWouldSkip) {
  // Stripes one pixel wide: nearest at 50 % shows one colour, a filter a mix.
  auto view = MakeView(50, 50);
  TIEBitmap b(100, 100, ie24RGB);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) b.SetPixel_ie24RGB(x, y, x % 2 ? TRGB{255, 255, 255} : TRGB{0, 0, 0});
  view->Assign(b);
  view->SetZoom(50);
  EXPECT_EQ(Screenshot(*view).pixel(25, 25), qRgb(0, 0, 0));
  view->SetZoomFilter(rfTriangle);
  const QRgb mixed = Screenshot(*view).pixel(25, 25);
  EXPECT_GT(qRed(mixed), 60);
  EXPECT_LT(qRed(mixed), 200);
  // Delayed: unfiltered at first, filtered once the event loop ran.
  view->SetDelayZoomFilter(true);
  view->Update();
  EXPECT_EQ(Screenshot(*view).pixel(25, 25), qRgb(0, 0, 0));
  QApplication::processEvents();
  EXPECT_EQ(Screenshot(*view).pixel(25, 25), mixed);
  EXPECT_EQ(Screenshot(*view).pixel(25, 25), mixed);  // from the cache
}

TEST(ImageView, DisplayFilterKeepsTheColoursOnEveryPath) {
  // Uniform pictures reduced with a filter: whole ie24RGB, a scrolled part, a
  // format drawn to 24 bits first, strong reductions averaged in blocks first,
  // an alpha channel.
  struct Case {
    TIEPixelFormat format;
    int size;
    double zoom;
    int alpha;  // -1: none
  };
  const Case cases[] = {{ie24RGB, 400, 50, -1}, {ie24RGB, 400, 80, -1}, {ie16g, 300, 50, -1},
                        {ie24RGB, 1000, 5, -1}, {ie8g, 1000, 5, -1},    {ie24RGB, 1000, 5, 0}};
  for (const Case& c : cases) {
    auto view = MakeView(60, 60);
    view->SetCheckerboard(false);
    view->SetBackground(0x00FF00);
    TIEBitmap b(c.size, c.size, c.format);
    if (c.format == ie16g) b.Fill(0x8000);
    else if (c.format == ie8g) b.Fill(128);
    else b.Fill(0x808080);
    if (c.alpha >= 0) {
      b.GetAlphaChannel()->Fill(c.alpha);
      b.GetAlphaChannel()->SetFull(false);
    }
    view->Assign(b);
    view->SetZoomFilter(rfLanczos3);
    view->SetZoom(c.zoom);
    view->SetViewXY(7, 9);
    const QImage shot = Screenshot(*view);
    const QRgb want = c.alpha == 0 ? qRgb(0, 255, 0) : qRgb(128, 128, 128);
    for (QPoint p : {QPoint(1, 1), QPoint(30, 30), QPoint(58, 58)}) {
      const int ix = view->XScr2Bmp(p.x()), iy = view->YScr2Bmp(p.y());
      if (ix < 0 || iy < 0 || ix >= c.size || iy >= c.size) continue;
      EXPECT_EQ(shot.pixel(p), want) << "format " << int(c.format) << " size " << c.size << " zoom " << c.zoom;
    }
  }
}

TEST(ImageView, SelectionIsARectangleInTheMask) {
  auto view = MakeView(100, 100);
  TIEBitmap b;
  FillPattern(b, 50, 40);
  view->Assign(b);
  auto changes = CountSignal(view.get(), &TIEImageView::SelectionChange);
  view->Select(40, 30, 10, 5);  // corners in any order
  EXPECT_TRUE(view->GetSelected());
  EXPECT_EQ(view->GetSelectionRect(), (TIERect{10, 5, 40, 30}));
  TIEMask& mask = *view->GetSelectionMask();
  EXPECT_EQ(mask.GetX1(), 10);
  EXPECT_EQ(mask.GetY1(), 5);
  EXPECT_EQ(mask.GetX2(), 39);
  EXPECT_EQ(mask.GetY2(), 29);
  EXPECT_TRUE(mask.IsPointInside(39, 29));
  EXPECT_FALSE(mask.IsPointInside(40, 29));
  ASSERT_EQ(view->GetPolySelCount(), 4);
  EXPECT_EQ(view->GetPolySel()[2].x, 40);
  // Saved and read back; a stream of something else changes nothing.
  TMemoryStream saved;
  view->SaveSelectionToStream(saved);
  view->DeSelect();
  EXPECT_FALSE(view->GetSelected());
  saved.Position(0);
  view->LoadSelectionFromStream(saved);
  EXPECT_EQ(view->GetSelectionRect(), (TIERect{10, 5, 40, 30}));
  TMemoryStream junk(std::vector<uint8_t>(30, 0xAB));
  view->LoadSelectionFromStream(junk);
  EXPECT_EQ(junk.Position(), 0);
  EXPECT_TRUE(view->GetSelected());
  TMemoryStream shortStream(std::vector<uint8_t>(3, 0));
  view->LoadSelectionFromStream(shortStream);
  EXPECT_TRUE(view->GetSelected());
  // Clipped to the image; nothing left deselects.
  view->Select(-5, -5, 500, 10);
  EXPECT_EQ(view->GetSelectionRect(), (TIERect{0, 0, 50, 10}));
  view->Select(60, 0, 70, 10);
  EXPECT_FALSE(view->GetSelected());
  EXPECT_GE(changes->count, 4);
}

// The selection shows as a marching border inside its edge: exactly the
// screen pixels that show a selected image pixel next to one showing an
// unselected pixel or no image, black or white by one phase, at 100 % and
// zoomed in, for shapes whose edges run straight, step and curve.
TEST(ImageView, SelectionBorderFollowsEveryEdge) {
  for (int zoom : {100, 300}) {
    auto view = MakeView(300, 220);
    TIEBitmap b;
    b.Allocate(80, 60, ie24RGB);
    b.Fill(0x808080);
    view->Assign(b);
    view->SetZoom(zoom);
    const std::function<void()> shapes[] = {
        [&] { view->Select(10, 5, 40, 30); },
        [&] { view->SelectPolygon({{10, 10}, {60, 10}, {60, 25}, {30, 25}, {30, 50}, {10, 50}}); },
        [&] { view->SelectEllipse(12, 8, 55, 48); },
        [&] { view->Select(0, 0, 80, 60); },  // the whole image: its edge
    };
    for (const auto& shape : shapes) {
      shape();
      ASSERT_TRUE(view->GetSelected());
      TIEMask& mask = *view->GetSelectionMask();
      const int z = zoom / 100, ox = view->GetOffsetX(), oy = view->GetOffsetY();
      const QImage shot = Screenshot(*view);
      // Client pixel to image pixel at a whole zoom, counted here.
      const auto selected = [&](int x, int y) {
        if (x < ox || y < oy) return false;
        const int ix = (x - ox) / z, iy = (y - oy) / z;
        return ix < 80 && iy < 60 && mask.IsPointInside(ix, iy);
      };
      std::set<std::pair<int, int>> expected, painted;
      int phase = -1;
      for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
          bool border = false;
          for (int j = -1; j <= 1; ++j)
            for (int i = -1; i <= 1; ++i) border |= !selected(x + i, y + j);
          if (selected(x, y) && border) expected.emplace(x, y);
          const QRgb p = shot.pixel(x, y);
          if (x < ox || y < oy || x >= ox + 80 * z || y >= oy + 60 * z || p == qRgb(0x80, 0x80, 0x80)) continue;
          painted.emplace(x, y);
          ASSERT_TRUE(p == qRgb(0, 0, 0) || p == qRgb(255, 255, 255)) << x << "," << y;
          // Black where (x + y + phase) mod 8 is below 4.
          if (phase < 0)
            for (phase = 0; ((x + y + phase) % 8 < 4) != (p == qRgb(0, 0, 0)); ++phase) {
            }
          EXPECT_EQ((x + y + phase) % 8 < 4, p == qRgb(0, 0, 0)) << x << "," << y;
        }
      EXPECT_EQ(painted, expected) << "zoom " << zoom;
    }
  }
}

// Shading outside the selection (a colour by opacity, or a checkerboard)
// and the inverted selection, on request; without a selection, nothing.
TEST(ImageView, SelectionShadeAndInversion) {
  auto view = MakeView(120, 100);
  TIEBitmap b;
  b.Allocate(40, 30, ie24RGB);
  b.Fill(0x406080);  // red 0x80, green 0x60, blue 0x40
  view->Assign(b);
  view->Select(10, 10, 30, 20);
  const int ox = view->GetOffsetX(), oy = view->GetOffsetY();
  const auto at = [&](int x, int y) { return Screenshot(*view).pixel(ox + x, oy + y); };
  EXPECT_EQ(at(2, 2), qRgb(0x80, 0x60, 0x40));
  view->SetSelectionShade(128, 0x0000FF);  // half red
  EXPECT_EQ(at(2, 2), qRgb(192, 48, 32));
  EXPECT_EQ(at(20, 15), qRgb(0x80, 0x60, 0x40));
  view->SetSelectionShade(-1);
  EXPECT_EQ(at(2, 2), qRgb(97, 97, 97));
  EXPECT_EQ(at(3, 2), qRgb(0x80, 0x60, 0x40));
  view->SetSelectionShade(-2);
  view->SetSelectionXor(true);
  EXPECT_EQ(at(20, 15), qRgb(0x7F, 0x9F, 0xBF));
  EXPECT_EQ(at(2, 2), qRgb(0x80, 0x60, 0x40));
  view->DeSelect();
  EXPECT_EQ(at(20, 15), qRgb(0x80, 0x60, 0x40));
  EXPECT_EQ(at(10, 10), qRgb(0x80, 0x60, 0x40));
}

TEST(ImageView, ProcessingWorksInsideTheSelection) {
  auto view = MakeView(100, 100);
  TIEBitmap b(20, 20, ie24RGB);
  b.Fill(0);
  view->Assign(b);
  view->Select(5, 5, 10, 10);
  view->Proc().Negative();
  TIEBitmap& shown = *view->GetIEBitmap();
  EXPECT_EQ(shown.GetPixel_ie24RGB(5, 5).r, 255);
  EXPECT_EQ(shown.GetPixel_ie24RGB(9, 9).g, 255);
  EXPECT_EQ(shown.GetPixel_ie24RGB(10, 10).r, 0);
  EXPECT_EQ(shown.GetPixel_ie24RGB(4, 5).r, 0);
}

// Sends a left-button press, move or release at client point (x, y).
void SendMouse(QWidget* target, QEvent::Type type, int x, int y) {
  const QPointF p(x, y);
  const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent event(type, p, target->mapToGlobal(p), button, held, Qt::NoModifier);
  QApplication::sendEvent(target, &event);
}

TEST(ImageView, MouseDragSelects) {
  auto view = MakeView(100, 100);
  TIEBitmap b;
  FillPattern(b, 50, 50);
  view->Assign(b);  // at (25, 25)
  view->SetMouseInteract(miSelect);
  QWidget* vp = view->viewport();
  SendMouse(vp, QEvent::MouseButtonPress, 30, 30);
  SendMouse(vp, QEvent::MouseMove, 40, 35);
  SendMouse(vp, QEvent::MouseButtonRelease, 40, 35);
  EXPECT_EQ(view->GetSelectionRect(), (TIERect{5, 5, 16, 11}));

  // Dragging the image scrolls it the other way.
  view->SetMouseInteract(miScroll);
  view->SetZoom(400);
  view->SetViewXY(50, 50);
  SendMouse(vp, QEvent::MouseButtonPress, 60, 60);
  SendMouse(vp, QEvent::MouseMove, 40, 70);
  EXPECT_EQ(view->GetViewX(), 70);
  EXPECT_EQ(view->GetViewY(), 40);
  EXPECT_EQ(view->GetSelectionRect(), (TIERect{5, 5, 16, 11}));  // untouched
}

TEST(ImageView, CtrlWheelZoomsAboutThePointer) {
  auto view = MakeView(100, 100);
  TIEBitmap b;
  FillPattern(b, 400, 400);
  view->Assign(b);
  QWidget* vp = view->viewport();
  const int ix = view->XScr2Bmp(30), iy = view->YScr2Bmp(70);
  QWheelEvent in(QPointF(30, 70), vp->mapToGlobal(QPointF(30, 70)), QPoint(), QPoint(0, 120), Qt::NoButton,
                 Qt::ControlModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(vp, &in);
  EXPECT_DOUBLE_EQ(view->GetZoom(), 120);
  EXPECT_EQ(view->XScr2Bmp(30), ix);
  EXPECT_EQ(view->YScr2Bmp(70), iy);
  // Without Ctrl the wheel scrolls.
  QWheelEvent down(QPointF(30, 70), vp->mapToGlobal(QPointF(30, 70)), QPoint(), QPoint(0, -120), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
  const int viewY = view->GetViewY();
  QApplication::sendEvent(vp, &down);
  EXPECT_DOUBLE_EQ(view->GetZoom(), 120);
  EXPECT_GT(view->GetViewY(), viewY);
}

TEST(ImageView, OwnedObjectsFollowTheCurrentLayer) {
  auto view = MakeView(100, 100);
  TIEBitmap b;
  FillPattern(b, 30, 20);
  view->Assign(b);
  TIEImageIO& io = view->IO();
  TIEImageProc& proc = view->Proc();
  EXPECT_EQ(io.GetAttachedIEImage(), view.get());
  EXPECT_EQ(io.WorkingBitmap(), view->GetIEBitmap());
  EXPECT_TRUE(proc.GetAutoUndo());
  view->SetBackground(0x00FF0000);  // blue
  const int index = view->LayersAdd();
  EXPECT_EQ(index, 1);
  EXPECT_EQ(view->LayersCount(), 2);
  EXPECT_EQ(io.WorkingBitmap(), view->GetLayer(1)->Bitmap);
  EXPECT_EQ(proc.GetBitmap(), view->GetLayer(1)->Bitmap);
  EXPECT_EQ(io.GetBackground(), 0x00FF0000u);
  view->SetLayersCurrent(0);
  EXPECT_EQ(io.WorkingBitmap(), view->GetLayer(0)->Bitmap);
  view->LayersRemove(1);
  EXPECT_EQ(view->LayersCount(), 1);
  EXPECT_EQ(io.WorkingBitmap(), view->GetIEBitmap());
}

TEST(ImageView, LayersLoadedThroughItsIOAreShownAndFollowed) {
  auto view = MakeView(60, 60);
  TIEBitmap b(20, 20, ie24RGB);
  b.Fill(0x000000);
  view->Assign(b);
  view->SetBackground(0x0000FF);
  view->LayersAdd();
  view->GetLayer(1)->Bitmap->Allocate(4, 4, ie24RGB);
  view->GetLayer(1)->Bitmap->Fill(0x0000FF);  // red
  view->GetLayer(1)->PosX = 2;
  const std::string file = ::testing::TempDir() + "view.layers";
  view->IO().SaveToFileLayers(file, 26);
  ASSERT_FALSE(view->IO().Aborting);

  auto other = MakeView(60, 60);
  TIEImageProc& proc = other->Proc();
  other->Select(0, 0, 5, 5);
  other->IO().LoadFromFileLayers(file, 26);
  ASSERT_FALSE(other->IO().Aborting);
  ASSERT_EQ(other->LayersCount(), 2);
  EXPECT_EQ(proc.GetBitmap(), other->GetIEBitmap());
  EXPECT_EQ(other->IO().WorkingBitmap(), other->GetIEBitmap());
  EXPECT_FALSE(other->GetSelected());  // made on the former image
  const QImage shot = Screenshot(*other);
  const int x0 = other->GetOffsetX(), y0 = other->GetOffsetY();
  // Inside the current layer's frame, and beside it.
  EXPECT_EQ(shot.pixel(x0 + 3, y0 + 1), qRgb(255, 0, 0));
  EXPECT_EQ(shot.pixel(x0 + 1, y0 + 1), qRgb(0, 0, 0));
}

TEST(ImageView, LoadsThroughItsIOAndReportsProgress) {
  auto view = MakeView(120, 80);
  TIEBitmap b;
  FillPattern(b, 64, 48);
  auto writer = TIEImageIO::CreateForBitmap(&b);
  const std::string file = ::testing::TempDir() + "view.png";
  writer->SaveToFile(file);
  ASSERT_FALSE(writer->Aborting);
  auto progress = CountSignal(view.get(), &TIEImageView::Progress);
  auto imageChanges = CountSignal(view.get(), &TIEImageView::ImageChange);
  view->SetAutoFit(true);
  view->IO().LoadFromFile(file);
  view->SetAutoFit(false);
  ASSERT_FALSE(view->IO().Aborting);
  EXPECT_EQ(view->GetIEBitmap()->GetWidth(), 64);
  EXPECT_GE(imageChanges->count, 1);
  EXPECT_GE(progress->count, 1);
  EXPECT_EQ(progress->last, 100);
  EXPECT_DOUBLE_EQ(view->GetZoom(), 80.0 / 48 * 100);
}

TEST(ImageView, LayersAreDrawnAtTheirPositionsWithTheirOpacity) {
  auto view = MakeView(40, 40);
  view->setBackgroundRole(QPalette::Window);
  TIEBitmap b(20, 20, ie24RGB);
  b.Fill(0x000000);
  view->Assign(b);  // at (10, 10)
  view->SetBackground(0xFFFFFF);
  view->LayersAdd();  // white 20 x 20
  TIELayer& top = *view->GetLayer(1);
  top.Bitmap->Allocate(5, 5, ie24RGB);
  top.Bitmap->Fill(0x0000FF);
  top.PosX = 4;
  top.PosY = 6;
  top.Transparency = 255;
  top.VisibleBox = false;
  view->Update();
  QImage shot = Screenshot(*view);
  EXPECT_EQ(shot.pixel(10 + 4, 10 + 6), qRgb(255, 0, 0));
  EXPECT_EQ(shot.pixel(10 + 8, 10 + 10), qRgb(255, 0, 0));
  EXPECT_EQ(shot.pixel(10 + 9, 10 + 10), qRgb(0, 0, 0));
  EXPECT_EQ(shot.pixel(10 + 3, 10 + 6), qRgb(0, 0, 0));
  top.Transparency = 0;
  view->Update();
  EXPECT_EQ(Screenshot(*view).pixel(10 + 4, 10 + 6), qRgb(0, 0, 0));
  top.Transparency = 255;
  top.Visible = false;
  view->Update();
  EXPECT_EQ(Screenshot(*view).pixel(10 + 4, 10 + 6), qRgb(0, 0, 0));
  // The current layer's frame is drawn over its edge.
  top.Visible = true;
  auto redOnTopEdge = [&] {
    const QImage edge = Screenshot(*view);
    int red = 0;
    for (int x = 0; x < 5; ++x) red += edge.pixel(10 + 4 + x, 10 + 6) == qRgb(255, 0, 0);
    return red;
  };
  EXPECT_EQ(redOnTopEdge(), 5);
  top.VisibleBox = true;
  EXPECT_LT(redOnTopEdge(), 5);
  // Merged into the background.
  view->LayersMerge(0, 1, true);
  EXPECT_EQ(view->LayersCount(), 1);
  EXPECT_EQ(view->GetIEBitmap()->GetPixel_ie24RGB(4, 6).r, 255);
  EXPECT_EQ(Screenshot(*view).pixel(10 + 4, 10 + 6), qRgb(255, 0, 0));
}

// A layer cropped to what its alpha channel shows keeps those pixels where
// they were on screen, also when the layer is shown at twice its size.
TEST(ImageView, LayerCroppedToItsAlphaStaysInPlace) {
  auto view = MakeView(60, 60);
  TIEBitmap b(40, 40, ie24RGB);
  b.Fill(0x000000);
  view->Assign(b);  // at (10, 10)
  view->LayersAdd();
  TIELayer& top = *view->GetLayer(1);
  top.VisibleBox = false;
  for (int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    // A 12 x 8 picture showing only 3..7 x 2..5.
    FillPattern(*top.Bitmap, 12, 8);
    TIEBitmap& alpha = *top.Bitmap->GetAlphaChannel();
    alpha.Fill(0);
    for (int y = 2; y < 6; ++y)
      for (int x = 3; x < 8; ++x) alpha.SetPixel_ie8(x, y, 255);
    top.PosX = 4;
    top.PosY = 5;
    top.Width = scale == 1 ? 0 : 24;
    top.Height = scale == 1 ? 0 : 16;
    view->Update();
    const QImage before = Screenshot(*view);
    view->LayersCropAlpha(1);
    EXPECT_EQ(top.Bitmap->GetWidth(), 5);
    EXPECT_EQ(top.Bitmap->GetHeight(), 4);
    EXPECT_EQ(top.PosX, 4 + 3 * scale);
    EXPECT_EQ(top.PosY, 5 + 2 * scale);
    EXPECT_EQ(top.GetWidth(), 5 * scale);
    EXPECT_EQ(Screenshot(*view), before);
  }
  // Wholly transparent, or without alpha: nothing changes.
  top.Bitmap->GetAlphaChannel()->Fill(0);
  view->LayersCropAlpha(1);
  EXPECT_EQ(top.Bitmap->GetWidth(), 5);
  top.Bitmap->RemoveAlphaChannel(false, 0);
  view->LayersCropAlpha(1);
  EXPECT_EQ(top.Bitmap->GetWidth(), 5);
}

TEST(ImageView, MaskLayersAndCroppingShapeWhatALayerShows) {
  // A black 40 x 40 background centred in 80 x 80 at (20, 20); a red 20 x 20
  // layer at (-10, 10), cropped to the background or not, then masked.
  auto view = MakeView(80, 80);
  view->SetBackground(0xFFFFFF);
  TIEBitmap b(40, 40, ie24RGB);
  b.Fill(0);
  view->Assign(b);
  view->LayersAdd();
  TIELayer& red = *view->GetLayer(1);
  red.Bitmap->Allocate(20, 20, ie24RGB);
  red.Bitmap->Fill(0x0000FF);
  red.PosX = -10;
  red.PosY = 10;
  red.VisibleBox = false;
  view->Update();
  Screenshot(*view);
  EXPECT_EQ(red.ClientAreaBox, (TIERect{10, 30, 30, 50}));
  for (double zoom : {100.0, 50.0}) {
    view->SetZoomFilter(zoom < 100 ? rfTriangle : rfNone);
    view->SetZoom(zoom);
    // The client pixel that shows image pixel (x, y).
    auto at = [&](int x, int y) { return Screenshot(*view).pixel(view->XBmp2Scr(x), view->YBmp2Scr(y)); };
    EXPECT_EQ(at(-8, 15), qRgb(255, 0, 0)) << zoom;  // outside the background
    red.Cropped = true;
    view->Update();
    EXPECT_EQ(at(-8, 15), qRgb(255, 255, 255)) << zoom;
    EXPECT_EQ(at(6, 15), qRgb(255, 0, 0)) << zoom;
    // A mask of the layer's size letting its first 14 columns through: gray,
    // or (counted by gray levels) white and black.
    const int mi = view->LayersAdd();
    TIELayer& mask = *view->GetLayer(mi);
    const bool gray = zoom == 100;
    mask.Bitmap->Allocate(20, 20, gray ? ie8g : ie24RGB);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 20; ++x)
        if (gray) mask.Bitmap->SetPixel_ie8(x, y, x < 14 ? 255 : 0);
        else mask.Bitmap->SetPixel_ie24RGB(x, y, x < 14 ? TRGB{255, 255, 255} : TRGB{0, 0, 0});
    mask.IsMask = true;
    mask.PosX = -10;
    mask.PosY = 10;
    mask.VisibleBox = false;
    view->Update();
    EXPECT_EQ(at(2, 15), qRgb(255, 0, 0)) << zoom;  // let through
    EXPECT_EQ(at(6, 15), qRgb(0, 0, 0)) << zoom;    // masked out
    EXPECT_EQ(at(6, 32), qRgb(0, 0, 0)) << zoom;      // below the layer
    view->LayersRemove(mi);
    red.Cropped = false;
    view->SetLayersCurrent(0);
  }
}

TEST(ImageView, ExtremeShapesAndZooms) {
  // One pixel at the largest zoom fills the view; a long thin strip fits by
  // its length; the smallest zoom still shows a pixel of a big image.
  auto view = MakeView(50, 50);
  TIEBitmap dot(1, 1, ie24RGB);
  dot.Fill(0x00FF00);
  view->Assign(dot);
  view->SetZoom(1e9);
  EXPECT_EQ(view->GetZoom(), TIEViewGeometry::MaxZoom);
  QImage shot = Screenshot(*view);
  EXPECT_EQ(shot.pixel(0, 0), qRgb(0, 255, 0));
  EXPECT_EQ(shot.pixel(49, 49), qRgb(0, 255, 0));

  TIEBitmap strip(30000, 2, ie24RGB);
  strip.Fill(0x0000FF);
  view->Assign(strip);
  view->Fit();
  EXPECT_EQ(view->GetExtentX(), 50);
  EXPECT_EQ(view->GetExtentY(), 1);  // never less than a pixel
  shot = Screenshot(*view);
  EXPECT_EQ(shot.pixel(25, view->GetOffsetY()), qRgb(255, 0, 0));
  view->SetZoom(0);
  EXPECT_EQ(view->GetZoom(), TIEViewGeometry::MinZoom);
  EXPECT_EQ(Screenshot(*view).pixel(view->GetOffsetX(), view->GetOffsetY()), qRgb(255, 0, 0));
}

TEST(ImageView, EmptyViewPaintsTheBackground) {
  auto view = MakeView(30, 30);
  view->SetBackground(0x00000080);
  EXPECT_TRUE(view->IsEmpty());
  EXPECT_EQ(Screenshot(*view).pixel(15, 15), qRgb(0x80, 0, 0));
  view->Fit();
  EXPECT_EQ(view->GetZoom(), 100);
  TIEBitmap b;
  FillPattern(b, 10, 10);
  view->Assign(b);
  view->Clear();
  EXPECT_TRUE(view->IsEmpty());
  EXPECT_EQ(Screenshot(*view).pixel(15, 15), qRgb(0x80, 0, 0));
}

}  // namespace

}  // namespace imageview_test
