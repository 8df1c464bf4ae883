#pragma once
// Binary PPM (P6, 8 bits) in and out of a TIEBitmap for the comparison
// tools of bench/jobs, read the way vips reads its .v files (mapped). Rows
// are swapped on the workers, and written in order in rounds as the
// library's PPM writer does. An operation that treats the three samples of
// a pixel alike (a blur, a resize), whose bytes do not depend on their
// order, may take the file's own rows instead: a source only read is
// mapped (TMappedPPM) as vips maps its .v file, nothing copied and no fresh
// memory, and WritePPM with keepOrder writes the result's rows as they
// stand. (An operation in place gains nothing so: its writes would copy
// every page of the mapping.)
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

// The size of an 8-bit binary PPM of size bytes, and where its pixels start.
inline bool PPMHeader(const uint8_t* bytes, size_t size, int& w, int& h, int& pixels) {
  // The header alone, ended: sscanf would first measure the whole file as a
  // string (and read past its end when no byte is zero).
  char text[64] = {};
  std::memcpy(text, bytes, std::min<size_t>(sizeof text - 1, size));
  int maxval = 0, header = 0;
  if (std::sscanf(text, "P6 %d %d %d%n", &w, &h, &maxval, &header) != 3 || maxval != 255 || w < 1 || h < 1) return false;
  pixels = header + 1;
  return pixels + int64_t{3} * w * h <= static_cast<int64_t>(size);
}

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
  int w = 0, h = 0, header = 0;
  const bool ok = PPMHeader(bytes, static_cast<size_t>(st.st_size), w, h, header) && bitmap.Allocate(w, h, ie24RGB);
  if (ok)
    IERunBands(h, IEResampleWorkersFor(bitmap), nullptr, 0, [&](int first, int count, TIEBandTicker&) {
      for (int y = first; y < first + count; ++y)
        IECopySwapRB(bitmap.GetScanline(y), bytes + header + int64_t{3} * w * y, w);
    });
  munmap(map, static_cast<size_t>(st.st_size));
  return ok;
}

// The pixels of a PPM file mapped as the rows of a bitmap that is only read,
// red first (private: a write would copy its page, each copy a flush of
// every worker's mapping).
class TMappedPPM {
 public:
  // False (the bitmap untouched) when the file is no 8-bit binary PPM.
  bool Map(const char* name, TIEBitmap& bitmap) {
    const int fd = open(name, O_RDONLY);
    if (fd < 0) return false;
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_size < 8) {
      close(fd);
      return false;
    }
    FSize = static_cast<size_t>(st.st_size);
    FMap = mmap(nullptr, FSize, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
    close(fd);
    if (FMap == MAP_FAILED) {
      FMap = nullptr;
      return false;
    }
    auto* bytes = static_cast<uint8_t*>(FMap);
    int w = 0, h = 0, pixels = 0;
    if (!PPMHeader(bytes, FSize, w, h, pixels)) return false;
    bitmap.SetRowAlign(8);  // rows of 3 w bytes, as the file has them
    bitmap.EncapsulateMemory(bytes + pixels, w, h, ie24RGB, true, true);
    return !bitmap.IsEmpty();
  }
  ~TMappedPPM() {
    if (FMap) munmap(FMap, FSize);
  }

 private:
  void* FMap = nullptr;
  size_t FSize = 0;
};

// keepOrder: the rows as they stand (read by TMappedPPM), else swapped.
inline bool WritePPM(const char* name, TIEBitmap& bitmap, bool keepOrder = false) {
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
        for (int y = first; y < first + count; ++y)
          if (keepOrder) std::memcpy(out.data() + (y - first) * rowBytes, bitmap.GetScanline(y), static_cast<size_t>(rowBytes));
          else IECopySwapRB(out.data() + (y - first) * rowBytes, bitmap.GetScanline(y), w);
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

