// Rotation of a 6000 x 4000 24-bit picture by 33 degrees: the three blended
// shears, the smooth bilinear and bicubic rotations, with one worker and with
// every core; and by a quarter turn (BM_Turn), the pixels moved, into a
// target whose pages were touched before.
#include <benchmark/benchmark.h>

#include "bench_gradient.h"
#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/proc/ieresample.h"
#include "ieimage/proc/ierotate.h"

namespace {

TIEBitmap& Source() {
  static const std::unique_ptr<TIEBitmap> source = MakeNoisyGradient(6000, 4000);
  return *source;
}

// Arguments: mode (0 shears, 1 bilinear, 2 bicubic), workers (0: all cores).
void BM_Rotate(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0));
  IESetResampleWorkers(static_cast<int>(state.range(1)));
  for (auto _ : state) {
    state.PauseTiming();
    TIEBitmap image;
    image.Assign(&Source());
    state.ResumeTiming();
    if (mode == 0) IERotateFast(image, true, nullptr, {}, 0, 33);
    else IERotateSmooth24(image, 0, mode, nullptr, {}, 33);
    benchmark::DoNotOptimize(image.GetScanline(0));
  }
  IESetResampleWorkers(0);
  state.SetItemsProcessed(state.iterations() * 6000 * 4000);
}
BENCHMARK(BM_Rotate)->ArgsProduct({{0, 1, 2}, {1, 0}})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Arguments: quarter turns, workers (0: all cores).
void BM_Turn(benchmark::State& state) {
  IESetResampleWorkers(static_cast<int>(state.range(1)));
  TIEBitmap target(4000, 6000, ie24RGB);
  target.Fill(0);
  for (auto _ : state) IETurnRightAngles(Source(), target, static_cast<int>(state.range(0)), nullptr, {});
  IESetResampleWorkers(0);
  state.SetItemsProcessed(state.iterations() * 6000 * 4000);
}
BENCHMARK(BM_Turn)->ArgsProduct({{1, 3}, {1}})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
