// GIF, BMP and PPM on a 12-megapixel photo-like image: 24-bit BMP reading and
// writing, RLE8 BMP and GIF writing (palette through the quantizer, measured
// with it), GIF reading, binary PPM reading and writing; and appending frames
// to a GIF file, per frame, at growing frame counts (the cost of one append
// must not grow with the file).
// Run with --convert=IN --out=OUT to load any file through the I/O object and
// save it by OUT's extension (the comparison jobs).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/bitmap/iemask.h"
#include "ieimage/codecs/bmp.h"
#include "ieimage/codecs/gif/gif.h"
#include "ieimage/codecs/pxm.h"
#include "ieimage/core/iestreams.h"
#include "ieimage/io/ieimageio.h"
#include "ieimage/io/ieprogress.h"
#include "ieimage/io/ioparams.h"
#include "bench_gradient.h"

namespace {

constexpr int kWidth = 4000, kHeight = 3000;
constexpr int64_t kPixelBytes = int64_t{kWidth} * kHeight * 3;

TIEBitmap& Source() {
  static std::unique_ptr<TIEBitmap> image = [] {
    auto b = MakeNoisyGradient(kWidth, kHeight);
    return b;
  }();
  return *image;
}

// One output stream for every timed write, kept as large as the largest file
// written: the codec's time is measured, not the stream's growth.
TMemoryStream& Output() {
  static std::unique_ptr<TMemoryStream> out = [] {
    auto s = std::make_unique<TMemoryStream>();
    s->SetSize(kPixelBytes + (1 << 20));
    return s;
  }();
  out->Position(0);
  return *out;
}

struct TRun {
  bool Aborted = false;
  TIEProgressRecord Progress;
  TIOParamsVals Params;
  TRun() { Progress.AbortFlag = &Aborted; }
};

TIEBitmap& Target() {
  static std::unique_ptr<TIEBitmap> target = [] {
    auto b = std::make_unique<TIEBitmap>();
    b->SetMinFileSize(int64_t{1} << 40);
    b->SetLocation(ieMemory);
    return b;
  }();
  return *target;
}

// Whether a read gave the whole image.
bool Whole(const TRun& run) {
  return !run.Aborted && Target().GetWidth() == kWidth && Target().GetHeight() == kHeight;
}

void WriteBMP(TStream& out, bool rle) {
  TRun run;
  if (rle) {
    run.Params.BITSPERSAMPLE = 8;
    run.Params.SAMPLESPERPIXEL = 1;
    run.Params.BMP_COMPRESSION = 1;
  }
  WriteBMPStream(out, Source(), run.Params, false, run.Progress);
}

void WriteGIF(TStream& out) {
  TRun run;
  run.Params.BITSPERSAMPLE = 8;
  WriteGIFStream(out, Source(), run.Params, run.Progress);
}

void WritePPM(TStream& out) {
  TRun run;
  WritePXMStream(out, Source(), run.Params, run.Progress);
}

// The bytes of a file, for the reading benchmarks.
std::vector<uint8_t> Written(const std::function<void(TStream&)>& write) {
  TMemoryStream s;
  write(s);
  return s.TakeBytes();
}

void BM_WriteBMP(benchmark::State& state) {
  Source();  // made before the clock runs
  for (auto _ : state) WriteBMP(Output(), state.range(0) != 0);
  state.SetBytesProcessed(state.iterations() * kPixelBytes);
}
BENCHMARK(BM_WriteBMP)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ReadBMP(benchmark::State& state) {
  const std::vector<uint8_t> file = Written([&](TStream& s) { WriteBMP(s, state.range(0) != 0); });
  for (auto _ : state) {
    TRun run;
    TIEMemStream in(file.data(), static_cast<int64_t>(file.size()));
    std::unique_ptr<TIEMask> mask;
    ReadBMPStream(in, Target(), 0, run.Params, run.Progress, false, false, mask, true);
    if (!Whole(run)) state.SkipWithError("not read");
  }
  state.SetBytesProcessed(state.iterations() * kPixelBytes);
}
BENCHMARK(BM_ReadBMP)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_WriteGIF(benchmark::State& state) {
  Source();  // made before the clock runs
  for (auto _ : state) WriteGIF(Output());
  state.SetBytesProcessed(state.iterations() * kPixelBytes);
}
BENCHMARK(BM_WriteGIF)->Unit(benchmark::kMillisecond);

void BM_ReadGIF(benchmark::State& state) {
  const std::vector<uint8_t> file = Written(WriteGIF);
  for (auto _ : state) {
    TRun run;
    TIEMemStream in(file.data(), static_cast<int64_t>(file.size()));
    std::unique_ptr<TIEMask> mask;
    int32_t frames = 0;
    ReadGIFStream(in, Target(), frames, run.Params, run.Progress, false, mask, false);
    if (!Whole(run)) state.SkipWithError("not read");
  }
  state.SetBytesProcessed(state.iterations() * kPixelBytes);
}
BENCHMARK(BM_ReadGIF)->Unit(benchmark::kMillisecond);

void BM_WritePPM(benchmark::State& state) {
  Source();  // made before the clock runs
  for (auto _ : state) WritePPM(Output());
  state.SetBytesProcessed(state.iterations() * kPixelBytes);
}
BENCHMARK(BM_WritePPM)->Unit(benchmark::kMillisecond);

void BM_ReadPPM(benchmark::State& state) {
  const std::vector<uint8_t> file = Written(WritePPM);
  for (auto _ : state) {
    TRun run;
    TIEMemStream in(file.data(), static_cast<int64_t>(file.size()));
    ReadPXMStream(in, Target(), run.Params, false, run.Progress);
    if (!Whole(run)) state.SkipWithError("not read");
  }
  state.SetBytesProcessed(state.iterations() * kPixelBytes);
}
BENCHMARK(BM_ReadPPM)->Unit(benchmark::kMillisecond);

// One more 320 x 240 frame appended to a file of range(0) frames.
void BM_AppendGIFFrame(benchmark::State& state) {
  const int frames = static_cast<int>(state.range(0));
  const std::string path =
      (std::filesystem::temp_directory_path() / ("bench-gif-append-" + std::to_string(frames) + ".gif")).string();
  TIEImageIO io;
  io.WorkingBitmap()->Allocate(320, 240, ie24RGB);
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x)
      io.WorkingBitmap()->SetPixel_ie24RGB(x, y, TRGB{static_cast<uint8_t>(x), static_cast<uint8_t>(y), 60});
  io.SaveToFile(path);
  for (int i = 1; i < frames; ++i) {
    io.Params.GIF_IMAGEINDEX = i;
    io.InsertIntoFileGIF(path);
  }
  int next = frames;
  for (auto _ : state) {
    io.Params.GIF_IMAGEINDEX = next++;
    io.InsertIntoFileGIF(path);
  }
  state.counters["frames_at_end"] = next;
  std::filesystem::remove(path);
}
BENCHMARK(BM_AppendGIFFrame)->Arg(10)->Arg(200)->Arg(1000)->Iterations(50)->Unit(benchmark::kMicrosecond);

std::string Option(int argc, char** argv, const std::string& name) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind(name + "=", 0) == 0) return a.substr(name.size() + 1);
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (const std::string in = Option(argc, argv, "--convert"); !in.empty()) {
    TIEImageIO io;
    io.LoadFromFile(in);
    if (io.Aborting) return 1;
    io.SaveToFile(Option(argc, argv, "--out"));
    return io.Aborting ? 1 : 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
