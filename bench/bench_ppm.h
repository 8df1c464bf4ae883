#pragma once
// Binary PPM (P6, 8 bits) in and out of a TIEBitmap for the comparison tools
// of bench/jobs. Rows are read, swapped and written on the workers. An
// operation that treats the three samples of a pixel alike (a blur, a resize),
// whose bytes do not depend on their order, may take the file's own rows
// instead: a source only read is mapped (TMappedPPM) as vips maps its .v file,
// nothing copied and no fresh memory, and WritePPM with keepOrder writes the
// result's rows as they stand; an operation in place works in the output
// file's mapped rows (TPPMInPlace). (A mapping of the input would not do for
// it: its writes would copy every page.) The rows go in pieces of about
// 256 KiB, each taken by the next worker free, so that one slowed by other
// programs takes fewer.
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
#include "platform/stream.h"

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
  return fileBytes >= pixels && (fileBytes - pixels) / 3 / w >= h;  // no product that may overflow
}

// The same of the file open as file (st: its status).
inline bool PPMFileHeader(const THandleStream& file, struct stat& st, int& w, int& h, int& pixels) {
  uint8_t head[64] = {};
  const int64_t got = file.Handle() >= 0 && fstat(file.Handle(), &st) == 0 ? file.ReadAt(0, head, sizeof head) : -1;
  return got > 0 && PPMHeader(head, static_cast<size_t>(got), st.st_size, w, h, pixels);
}

// A new PPM file of w x h on fd at its full size, mapped for writing with
// its header written: the map (total bytes, the pixels from header on), or
// nullptr.
inline uint8_t* MapNewPPM(int fd, int w, int h, size_t& total, int& header) {
  char head[64];
  header = std::snprintf(head, sizeof head, "P6\n%d %d\n255\n", w, h);
  total = static_cast<size_t>(header + int64_t{3} * w * h);
  void* map = ftruncate(fd, static_cast<off_t>(total)) == 0
                  ? mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                  : MAP_FAILED;
  if (map == MAP_FAILED) return nullptr;
  std::memcpy(map, head, static_cast<size_t>(header));
  return static_cast<uint8_t*>(map);
}

// The bitmap wraps a file's w x h pixels at pixels, rows of 3 w bytes as the
// file has them; false when it cannot.
inline bool WrapPPMRows(TIEBitmap& bitmap, uint8_t* pixels, int w, int h) {
  bitmap.SetRowAlign(8);
  bitmap.EncapsulateMemory(pixels, w, h, ie24RGB, true, true);
  return !bitmap.IsEmpty();
}

// rows(pointer, bytes, y) for each run of rows from y that lie one after
// another in the bitmap, over rows first..first+count-1; false when one
// returned false.
template <class TRun>
bool PPMRowRuns(TIEBitmap& bitmap, int first, int count, const TRun& rows) {
  const int64_t rowBytes = int64_t{3} * bitmap.GetWidth();
  for (int y = first, end = first + count; y < end;) {
    uint8_t* start = bitmap.GetScanline(y);
    int n = 1;
    while (y + n < end && bitmap.GetScanline(y + n) == start + rowBytes * n) ++n;
    if (!rows(start, static_cast<size_t>(rowBytes * n), y)) return false;
    y += n;
  }
  return true;
}

// The rows of the picture in pieces of about 256 KiB, taken in turn by the
// workers: body(first, count) for each until one returns false.
template <class TBody>
bool PPMPieces(TIEBitmap& bitmap, const TBody& body) {
  const int h = bitmap.GetHeight();
  const int chunk = static_cast<int>(std::max<int64_t>((int64_t{256} << 10) / (int64_t{3} * bitmap.GetWidth()), 1));
  std::atomic<bool> ok{true};
  IERunInTurn((h + chunk - 1) / chunk, IEResampleWorkersFor(bitmap), nullptr, 0, [&](int, TIETurns& turns, TIEBandTicker&) {
    for (int piece; ok && turns.Take(piece);)
      if (!body(piece * chunk, std::min(chunk, h - piece * chunk))) ok = false;
  });
  return ok;
}

// Each piece is read into a buffer and swapped into place. The file's pages
// are copied by the system, never mapped (a mapping of them costs a fault
// and a table entry each 4 KiB).
inline bool ReadPPM(const char* name, TIEBitmap& bitmap) {
  const THandleStream file(open(name, O_RDONLY), true);
  struct stat st {};
  int w = 0, h = 0, header = 0;
  if (!PPMFileHeader(file, st, w, h, header) || !bitmap.Allocate(w, h, ie24RGB)) return false;
  const int64_t rowBytes = int64_t{3} * w;
  return PPMPieces(bitmap, [&](int first, int count) {
    thread_local std::vector<uint8_t> buffer;
    buffer.resize(static_cast<size_t>(count * rowBytes));
    const auto bytes = static_cast<int64_t>(buffer.size());
    if (file.ReadAt(header + rowBytes * first, buffer.data(), bytes) != bytes) return false;
    for (int i = 0; i < count; ++i) IECopySwapRB(bitmap.GetScanline(first + i), buffer.data() + i * rowBytes, w);
    return true;
  });
}

