// The display path: a 6000 x 4000 picture drawn into a 1920 x 1080 buffer at
// the zoom that fits it (1620 x 1080), as a view paints it. Items are frames.
#include <benchmark/benchmark.h>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/bitmap/iedraw.h"
#include "ieimage/proc/ieresample.h"

namespace {

TIEBitmap& Picture(bool alpha) {
  static TIEBitmap plain, withAlpha;
  TIEBitmap& b = alpha ? withAlpha : plain;
  if (b.IsEmpty()) {
    b.SetLocation(ieMemory);
    b.Allocate(6000, 4000, ie24RGB);
    for (int y = 0; y < 4000; ++y) {
      uint8_t* row = b.GetScanline(y);
      for (int x = 0; x < 18000; ++x) row[x] = static_cast<uint8_t>(x * 7 + y);
    }
    if (alpha) {
      TIEBitmap& a = *b.GetAlphaChannel();
      for (int y = 0; y < 4000; ++y)
        for (int x = 0; x < 6000; ++x) a.GetScanline(y)[x] = static_cast<uint8_t>(x + y);
      a.SetFull(false);
    }
  }
  return b;
}

// Arguments: filter code, alpha (0/1), tables kept between frames (0/1).
void BM_RenderFit(benchmark::State& state) {
  const auto filter = static_cast<TResampleFilter>(state.range(0));
  TIEBitmap& picture = Picture(state.range(1) != 0);
  TIEBitmap screen;
  screen.SetLocation(ieMemory);
  screen.Allocate(1920, 1080, ie24RGB);
  TIEDrawTables tables;
  const bool keep = state.range(2) != 0;
  for (auto _ : state) {
    picture.DrawToTIEBitmap(screen, keep ? &tables : nullptr, nullptr, 150, 0, 1620, 1080, 0, 0, 6000, 4000, true,
                            true, 255, filter, !keep, roCopy);
    benchmark::DoNotOptimize(screen.GetScanline(0));
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_RenderFit)
    ->Args({rfNone, 0, 0})
    ->Args({rfNone, 0, 1})
    ->Args({rfNone, 1, 1})
    ->Args({rfFastLinear, 0, 0})
    ->Args({rfTriangle, 0, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_MAIN();
