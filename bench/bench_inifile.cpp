// Loading and reading INI files of many sections: the time per section stays
// the same as their number grows (one lookup per section line, not a walk
// over those before it). Google Benchmark fits the growth and prints it as
// "BigO" (about 1 N for a linear load; a walk would show N^2).
#include <benchmark/benchmark.h>

#include <string>

#include "platform/inifile.h"

namespace {

std::string ManySections(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "[s" + std::to_string(i) + "]\nk=" + std::to_string(i) + "\n";
  return text;
}

void BM_IniLoadManySections(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::string text = ManySections(count);
  for (auto _ : state) {
    TIniFile ini;
    ini.LoadFromText(text);
    for (int i = 0; i < count; i += 7) benchmark::DoNotOptimize(ini.ReadInteger("S" + std::to_string(i), "K", -1));
  }
  state.SetComplexityN(count);
}
BENCHMARK(BM_IniLoadManySections)->RangeMultiplier(2)->Range(25000, 200000)->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
