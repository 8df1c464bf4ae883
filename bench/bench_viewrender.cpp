// The image view's paint: a 6000 x 4000 picture fitted into a 1920 x 1080
// client area (1620 x 1080 shown), every client pixel rendered as a paint of
// the whole viewport does it. Arguments: filter code, cache kept between
// paints (0: the cache is dropped before each paint, as after a new image).
#include <benchmark/benchmark.h>

#include "display/viewgeometry.h"
#include "display/viewrender.h"
#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/layers/ielayers.h"

namespace {

TIELayers& Picture() {
  static TIELayers layers;
  TIEBitmap& b = *layers.GetIEBitmap();
  if (b.IsEmpty()) {
    b.Allocate(6000, 4000, ie24RGB);
    for (int y = 0; y < 4000; ++y) {
      uint8_t* row = b.GetScanline(y);
      for (int x = 0; x < 18000; ++x) row[x] = static_cast<uint8_t>(x * 7 + y);
    }
  }
  return layers;
}

void BM_ViewPaintFitted(benchmark::State& state) {
  TIELayers& layers = Picture();
  TIEViewGeometry g;
  g.SetImageSize(6000, 4000);
  g.SetClientSize(1920, 1080);
  g.SetZoom(g.FitZoom(1920, 1080));
  TIEBitmap screen(1920, 1080, ie24RGB);
  TIEViewRenderOptions o;
  o.ZoomFilter = static_cast<TResampleFilter>(state.range(0));
  const bool keepCache = state.range(1) != 0;
  for (auto _ : state) {
    if (!keepCache) IEClearViewCaches(layers);
    IERenderView(layers, g, screen, TIERect{0, 0, 1920, 1080}, o);
    benchmark::DoNotOptimize(screen.GetScanline(0));
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_ViewPaintFitted)
    ->Args({rfNone, 0})
    ->Args({rfTriangle, 0})
    ->Args({rfTriangle, 1})
    ->Args({rfLanczos3, 0})
    ->Args({rfFastLinear, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_MAIN();
