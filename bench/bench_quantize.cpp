// Reduction of a 24-megapixel photo-like image to 256 colours: median cut and
// NeuQuant, and the conversion to ie8p. Run with --make-ppm=FILE to write the
// test image, or --ppm-in=IN --ppm-out=OUT [--method=neuquant|mediancut]
// [--colors=N] to reduce one PPM file (the comparison script's job).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/proc/iecolordepth.h"
#include "ieimage/proc/iequantizer.h"

namespace {

constexpr int kWidth = 6000, kHeight = 4000;

// Smooth gradients, a few soft shapes and a little noise: many colours, most
// of them in a few regions of the colour cube, as in a photograph.
std::unique_ptr<TIEBitmap> PhotoLike(int width, int height) {
  // The seed is a constant, so the same width and height give the same picture on each run.
  auto b = std::make_unique<TIEBitmap>();
  // Set before Allocate, so that the 72,000,000 bytes of a 6000 x 4000 picture stay in memory
  // whatever their size.
  b->SetMinFileSize(int64_t{1} << 40);
  b->SetLocation(ieMemory);
  b->Allocate(width, height, ie24RGB);
  uint32_t seed = 12345;
  for (int y = 0; y < height; ++y) {
    uint8_t* p = b->GetScanline(y);
    const double fy = static_cast<double>(y) / height;
    for (int x = 0; x < width; ++x, p += 3) {
      const double fx = static_cast<double>(x) / width;
      // Unsigned arithmetic wraps at 32 bits. The top three bits give 0 to 7, so the noise runs
      // from -4 to 3.
      seed = seed * 1664525u + 1013904223u;
      const int noise = static_cast<int>(seed >> 29) - 4;
      // The blob peaks at 1 where x is 3600 and y 2200 in a 6000 x 4000 picture; at a distance of
      // 0.2 it has fallen to exp(-0.72), about 0.49.
      const double sky = 1.0 - fy, blob = std::exp(-((fx - 0.6) * (fx - 0.6) + (fy - 0.55) * (fy - 0.55)) * 18);
      const double wave = 0.5 + 0.5 * std::sin(fx * 23 + std::cos(fy * 7) * 3);
      // Clamped before the cast, since converting a double beyond the byte's range is undefined.
      // With v 0.25 and noise -4, 59.75 is cut to 59.
      auto c = [noise](double v) { return static_cast<uint8_t>(std::fmin(std::fmax(v * 255 + noise, 0), 255)); };
      p[2] = c(0.25 * sky + 0.7 * blob + 0.1 * wave);  // red
      p[1] = c(0.45 * sky + 0.35 * blob + 0.25 * wave * fy);
      p[0] = c(0.85 * sky + 0.1 * blob + 0.15 * (1 - wave));  // blue
    }
  }
  return b;
}

TIEBitmap& Source() {
  static std::unique_ptr<TIEBitmap> image = PhotoLike(kWidth, kHeight);
  return *image;
}

// Times work on a fresh copy of the source image in every iteration.
template <class F>
void OnCopy(benchmark::State& state, F work) {
  // Fetched before the loop, so that building the picture on the first call is not timed.
  TIEBitmap& source = Source();
  TIEBitmap copy;
  copy.SetMinFileSize(int64_t{1} << 40);
  copy.SetLocation(ieMemory);
  for (auto _ : state) {
    // The work changes the copy in place, so each iteration needs a new one; the pause keeps the
    // copying out of the result.
    state.PauseTiming();
    copy.Assign(&source);
    state.ResumeTiming();
    work(copy);
    benchmark::DoNotOptimize(copy.GetScanline(0));
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kHeight);
}

void Quantize(benchmark::State& state, int method) {
  OnCopy(state, [method](TIEBitmap& b) {
    // A global setting: it is set to -1 afterwards so that the choice does not carry over to
    // BM_ConvertTo8p, which sets none.
    IEQuantizerMethod = method;
    IEQuantizeBitmap(b, 256);
    IEQuantizerMethod = -1;
  });
}

void BM_Quantize256_MedianCut(benchmark::State& state) { Quantize(state, 1); }
void BM_Quantize256_NeuQuant(benchmark::State& state) { Quantize(state, 0); }
BENCHMARK(BM_Quantize256_MedianCut)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Quantize256_NeuQuant)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ConvertTo8p(benchmark::State& state) {
  OnCopy(state, [](TIEBitmap& b) { b.SetPixelFormat(ie8p); });
}
BENCHMARK(BM_ConvertTo8p)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- the one-file mode of the comparison script

