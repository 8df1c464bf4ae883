// TIFF load and save of a 24-megapixel RGB picture with LZW (predictor 2)
// and Deflate, in memory. With arguments IN OUT COMPRESSION (none, lzw,
// deflate) it converts one TIFF file into another through the I/O object:
// the job of bench/jobs/tiff_*.sh; with --read=FILE it only reads the file
// and prints the picture's width and height (bench/jobs/tiff_read_lzw.sh).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/bitmap/iemask.h"
#include "ieimage/codecs/tiff/tiff.h"
#include "ieimage/io/ieimageio.h"

namespace {

constexpr int kWidth = 6000, kHeight = 4000;

// Soft gradients with fine detail and a little noise, as a photograph has.
TIEBitmap& Picture() {
  static TIEBitmap* picture = [] {
    auto* b = new TIEBitmap;
    b->SetMinFileSize(int64_t{1} << 40);
    b->SetLocation(ieMemory);
    b->Allocate(kWidth, kHeight, ie24RGB);
    uint32_t seed = 99;
    for (int y = 0; y < kHeight; ++y) {
      uint8_t* p = b->GetScanline(y);
      for (int x = 0; x < kWidth; ++x, p += 3) {
        seed = seed * 1103515245u + 12345u;
        const int noise = static_cast<int>(seed >> 28) - 8;
        const double u = x / double(kWidth), v = y / double(kHeight);
        const double ripple = 40 * std::sin(u * 41 + v * 13) * std::cos(v * 29);
        p[0] = static_cast<uint8_t>(std::clamp(60 + 150 * v + ripple + noise, 0.0, 255.0));
        p[1] = static_cast<uint8_t>(std::clamp(90 + 100 * u * v + ripple / 2 + noise, 0.0, 255.0));
        p[2] = static_cast<uint8_t>(std::clamp(200 - 120 * u + noise, 0.0, 255.0));
      }
    }
    return b;
  }();
  return *picture;
}

std::vector<uint8_t> Save(TIEBitmap& b, uint8_t compression) {
  TIOParamsVals p;
  p.TIFF_COMPRESSION = compression;
  TMemoryStream s;
  bool aborted = false;
  TIEProgressRecord progress;
  progress.AbortFlag = &aborted;
  WriteTIFFStream(s, false, &b, progress, p);
  return s.TakeBytes();
}

void BM_Save(benchmark::State& state, uint8_t compression) {
  TIEBitmap& b = Picture();
  size_t bytes = 0;
  for (auto _ : state) bytes = Save(b, compression).size();
  state.counters["ratio"] = double(bytes) / (3.0 * kWidth * kHeight);
  state.SetBytesProcessed(state.iterations() * int64_t{3} * kWidth * kHeight);
}

void BM_Load(benchmark::State& state, uint8_t compression) {
  const std::vector<uint8_t> file = Save(Picture(), compression);
  TIEBitmap b;
  b.SetMinFileSize(int64_t{1} << 40);
  b.SetLocation(ieMemory);
  // One stream for every run: copying the file each time would be timed too.
  TMemoryStream s(file);
  for (auto _ : state) {
    s.Position(0);
    TIOParamsVals p;
    bool aborted = false;
    TIEProgressRecord progress;
    progress.AbortFlag = &aborted;
    std::unique_ptr<TIEMask> mask;
    int32_t pages;
    ReadTIFFStream(&b, s, pages, &p, progress, false, mask, true, false, false);
    benchmark::DoNotOptimize(b.GetScanline(kHeight - 1));
  }
  state.SetBytesProcessed(state.iterations() * int64_t{3} * kWidth * kHeight);
}

BENCHMARK_CAPTURE(BM_Save, None, 0)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Save, LZW, 5)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Save, Deflate, 10)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Load, None, 0)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Load, LZW, 5)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Load, Deflate, 10)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && argv[1][0] != '-') {
    TIEImageIO io;
    io.WorkingBitmap()->SetMinFileSize(int64_t{1} << 40);
    io.LoadFromFile(argv[1]);
    const std::string c = argv[3];
    io.Params.TIFF_COMPRESSION = c == "lzw" ? 5 : c == "deflate" ? 10 : 0;
    if (!io.Aborting) io.SaveToFile(argv[2]);
    return io.Aborting ? 1 : 0;
  }
  if (argc == 2 && std::strncmp(argv[1], "--read=", 7) == 0) {
    TIEImageIO io;
    io.WorkingBitmap()->SetMinFileSize(int64_t{1} << 40);
    io.LoadFromFile(argv[1] + 7);
    if (io.Aborting) return 1;
    std::printf("%d %d\n", io.WorkingBitmap()->GetWidth(), io.WorkingBitmap()->GetHeight());
    return 0;
  }
  if (argc == 2 && std::strncmp(argv[1], "--make-tiff=", 12) == 0) {
    const std::vector<uint8_t> file = Save(Picture(), 0);
    FILE* f = std::fopen(argv[1] + 12, "wb");
    const bool ok = f && std::fwrite(file.data(), 1, file.size(), f) == file.size();
    if (f) std::fclose(f);
    return ok ? 0 : 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
