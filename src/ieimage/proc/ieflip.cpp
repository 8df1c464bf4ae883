#include "ieimage/proc/ieflip.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/proc/ieresample_workers.h"

void IEMirrorRow(const uint8_t* source, uint8_t* dest, int width, int bitCount) {
  if (width < 1) return;
  if (bitCount == 1) {
    // Bytes from the end, bits reversed; then shifted towards bit 7 of the
    // first byte by the unused bits of the last one.
    const int64_t n = (int64_t{width} + 7) / 8;
    std::vector<uint8_t> reversed(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) {
      uint8_t b = source[n - 1 - i];
      IEReverseByteBits(b);
      reversed[static_cast<size_t>(i)] = b;
    }
    IECopyBits(dest, reversed.data(), 0, (8 - width % 8) % 8, width, n);
    return;
  }
  const size_t bpp = static_cast<size_t>(bitCount / 8);
  uint8_t* a = dest;
  uint8_t* b = dest + (int64_t{width} - 1) * static_cast<int64_t>(bpp);
  if (source == dest) {  // pixels swapped from both ends
    uint8_t pixel[16];
    for (; a < b; a += bpp, b -= bpp) {
      std::memcpy(pixel, a, bpp);
      std::memcpy(a, b, bpp);
      std::memcpy(b, pixel, bpp);
    }
    return;
  }
  for (int64_t x = 0; x < width; ++x) std::memcpy(dest + (int64_t{width} - 1 - x) * bpp, source + x * bpp, bpp);
}

namespace {
// Rows swapped in pairs, or mirrored, in bands on the workers (one worker
// with file storage, where a single row is valid at a time).
void Flip(TIEBitmap& bitmap, int direction) {
  const int w = bitmap.GetWidth(), h = bitmap.GetHeight();
  if (bitmap.IsEmpty() || (direction != 0 && direction != 1)) return;
  const size_t len = static_cast<size_t>(bitmap.GetRowLen());
  const int rows = direction == 1 ? h / 2 : h;
  IERunBands(rows, std::min(IEResampleWorkersFor(bitmap), std::max(rows, 1)), nullptr, 0,
             [&](int first, int count, TIEBandTicker&) {
               std::vector<uint8_t> a(direction == 1 ? len : 0), b(a.size());
               for (int i = first; i < first + count; ++i) {
                 if (direction == 0) {
                   uint8_t* row = bitmap.GetScanline(i);
                   IEMirrorRow(row, row, w, bitmap.GetBitCount());
                   continue;
                 }
                 // Through copies: with file storage only one row is valid at a time.
                 const int j = h - 1 - i;
                 std::memcpy(a.data(), bitmap.GetScanline(i), len);
                 std::memcpy(b.data(), bitmap.GetScanline(j), len);
                 std::memcpy(bitmap.GetScanline(i), b.data(), len);
                 std::memcpy(bitmap.GetScanline(j), a.data(), len);
               }
             });
}
}  // namespace

void IEFlipBitmap(TIEBitmap& bitmap, int direction) {
  Flip(bitmap, direction);
  if (bitmap.HasAlphaChannel()) Flip(*bitmap.GetAlphaChannel(), direction);
}
