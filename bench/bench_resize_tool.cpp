// The resize job of bench/compare.sh on Morvane's side, until mvn has a
// command line: reads a binary PPM (P6, 8 bits), resamples it and writes a
// binary PPM, like `vips resize` and `convert -resize` do on the same files.
//   bench_resize_tool IN.ppm OUT.ppm WIDTH HEIGHT FILTER
// FILTER is a filter code (5 Lanczos3, 11 Bicubic ...). The time of the
// resampling alone goes to standard error.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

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

// The file is mapped, as vips maps its .v files; rows are swapped into place.
bool ReadPPM(const char* name, TIEBitmap& bitmap) {
  const int fd = open(name, O_RDONLY);
  if (fd < 0) return false;
  struct stat st {};
  fstat(fd, &st);
  void* map = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  close(fd);
  if (map == MAP_FAILED) return false;
  const auto* bytes = static_cast<const uint8_t*>(map);
  int w = 0, h = 0, maxval = 0, header = 0;
  const bool ok = std::sscanf(reinterpret_cast<const char*>(bytes), "P6 %d %d %d%n", &w, &h, &maxval, &header) == 3 &&
                  maxval == 255 && header + 1 + int64_t{3} * w * h <= st.st_size && bitmap.Allocate(w, h, ie24RGB);
  for (int y = 0; ok && y < h; ++y) IECopySwapRB(bitmap.GetScanline(y), bytes + header + 1 + int64_t{3} * w * y, w);
  munmap(map, static_cast<size_t>(st.st_size));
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
