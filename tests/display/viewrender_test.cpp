// Rendering without a widget: random geometries, layer placements, display
// sizes, masks and filters stay inside every buffer (checked under the
// sanitizers), and a single plain layer always shows exactly the pixels the
// geometry maps each client pixel to.
#include "display/viewrender.h"

#include <gtest/gtest.h>

#include <random>

namespace viewrender_test {

namespace {

void Fill(TIEBitmap& b, std::mt19937& random) {
  for (int y = 0; y < b.GetHeight(); ++y) {
    uint8_t* row = b.GetScanline(y);
    for (int64_t i = 0; i < b.GetRowLen(); ++i) row[i] = static_cast<uint8_t>(random());
  }
}

TEST(ViewRender, RandomViewsMapEveryClientPixel) {
  std::mt19937 random(23);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  const TIEPixelFormat formats[] = {ie1g, ie8p, ie8g, ie16g, ie24RGB, ie32RGB, ieRGB48, ie32f, ieCMYK, ieCIELab};
  const double zooms[] = {3, 17.5, 33.3333, 50, 99, 100, 101, 150, 300, 1234};
  for (int round = 0; round < 300; ++round) {
    TIELayers layers;
    TIEBitmap& b = *layers.GetIEBitmap();
    b.Allocate(pick(1, 90), pick(1, 90), ie24RGB);
    Fill(b, random);
    TIEViewGeometry g;
    g.SetImageSize(b.GetWidth(), b.GetHeight());
    g.SetClientSize(pick(1, 70), pick(1, 70));
    g.SetCenter(pick(0, 1));
    g.SetZoom(zooms[pick(0, 9)]);
    g.SetViewXY(pick(-5, 5000), pick(-5, 5000));
    TIEBitmap target(g.GetClientWidth(), g.GetClientHeight(), ie24RGB);
    TIEViewRenderOptions o;
    o.Background = 0x123456;
    const TIERect all{0, 0, target.GetWidth(), target.GetHeight()};
    IERenderView(layers, g, target, all, o);
    for (int y = 0; y < target.GetHeight(); ++y)
      for (int x = 0; x < target.GetWidth(); ++x) {
        const int ix = g.XScr2Bmp(x), iy = g.YScr2Bmp(y);
        const bool inside = ix >= 0 && iy >= 0 && ix < b.GetWidth() && iy < b.GetHeight();
        const TRGB want = inside ? b.GetPixel_ie24RGB(ix, iy) : TRGB{0x12, 0x34, 0x56};
        const TRGB got = target.GetPixel_ie24RGB(x, y);
        ASSERT_TRUE(got.r == want.r && got.g == want.g && got.b == want.b)
            << "round " << round << " client (" << x << ", " << y << ") zoom " << g.GetZoom() << " image (" << ix
            << ", " << iy << ") of " << b.GetWidth() << "x" << b.GetHeight() << " client " << g.GetClientWidth() << "x"
            << g.GetClientHeight() << " offset " << g.GetOffsetX() << "," << g.GetOffsetY() << " got " << int(got.r)
            << "," << int(got.g) << "," << int(got.b) << " want " << int(want.r) << "," << int(want.g) << ","
            << int(want.b);
      }

    // Layers of every format, anywhere and of any display size, masked,
    // filtered: only that nothing reaches outside a buffer.
    for (int i = pick(0, 3); i > 0; --i) {
      const int index = layers.LayersAdd();
      TIELayer& layer = *layers.GetLayer(index);
      layer.Bitmap->Allocate(pick(1, 40), pick(1, 40), formats[pick(0, 9)]);
      Fill(*layer.Bitmap, random);
      if (pick(0, 1)) Fill(*layer.Bitmap->GetAlphaChannel(), random);
      layer.PosX = pick(-60, 120);
      layer.PosY = pick(-60, 120);
      layer.Width = pick(0, 2) ? 0 : pick(1, 100);
      layer.Height = pick(0, 2) ? 0 : pick(1, 100);
      layer.Transparency = pick(0, 255);
      layer.Operation = static_cast<uint8_t>(pick(0, IERenderOperationCount));
      layer.Cropped = pick(0, 1);
      if (pick(0, 3) == 0) {
        const int m = layers.LayersAdd();
        TIELayer& mask = *layers.GetLayer(m);
        mask.IsMask = true;
        mask.Bitmap->Allocate(pick(1, 30), pick(1, 30), pick(0, 3) ? ie8g : ie24RGB);
        Fill(*mask.Bitmap, random);
        mask.PosX = pick(-60, 120);
        mask.PosY = pick(-60, 120);
        mask.Width = pick(0, 1) ? 0 : pick(1, 100);
      }
    }
    o.ZoomFilter = static_cast<TResampleFilter>(pick(0, 6));
    o.Checkerboard = pick(0, 1);
    const TIERect part{pick(-10, 40), pick(-10, 40), pick(0, 90), pick(0, 90)};
    IERenderView(layers, g, target, part, o);
    IERenderView(layers, g, target, all, o);
  }
}

}  // namespace

}  // namespace viewrender_test
