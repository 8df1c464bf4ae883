#pragma once
// Binary PPM (P6, 8 bits) in and out of a TIEBitmap for the comparison tools
// of bench/jobs. Rows are read, swapped and written on the workers. An
// operation that treats the three samples of a pixel alike (a blur, a resize),
// whose bytes do not depend on their order, may take the file's own rows
// instead: a source only read is mapped (TMappedPPM) as vips maps its .v file,
// nothing copied and no fresh memory, and WritePPM with keepOrder writes the
// result's rows as they stand. (An operation in place gains nothing so: its
// writes would copy every page of the mapping.)
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/proc/ieresample_workers.h"

// The size of an 8-bit binary PPM of fileBytes from its first headBytes,
// and where its pixels start; false unless they all lie in the file.
inline bool PPMHeader(const uint8_t* head, size_t headBytes, int64_t fileBytes, int& w, int& h, int& pixels) {
  // The header alone, ended: sscanf would first measure the whole file as a
  // string (and read past its end when no byte is zero).
  char text[64] = {};
  std::memcpy(text, head, std::min<size_t>(sizeof text - 1, headBytes));
  int maxval = 0, header = 0;
  if (std::sscanf(text, "P6 %d %d %d%n", &w, &h, &maxval, &header) != 3 || maxval != 255 || w < 1 || h < 1) return false;
  pixels = header + 1;
  return pixels + int64_t{3} * w * h <= fileBytes;
}

// Each worker reads its rows a few at a time into a buffer of its own and
// swaps them into place: the file's pages are copied by the system, never
// mapped (a mapping of them costs a fault and a table entry each 4 KiB).
inline bool ReadPPM(const char* name, TIEBitmap& bitmap) {
  const int fd = open(name, O_RDONLY);
  if (fd < 0) return false;
  struct stat st {};
  uint8_t head[64] = {};
  const ssize_t got = fstat(fd, &st) == 0 ? pread(fd, head, sizeof head, 0) : -1;
  int w = 0, h = 0, header = 0;
  bool ok = got > 0 && PPMHeader(head, static_cast<size_t>(got), st.st_size, w, h, header) &&
            bitmap.Allocate(w, h, ie24RGB);
  if (ok) {
    std::atomic<bool> complete{true};
    const int64_t rowBytes = int64_t{3} * w;
    const int chunk = static_cast<int>(std::max<int64_t>((int64_t{256} << 10) / rowBytes, 1));
    IERunBands(h, IEResampleWorkersFor(bitmap), nullptr, 0, [&](int first, int count, TIEBandTicker&) {
      std::vector<uint8_t> buffer(static_cast<size_t>(std::min(chunk, count) * rowBytes));
      for (int y = first; y < first + count && complete; y += chunk) {
        const int n = std::min(chunk, first + count - y);
        if (pread(fd, buffer.data(), static_cast<size_t>(n * rowBytes), header + rowBytes * y) != n * rowBytes) {
          complete = false;
          break;
        }
        for (int i = 0; i < n; ++i) IECopySwapRB(bitmap.GetScanline(y + i), buffer.data() + i * rowBytes, w);
      }
    });
    ok = complete;
  }
  close(fd);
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
    if (!PPMHeader(bytes, FSize, static_cast<int64_t>(FSize), w, h, pixels)) return false;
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

// keepOrder: the rows as they stand (read by TMappedPPM), else swapped. Each
// worker writes its own rows at their place in the file, a few at a time
// from a buffer of its own: the copy into the system's pages goes on every
// core, where a writer in order would copy them on one.
inline bool WritePPM(const char* name, TIEBitmap& bitmap, bool keepOrder = false) {
  const int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  const int w = bitmap.GetWidth(), h = bitmap.GetHeight();
  char head[64];
  const int header = std::snprintf(head, sizeof head, "P6\n%d %d\n255\n", w, h);
  std::atomic<bool> written{write(fd, head, static_cast<size_t>(header)) == header};
  const int64_t rowBytes = int64_t{3} * w;
  const int chunk = static_cast<int>(std::max<int64_t>((int64_t{256} << 10) / rowBytes, 1));
  IERunBands(h, IEResampleWorkersFor(bitmap), nullptr, 0, [&](int first, int count, TIEBandTicker&) {
    std::vector<uint8_t> out(static_cast<size_t>(std::min(chunk, count) * rowBytes));
    for (int y = first; y < first + count && written; y += chunk) {
      const int n = std::min(chunk, first + count - y);
      for (int i = 0; i < n; ++i)
        if (keepOrder) std::memcpy(out.data() + i * rowBytes, bitmap.GetScanline(y + i), static_cast<size_t>(rowBytes));
        else IECopySwapRB(out.data() + i * rowBytes, bitmap.GetScanline(y + i), w);
      if (pwrite(fd, out.data(), static_cast<size_t>(n * rowBytes), header + rowBytes * y) != n * rowBytes) written = false;
    }
  });
  return close(fd) == 0 && written;
}

