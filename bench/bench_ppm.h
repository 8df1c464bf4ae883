#pragma once
// Binary PPM (P6, 8 bits) in and out of a TIEBitmap for the comparison
// tools of bench/jobs, read the way vips reads its .v files (mapped). Rows
// are swapped on the workers, and written in order in rounds as the
// library's PPM writer does.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/proc/ieresample_workers.h"

// The file is mapped, as vips maps its .v files; rows are swapped into place
// on the workers, which also fault the mapped pages in (mapping them all
// first, on one thread, was slower).
inline bool ReadPPM(const char* name, TIEBitmap& bitmap) {
  const int fd = open(name, O_RDONLY);
  if (fd < 0) return false;
  struct stat st {};
  fstat(fd, &st);
  void* map = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  if (map == MAP_FAILED) return false;
  const auto* bytes = static_cast<const uint8_t*>(map);
  // The header alone, ended: sscanf would first measure the whole file as a
  // string (and read past its end when no byte is zero).
  char text[64] = {};
  std::memcpy(text, bytes, std::min<size_t>(sizeof text - 1, static_cast<size_t>(st.st_size)));
  int w = 0, h = 0, maxval = 0, header = 0;
  const bool ok = std::sscanf(text, "P6 %d %d %d%n", &w, &h, &maxval, &header) == 3 &&
                  maxval == 255 && header + 1 + int64_t{3} * w * h <= st.st_size && bitmap.Allocate(w, h, ie24RGB);
  if (ok)
    IERunBands(h, IEResampleWorkersFor(bitmap), nullptr, 0, [&](int first, int count, TIEBandTicker&) {
      for (int y = first; y < first + count; ++y)
        IECopySwapRB(bitmap.GetScanline(y), bytes + header + 1 + int64_t{3} * w * y, w);
    });
  munmap(map, static_cast<size_t>(st.st_size));
  return ok;
}

inline bool WritePPM(const char* name, TIEBitmap& bitmap) {
  FILE* f = std::fopen(name, "wb");
  if (!f) return false;
  const int w = bitmap.GetWidth(), h = bitmap.GetHeight();
  std::fprintf(f, "P6\n%d %d\n255\n", w, h);
  const int64_t rowBytes = int64_t{3} * w;
  const int workers = IEResampleWorkersFor(bitmap);
  std::vector<std::vector<uint8_t>> buffers(static_cast<size_t>(workers));
  bool written = true;
  IERunOrderedRounds(
      h, static_cast<int>(std::max<int64_t>((int64_t{1} << 20) / rowBytes, 1)), workers, nullptr,
      [&](int slot, int first, int count) {
        std::vector<uint8_t>& out = buffers[static_cast<size_t>(slot)];
        out.resize(static_cast<size_t>(count * rowBytes));
        for (int y = first; y < first + count; ++y) IECopySwapRB(out.data() + (y - first) * rowBytes, bitmap.GetScanline(y), w);
      },
      [&](int slot, int, int count) {
        return written = std::fwrite(buffers[static_cast<size_t>(slot)].data(), static_cast<size_t>(rowBytes), count, f) ==
                         static_cast<size_t>(count);
      },
      [](int, int, int) {});
  if (!written) {
    std::fclose(f);
    return false;
  }
  return std::fclose(f) == 0;
}

