#pragma once
// Helpers of the processing-operation tests: patterned images, pixel bytes of
// any format, and a processor with undo over an image of its own.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/proc/ieimageproc.h"

// Random bytes over every row, so that any misplaced pixel or bit shows:
// splitmix64, eight bytes a step, quick in the unoptimised sanitizer build.
inline void FillPattern(TIEBitmap& b, uint32_t seed) {
  uint64_t state = seed;
  const int64_t rowLen = b.GetRowLen();
  for (int y = 0, height = b.GetHeight(); y < height; ++y) {
    uint8_t* row = b.GetScanline(y);
    for (int64_t i = 0; i < rowLen; i += 8) {
      uint64_t z = state += 0x9E3779B97F4A7C15u;
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
      z ^= z >> 31;
      std::memcpy(row + i, &z, size_t(std::min<int64_t>(8, rowLen - i)));
    }
  }
}

// The pixel's bytes, or 0 / 1 for a bit.
inline std::vector<uint8_t> PixelBytes(TIEBitmap& b, int x, int y) {
  if (b.GetPixelFormat() == ie1g) return {static_cast<uint8_t>(b.GetPixel_ie1g(x, y))};
  const int n = b.GetBitCount() / 8;
  const uint8_t* p = b.GetScanline(y) + int64_t{x} * n;
  return std::vector<uint8_t>(p, p + n);
}

// A processor with an owner (so with automatic undo) over Bitmap, counting
// its finish reports.
struct TProcOn {
  TIEBitmap Bitmap;
  TObject Owner;
  TIEImageProc Proc{&Owner};
  int Finished = 0;
  TProcOn() {
    Proc.SetAttachedBitmap(&Bitmap);
    Proc.SetAutoUndo(true);
    Proc.OnFinishWork = [this](TObject*) { ++Finished; };
  }
  TProcOn(int w, int h, TIEPixelFormat format) : TProcOn() {
    Bitmap.Allocate(w, h, format);
    Bitmap.Fill(0);
  }
};

// source's content in a bitmap kept in a temporary file, where only the row
// last asked for is valid.
inline void CopyToFileStorage(TIEBitmap& source, TIEBitmap& target) {
  target.SetMinFileSize(0);
  target.SetLocation(ieFile);
  target.Assign(&source);
}