bool ReadPPM(const std::string& name, TIEBitmap& b) {
  FILE* f = std::fopen(name.c_str(), "rb");
  if (!f) return false;
  int w = 0, h = 0, maxval = 0;
  // fgetc takes the single whitespace byte after 255. A space in the scanf format would also
  // swallow first pixels whose values look like whitespace.
  bool ok = std::fscanf(f, "P6 %d %d %d", &w, &h, &maxval) == 3 && maxval == 255 && std::fgetc(f) != EOF && w > 0 &&
            h > 0;
  b.SetMinFileSize(int64_t{1} << 40);
  b.SetLocation(ieMemory);
  ok = ok && b.Allocate(w, h, ie24RGB);
  for (int y = 0; ok && y < h; ++y) {
    uint8_t* p = b.GetScanline(y);
    // Counted in whole pixels, so a file that ends early gives fewer than w and stops the loop.
    ok = std::fread(p, 3, static_cast<size_t>(w), f) == static_cast<size_t>(w);
    for (int x = 0; x < w; ++x) std::swap(p[3 * x], p[3 * x + 2]);
  }
  std::fclose(f);
  return ok;
}

// Expects three bytes a pixel, blue first. The samples are swapped in a row buffer, which leaves
// the bitmap unchanged.
bool WritePPM(const std::string& name, TIEBitmap& b) {
  FILE* f = std::fopen(name.c_str(), "wb");
  if (!f) return false;
  std::fprintf(f, "P6\n%d %d\n255\n", b.GetWidth(), b.GetHeight());
  std::vector<uint8_t> row(static_cast<size_t>(b.GetWidth()) * 3);
  for (int y = 0; y < b.GetHeight(); ++y) {
    const uint8_t* p = b.GetScanline(y);
    for (size_t i = 0; i < row.size(); i += 3) {
      row[i] = p[i + 2];
      row[i + 1] = p[i + 1];
      row[i + 2] = p[i];
    }
    std::fwrite(row.data(), 1, row.size(), f);
  }
  return std::fclose(f) == 0;
}

std::string Option(int argc, char** argv, const char* name) {
  const size_t n = std::strlen(name);
  // A match over n characters makes argv[i][n] readable, at worst the terminator. For
  // --ppm-in=a.ppm n is 8 and the value starts at 9; the first match wins.
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], name, n) == 0 && argv[i][n] == '=') return argv[i] + n + 1;
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  // The file modes come before the benchmark library's set-up, which would reject their options as
  // unrecognized.
  if (const std::string out = Option(argc, argv, "--make-ppm"); !out.empty())
    return WritePPM(out, *PhotoLike(kWidth, kHeight)) ? 0 : 1;
  const std::string in = Option(argc, argv, "--ppm-in");
  if (!in.empty()) {
    TIEBitmap b;
    if (!ReadPPM(in, b)) return 1;
    const std::string method = Option(argc, argv, "--method"), colors = Option(argc, argv, "--colors");
    // A missing method, or one other than mediancut, selects NeuQuant.
    IEQuantizerMethod = method == "mediancut" ? 1 : 0;
    IEQuantizeBitmap(b, colors.empty() ? 256 : std::stoi(colors));
    const std::string out = Option(argc, argv, "--ppm-out");
    // Without --ppm-out the reduction still runs and the exit code is 0.
    return out.empty() || WritePPM(out, b) ? 0 : 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
