#include "ieimage/proc/ieflip.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/core/iehelpers.h"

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
  const int bpp = bitCount / 8;
  std::vector<uint8_t> copy(source, source + int64_t{width} * bpp);
  for (int64_t x = 0; x < width; ++x)
    std::memcpy(dest + x * bpp, copy.data() + (int64_t{width} - 1 - x) * bpp, static_cast<size_t>(bpp));
}

namespace {
void Flip(TIEBitmap& bitmap, int direction) {
  const int w = bitmap.GetWidth(), h = bitmap.GetHeight();
  if (bitmap.IsEmpty()) return;
  const size_t len = static_cast<size_t>(bitmap.GetRowLen());
  // Only one row at a time is valid with file storage: rows go through copies.
  std::vector<uint8_t> a(len), b(len);
  if (direction == 1) {
    for (int i = 0, j = h - 1; i < j; ++i, --j) {
      std::memcpy(a.data(), bitmap.GetScanline(i), len);
      std::memcpy(b.data(), bitmap.GetScanline(j), len);
      std::memcpy(bitmap.GetScanline(i), b.data(), len);
      std::memcpy(bitmap.GetScanline(j), a.data(), len);
    }
  } else if (direction == 0) {
    for (int y = 0; y < h; ++y) {
      uint8_t* row = bitmap.GetScanline(y);
      IEMirrorRow(row, row, w, bitmap.GetBitCount());
    }
  }
}
}  // namespace

void IEFlipBitmap(TIEBitmap& bitmap, int direction) {
  Flip(bitmap, direction);
  if (bitmap.HasAlphaChannel()) Flip(*bitmap.GetAlphaChannel(), direction);
}
