// Resampling of a 6000 x 4000 24-bit picture: reduced to 1500 x 1000 and
// enlarged to 12000 x 8000, by filter, with one worker and with every core.
#include <benchmark/benchmark.h>

#include <random>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/proc/ieresample.h"

namespace {

TIEBitmap& Source() {
  static TIEBitmap source;
  if (source.IsEmpty()) {
    source.SetLocation(ieMemory);
    source.Allocate(6000, 4000, ie24RGB);
    std::mt19937 rng(1);
    for (int y = 0; y < source.GetHeight(); ++y) {
      uint8_t* row = source.GetScanline(y);
      for (int x = 0; x < source.GetWidth() * 3; ++x) row[x] = static_cast<uint8_t>((x / 3 + y) ^ (rng() & 15));
    }
  }
  return source;
}

// Arguments: filter code, target width, target height, workers (0: all cores).
void BM_Resample(benchmark::State& state) {
  const auto filter = static_cast<TResampleFilter>(state.range(0));
  IESetResampleWorkers(static_cast<int>(state.range(3)));
  for (auto _ : state) {
    TIEBitmap target;
    target.SetLocation(ieMemory);
    target.Allocate(static_cast<int>(state.range(1)), static_cast<int>(state.range(2)), ie24RGB);
    IEResampleBitmap(Source(), target, filter, nullptr, {});
    benchmark::DoNotOptimize(target.GetScanline(0));
  }
  IESetResampleWorkers(0);
  state.SetItemsProcessed(state.iterations() * 6000 * 4000);
}

void Cases(benchmark::internal::Benchmark* b) {
  for (int filter : {rfTriangle, rfLanczos3, rfMitchell, rfFastLinear, rfBilinear, rfBicubic})
    for (auto [w, h] : {std::pair{1500, 1000}, std::pair{12000, 8000}})
      for (int workers : {1, 0}) b->Args({filter, w, h, workers});
}

}  // namespace

BENCHMARK(BM_Resample)->Apply(Cases)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_MAIN();
