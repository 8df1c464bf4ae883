// The resize job of bench/compare.sh on Morvane's side, until mvn has a
// command line: reads a binary PPM (P6, 8 bits), resamples it and writes a
// binary PPM, like `vips resize` and `convert -resize` do on the same files.
//   bench_resize_tool IN.ppm OUT.ppm WIDTH HEIGHT FILTER
// FILTER is a filter code (5 Lanczos3, 11 Bicubic ...). The time of the
// resampling alone goes to standard error.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/proc/ieresample.h"

namespace {

bool ReadPPM(const char* name, TIEBitmap& bitmap) {
  FILE* f = std::fopen(name, "rb");
  if (!f) return false;
  int w = 0, h = 0, maxval = 0;
  const bool ok = std::fscanf(f, "P6 %d %d %d", &w, &h, &maxval) == 3 && std::fgetc(f) != EOF && maxval == 255 &&
                  bitmap.Allocate(w, h, ie24RGB);
  for (int y = 0; ok && y < h; ++y) {
    uint8_t* row = bitmap.GetScanline(y);
    if (std::fread(row, 3, static_cast<size_t>(w), f) != static_cast<size_t>(w)) break;
    IESwapRB(row, w);
  }
  std::fclose(f);
  return ok;
}

bool WritePPM(const char* name, TIEBitmap& bitmap) {
  FILE* f = std::fopen(name, "wb");
  if (!f) return false;
  const int w = bitmap.GetWidth(), h = bitmap.GetHeight();
  std::fprintf(f, "P6\n%d %d\n255\n", w, h);
  std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
  for (int y = 0; y < h; ++y) {
    IECopySwapRB(row.data(), bitmap.GetScanline(y), w);
    std::fwrite(row.data(), 3, static_cast<size_t>(w), f);
  }
  return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s IN.ppm OUT.ppm WIDTH HEIGHT FILTER\n", argv[0]);
    return 2;
  }
  TIEBitmap source, target;
  source.SetLocation(ieMemory);
  target.SetLocation(ieMemory);
  if (!ReadPPM(argv[1], source)) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  const int w = std::atoi(argv[3]), h = std::atoi(argv[4]);
  const auto filter = static_cast<TResampleFilter>(std::atoi(argv[5]));
  if (!target.Allocate(w, h, ie24RGB)) return 1;
  const auto start = std::chrono::steady_clock::now();
  IEResampleBitmap(source, target, filter, nullptr, {});
  const auto end = std::chrono::steady_clock::now();
  std::fprintf(stderr, "resample %.3f s\n", std::chrono::duration<double>(end - start).count());
  return WritePPM(argv[2], target) ? 0 : 1;
}