// An operation in place whose bytes do not depend on the samples' order (the
// blur) works in the output file itself: the output is made at its full
// size and mapped, the input's rows are read straight into its pixels, and
// the bitmap wraps them. The result is in the file when the operation ends:
// the only fresh pages are the file's own, as for a tool writing its own
// file beside its work, where a bitmap of its own and a copy out cost the
// picture's pages twice. A full disk ends the program by SIGBUS.
class TPPMInPlace {
 public:
  // False when the input is no 8-bit binary PPM or the output cannot be made
  // (the input itself among them: it would be emptied before it is read).
  bool Open(const char* in, const char* out, TIEBitmap& bitmap) {
    const THandleStream file(open(in, O_RDONLY), true);
    struct stat st {};
    int w = 0, h = 0, pixels = 0;
    if (!PPMFileHeader(file, st, w, h, pixels)) return false;
    struct stat existing {};
    if (stat(out, &existing) == 0 && existing.st_dev == st.st_dev && existing.st_ino == st.st_ino) return false;
    FHandle = open(out, O_RDWR | O_CREAT | O_TRUNC, 0644);
    int header = 0;
    FMap = FHandle >= 0 ? MapNewPPM(FHandle, w, h, FSize, header) : nullptr;
    if (!FMap || !WrapPPMRows(bitmap, FMap + header, w, h)) return false;
    const int64_t rowBytes = int64_t{3} * w;
    return PPMPieces(bitmap, [&](int first, int count) {
      const auto bytes = static_cast<int64_t>(count * rowBytes);
      return file.ReadAt(pixels + rowBytes * first, bitmap.GetScanline(first), bytes) == bytes;
    });
  }
  // Ends the mapping and the file; false when either fails.
  bool Close() {
    bool ok = FMap && munmap(FMap, FSize) == 0;
    FMap = nullptr;
    if (FHandle >= 0) ok = close(FHandle) == 0 && ok;
    FHandle = -1;
    return ok;
  }
  ~TPPMInPlace() { Close(); }

 private:
  uint8_t* FMap = nullptr;
  size_t FSize = 0;
  int FHandle = -1;
};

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
    return PPMHeader(bytes, FSize, static_cast<int64_t>(FSize), w, h, pixels) &&
           WrapPPMRows(bitmap, bytes + pixels, w, h);
  }
  ~TMappedPPM() {
    if (FMap) munmap(FMap, FSize);
  }

 private:
  void* FMap = nullptr;
  size_t FSize = 0;
};

// keepOrder: the rows as they stand (read by TMappedPPM), else swapped. The
// file is mapped and the workers copy their pieces into it, each piece's pages
// given back to the file once copied: the copy goes on every core, no lock is
// taken per piece (writes through write() take the file's lock one at a time,
// and on one thread they are throttled to the disk's pace once enough of the
// system's pages wait for it), and the file's pages are not counted as the
// program's memory beyond a piece a worker. A full disk ends the program by
// SIGBUS.
inline bool WritePPM(const char* name, TIEBitmap& bitmap, bool keepOrder = false) {
  const int fd = open(name, O_RDWR | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  const int w = bitmap.GetWidth(), h = bitmap.GetHeight();
  const int64_t rowBytes = int64_t{3} * w;
  size_t total = 0;
  int header = 0;
  uint8_t* file = MapNewPPM(fd, w, h, total, header);
  bool ok = file != nullptr;
  if (ok) {
    uint8_t* pixels = file + header;
    const int64_t page = sysconf(_SC_PAGESIZE);
    ok = PPMPieces(bitmap, [&](int first, int count) {
      if (keepOrder)
        PPMRowRuns(bitmap, first, count, [&](const uint8_t* from, size_t bytes, int y) {
          std::memcpy(pixels + rowBytes * y, from, bytes);
          return true;
        });
      else
        for (int y = first; y < first + count; ++y) IECopySwapRB(pixels + rowBytes * y, bitmap.GetScanline(y), w);
      // The pages wholly in the piece (one it shares with a neighbour stays
      // mapped till the end).
      const int64_t start = (header + rowBytes * first + page - 1) / page * page;
      const int64_t end = (header + rowBytes * (first + count)) / page * page;
      if (end > start) madvise(file + start, static_cast<size_t>(end - start), MADV_DONTNEED);
      return true;
    });
    ok = munmap(file, total) == 0 && ok;
  }
  return close(fd) == 0 && ok;
}
