// The resize job of bench/compare.sh on Morvane's side, until mvn has a
// command line: reads a binary PPM (P6, 8 bits), resamples it and writes a
// binary PPM, like `vips resize` and `convert -resize` do on the same files.
// The input is mapped as vips maps its .v file: the resize only reads it and
// treats the three samples of a pixel alike, so the rows stay in the file's
// order (the bytes written are those of a swapped read and write).
//   bench_resize_tool IN.ppm OUT.ppm WIDTH HEIGHT FILTER
// FILTER is a filter code (5 Lanczos3, 11 Bicubic ...). The time of the
// resampling alone goes to standard error.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "bench_ppm.h"
#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/proc/ieresample.h"

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s IN.ppm OUT.ppm WIDTH HEIGHT FILTER\n", argv[0]);
    return 2;
  }
  TMappedPPM file;
  TIEBitmap source, target;
  source.SetLocation(ieMemory);
  target.SetLocation(ieMemory);
  if (!file.Map(argv[1], source)) {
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
  return WritePPM(argv[2], target, true) ? 0 : 1;
}
