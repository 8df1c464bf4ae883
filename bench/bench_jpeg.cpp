// JPEG decoding and encoding of a 24-megapixel photo through the codec:
// full size, the preview scale (1/8), and saving at quality 90.
//   bench_jpeg                          Google Benchmark runs (--jpeg=FILE: the picture, else made here)
//   bench_jpeg --load=IN [--scale=N]    decode one file (the comparison script's job)
//   bench_jpeg --io-load=IN             the same through the I/O object's LoadFromFileJPEG,
//                                       printing the size decoded
//   bench_jpeg --to-raw=IN --out=RAW    decode into the raw bitmap stream (job set-up)
//   bench_jpeg --save=RAW --out=OUT     encode a raw bitmap stream at quality 90
//   bench_jpeg --io-save=RAW --out=OUT  the same through the I/O object's SaveToFileJPEG
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/codecs/jpeg/jpeg.h"
#include "ieimage/core/iestreams.h"
#include "ieimage/io/ieimageio.h"
#include "ieimage/io/ioparams.h"
#include "platform/stream.h"

namespace {

// Finds the first argument of the form name=value and returns the value. The character after the
// name must be '=', so "--out" does not match "--output=x"; when the first n characters match,
// argv[i][n] is at worst the closing zero. A missing option and an empty value both give "", which
// main takes as not given.
std::string Option(int argc, char** argv, const char* name) {
  const size_t n = std::strlen(name);
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], name, n) == 0 && argv[i][n] == '=') return argv[i] + n + 1;
  return "";
}

// Each use comes before the bitmap gets its pixels. The int64_t is needed because 1 << 40 does not
// fit an int.
void InMemory(TIEBitmap& b) {
  b.SetMinFileSize(int64_t{1} << 40);
  b.SetLocation(ieMemory);
}

bool Load(TStream& in, TIEBitmap& bitmap, int scale) {
  TIOParamsVals params;
  params.JPEG_SCALE = static_cast<uint8_t>(scale);
  bool aborted = false;
  TIEProgressRecord progress;
  // The codec reports failure through this flag, so it has to live until the call returns; the
  // result is read from it afterwards.
  progress.AbortFlag = &aborted;
  InMemory(bitmap);
  ReadJPEGStream(in, nullptr, bitmap, params, progress, false, false, true, false, true, true, -1, false);
  return !aborted;
}

// Quality 90 is fixed here and set again by the I/O object's jobs, so the two routes encode with
// the same setting.
bool Save(TStream& out, TIEBitmap& bitmap) {
  TIOParamsVals params;
  params.JPEG_QUALITY = 90;
  bool aborted = false;
  TIEProgressRecord progress;
  progress.AbortFlag = &aborted;
  WriteJPEGStream(out, bitmap, params, progress);
  return !aborted;
}

// The picture: a file given with --jpeg, else a 6000 x 4000 gradient with
// texture encoded here.
std::string gPicture;

// Made on the first call and kept for the rest of the process, so every benchmark works on the
// same bytes. A later change of gPicture has no effect.
const std::vector<uint8_t>& Picture() {
  static const std::vector<uint8_t> jpeg = [] {
    if (!gPicture.empty()) return ReadFileBytes(gPicture);
    TIEBitmap b;
    InMemory(b);
    b.Allocate(6000, 4000, ie24RGB);
    // A fixed seed makes the same picture in each run, which keeps the timings comparable.
    uint32_t seed = 1;
    for (int y = 0; y < 4000; ++y) {
      uint8_t* p = b.GetScanline(y);
      for (int x = 0; x < 6000 * 3; ++x) {
        seed = seed * 1664525u + 1013904223u;
        // x counts samples, so x / 3 is the pixel's column and x % 3 its channel. With x = 301, y
        // = 20 and noise 5: 120 / 40 + 60 + 5 = 68. Sums above 255 wrap in the cast, so the far
        // corner's third channel, 249 + 120 = 369 before noise, becomes 113 and the gradient gets
        // hard edges.
        p[x] = static_cast<uint8_t>((x / 3 + y) / 40 + (x % 3) * 60 + (seed >> 29));
      }
    }
    TMemoryStream m;
    Save(m, b);
    return m.TakeBytes();
  }();
  return jpeg;
}

