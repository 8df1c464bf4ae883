// The effect jobs of bench/compare.sh on Morvane's side: reads a binary PPM,
// applies one operation to the whole picture and writes a binary PPM.
//   bench_effect_tool IN.ppm OUT.ppm blur RADIUS     Gaussian blur
//   bench_effect_tool IN.ppm OUT.ppm maximum N       rank filter, (2N+1)-square window
// The time of the operation alone goes to standard error.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench_ppm.h"
#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/proc/ieblur.h"
#include "ieimage/proc/iemorph.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s IN.ppm OUT.ppm blur|maximum ARG\n", argv[0]);
    return 2;
  }
  TIEBitmap bitmap;
  bitmap.SetLocation(ieMemory);
  if (!ReadPPM(argv[1], bitmap)) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  const auto start = std::chrono::steady_clock::now();
  if (std::strcmp(argv[3], "blur") == 0) {
    IEGaussianBlur(bitmap, nullptr, {}, std::atof(argv[4]));
  } else if (std::strcmp(argv[3], "maximum") == 0) {
    IEMorphFilter(bitmap, std::atoi(argv[4]), 0, 0, 0, bitmap.GetWidth(), bitmap.GetHeight(), {}, nullptr);
  } else {
    std::fprintf(stderr, "unknown operation %s\n", argv[3]);
    return 2;
  }
  const auto end = std::chrono::steady_clock::now();
  std::fprintf(stderr, "%s %.3f s\n", argv[3], std::chrono::duration<double>(end - start).count());
  return WritePPM(argv[2], bitmap) ? 0 : 1;
}
