// PNG encoding and decoding of a 12-megapixel image: zlib levels 5 and 9 with
// the Paeth filter, and decoding of plain RGB, interlaced RGB and interlaced
// RGBA (the rows of the passes gathered from the bitmap and its alpha channel).
//   bench_png                           Google Benchmark runs
//   bench_png --io-load=IN              load one file through the I/O object (the comparison script's job),
//                                       printing the size decoded
//   bench_png --to-raw=IN --out=RAW     decode into the raw bitmap stream (job set-up)
//   bench_png --io-save=RAW --out=OUT   encode a raw bitmap stream through the I/O object
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/bitmap/iemask.h"
#include "ieimage/codecs/png/pngcodec.h"
#include "ieimage/io/ieimageio.h"
#include "ieimage/io/ieprogress.h"
#include "ieimage/io/ioparams.h"
#include "bench_gradient.h"

namespace {

constexpr int kWidth = 4000, kHeight = 3000;

TIEBitmap& Source() {
  static std::unique_ptr<TIEBitmap> image = [] {
    auto b = MakeNoisyGradient(kWidth, kHeight);
    b->GetAlphaChannel()->Fill(200);
    return b;
  }();
  return *image;
}

std::vector<uint8_t> Encode(int level, bool interlaced, bool alpha) {
  TIOParamsVals params;
  params.PNG_FILTER = 2;
  params.PNG_COMPRESSION = level;
  params.PNG_INTERLACED = interlaced;
  TIEMask mask;
  if (alpha) Source().GetAlphaChannel()->CopyToTIEMask(mask);
  bool aborted = false;
  TIEProgressRecord progress;
  progress.AbortFlag = &aborted;
  TMemoryStream out;
  WritePNGStream(out, Source(), params, progress, alpha ? &mask : nullptr);
  return out.TakeBytes();
}

void BM_EncodePNG(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Encode(static_cast<int>(state.range(0)), false, false));
  state.SetBytesProcessed(state.iterations() * int64_t{kWidth} * kHeight * 3);
}
BENCHMARK(BM_EncodePNG)->Arg(5)->Arg(9)->Unit(benchmark::kMillisecond);

void BM_DecodePNG(benchmark::State& state) {
  const std::vector<uint8_t> file = Encode(5, state.range(0) != 0, state.range(1) != 0);
  TIEBitmap target;
  target.SetMinFileSize(int64_t{1} << 40);
  target.SetLocation(ieMemory);
  for (auto _ : state) {
    TMemoryStream in(file);
    TIOParamsVals params;
    bool aborted = false;
    TIEProgressRecord progress;
    progress.AbortFlag = &aborted;
    ReadPNGStream(in, target, params, progress, false);
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kWidth} * kHeight * 3);
}
BENCHMARK(BM_DecodePNG)->Args({0, 0})->Args({1, 0})->Args({1, 1})->Unit(benchmark::kMillisecond);

std::string Option(int argc, char** argv, const char* name) {
  const size_t n = std::strlen(name);
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], name, n) == 0 && argv[i][n] == '=') return argv[i] + n + 1;
  return "";
}

// The I/O object with its bitmap in memory, whatever its size.
void InMemory(TIEImageIO& io) {
  io.WorkingBitmap()->SetMinFileSize(int64_t{1} << 40);
  io.WorkingBitmap()->SetLocation(ieMemory);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    TIEImageIO io;
    InMemory(io);
    if (const std::string in = Option(argc, argv, "--io-load"); !in.empty()) {
      io.LoadFromFilePNG(in);
      if (io.Aborting) return 1;
      std::printf("%d %d\n", io.WorkingBitmap()->GetWidth(), io.WorkingBitmap()->GetHeight());
      return 0;
    }
    if (const std::string in = Option(argc, argv, "--to-raw"); !in.empty()) {
      io.LoadFromFilePNG(in);
      TFileStream out(Option(argc, argv, "--out"), fmCreate);
      io.WorkingBitmap()->SaveRawToStream(out);
      return io.Aborting ? 1 : 0;
    }
    if (const std::string in = Option(argc, argv, "--io-save"); !in.empty()) {
      TFileStream file(in, fmOpenRead);
      if (!io.WorkingBitmap()->LoadRawFromStream(file)) return 1;
      io.SaveToFilePNG(Option(argc, argv, "--out"));
      return io.Aborting ? 1 : 0;
    }
  } catch (const Exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