void LoadAt(benchmark::State& state, int scale) {
  // Fetched before the loop, so making or reading the picture is not timed.
  const std::vector<uint8_t>& jpeg = Picture();
  TIEBitmap bitmap;
  for (auto _ : state) {
    // A new stream each round starts at the first byte again; the bitmap is reused.
    TIEMemStream in(jpeg.data(), static_cast<int64_t>(jpeg.size()));
    if (!Load(in, bitmap, scale)) state.SkipWithError("decoding failed");
  }
}
void BM_LoadFull(benchmark::State& state) { LoadAt(state, 1); }
// The 4 is the codec's setting for 1/8 size, not a divisor.
void BM_LoadEighth(benchmark::State& state) { LoadAt(state, 4); }
BENCHMARK(BM_LoadFull)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LoadEighth)->Unit(benchmark::kMillisecond)->Iterations(5);

// The picture is decoded once before the loop, so the rounds time encoding alone.
void BM_SaveQuality90(benchmark::State& state) {
  const std::vector<uint8_t>& jpeg = Picture();
  TIEBitmap bitmap;
  TIEMemStream in(jpeg.data(), static_cast<int64_t>(jpeg.size()));
  Load(in, bitmap, 1);
  for (auto _ : state) {
    TNulStream out;
    if (!Save(out, bitmap)) state.SkipWithError("encoding failed");
  }
}
BENCHMARK(BM_SaveQuality90)->Unit(benchmark::kMillisecond)->Iterations(5);

// Through the I/O object: the frames, metadata steps and checks around the codec.
void BM_IOLoadFull(benchmark::State& state) {
  const std::vector<uint8_t>& jpeg = Picture();
  TIEImageIO io;
  InMemory(*io.WorkingBitmap());
  for (auto _ : state) {
    TIEMemStream in(jpeg.data(), static_cast<int64_t>(jpeg.size()));
    io.LoadFromStreamJPEG(in);
    if (io.Aborting) state.SkipWithError("decoding failed");
  }
}
BENCHMARK(BM_IOLoadFull)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_IOSaveQuality90(benchmark::State& state) {
  const std::vector<uint8_t>& jpeg = Picture();
  TIEImageIO io;
  InMemory(*io.WorkingBitmap());
  TIEMemStream in(jpeg.data(), static_cast<int64_t>(jpeg.size()));
  io.LoadFromStreamJPEG(in);
  // Set after loading, so 90 holds whatever the load leaves in Params.
  io.Params.JPEG_QUALITY = 90;
  for (auto _ : state) {
    TNulStream out;
    io.SaveToStreamJPEG(out);
    if (io.Aborting) state.SkipWithError("encoding failed");
  }
}
BENCHMARK(BM_IOSaveQuality90)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

// Runs the first job option found, in the order tested below, and exits with 0 or 1; without one,
// the benchmarks run.
int main(int argc, char** argv) {
  try {
    TIEBitmap bitmap;
    if (const std::string in = Option(argc, argv, "--load"); !in.empty()) {
      const std::string scale = Option(argc, argv, "--scale");
      TFileStream file(in, fmOpenRead);
      return Load(file, bitmap, scale.empty() ? 1 : std::stoi(scale)) ? 0 : 1;
    }
    if (const std::string in = Option(argc, argv, "--io-load"); !in.empty()) {
      TIEImageIO io;
      InMemory(*io.WorkingBitmap());
      io.LoadFromFileJPEG(in);
      if (io.Aborting) return 1;
      std::printf("%d %d\n", io.WorkingBitmap()->GetWidth(), io.WorkingBitmap()->GetHeight());
      return 0;
    }
    if (const std::string in = Option(argc, argv, "--io-save"); !in.empty()) {
      TIEImageIO io;
      InMemory(*io.WorkingBitmap());
      TFileStream file(in, fmOpenRead);
      if (!io.WorkingBitmap()->LoadRawFromStream(file)) return 1;
      io.Params.JPEG_QUALITY = 90;
      io.SaveToFileJPEG(Option(argc, argv, "--out"));
      return io.Aborting ? 1 : 0;
    }
    if (const std::string in = Option(argc, argv, "--to-raw"); !in.empty()) {
      TFileStream file(in, fmOpenRead);
      if (!Load(file, bitmap, 1)) return 1;
      // Created only after decoding has succeeded, so a failed load does not touch the output
      // file.
      TFileStream out(Option(argc, argv, "--out"), fmCreate);
      bitmap.SaveRawToStream(out);
      return 0;
    }
    if (const std::string in = Option(argc, argv, "--save"); !in.empty()) {
      TFileStream file(in, fmOpenRead);
      InMemory(bitmap);
      if (!bitmap.LoadRawFromStream(file)) return 1;
      TFileStream out(Option(argc, argv, "--out"), fmCreate);
      return Save(out, bitmap) ? 0 : 1;
    }
  } catch (const Exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  // Must be set before the benchmarks run, since the first call of Picture() settles which picture
  // is used.
  gPicture = Option(argc, argv, "--jpeg");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
