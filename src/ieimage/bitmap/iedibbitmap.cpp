/*
 * Allocates, copies and frees two pixel buffers with rows padded to 32 bits. TIEDibbitmap holds
 * zeroed rows in a vector, and its sizes fall to 0 when memory runs out. TIEWorkBitmap takes
 * memory from IEAutoAlloc and keeps the requested sizes even when that fails, so callers must test
 * the data pointer.
 */
#include "ieimage/bitmap/iedibbitmap.h"

#include <cstring>
#include <limits>
#include <new>

bool TIEDibbitmap::Allocate(int width, int height, TIEPixelFormat format) {
  if (format == ie1g) return AllocateBits(width, height, 1);
  if (format == ie24RGB) return AllocateBits(width, height, 24);
  return false;
}

bool TIEDibbitmap::AllocateBits(int width, int height, int bitCount) {
  if (width < 1 || height < 1 || (bitCount != 1 && bitCount != 24)) return false;
  const int64_t rowLen = IEBitmapRowLen(width, bitCount, 32);
  // Tested by division, because rowLen * height could itself overflow; the old rows are still
  // intact at this point.
  if (rowLen > std::numeric_limits<int64_t>::max() / height) return false;
  FreeBits();
  try {
    FBits.assign(static_cast<size_t>(rowLen * height), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // The sizes are set after the storage exists, so a failed allocation leaves the zeros from
  // FreeBits.
  FWidth = width;
  FHeight = height;
  FBitCount = bitCount;
  FRowLen = rowLen;
  return true;
}

void TIEDibbitmap::FreeBits() {
  FBits.clear();
  FBits.shrink_to_fit();
  FWidth = FHeight = FBitCount = 0;
  FRowLen = 0;
}

void TIEDibbitmap::Assign(TIEBaseBitmap* source) {
  auto* src = dynamic_cast<TIEDibbitmap*>(source);
  if (!src || src == this) return;
  if (src->FBitCount == 0) {
    FreeBits();
    return;
  }
  // AllocateBits sets the sizes, then the copy replaces its zeroed rows.
  if (AllocateBits(src->FWidth, src->FHeight, src->FBitCount)) FBits = src->FBits;
}

TIEWorkBitmap::TIEWorkBitmap(int width, int bitsPerPixel, int height) {
  if (width > 0 && height > 0) Allocate(width, height, bitsPerPixel);
}

void TIEWorkBitmap::Allocate(int width, int height, int bitsPerPixel) {
  if (width == FWidth && height == FHeight && bitsPerPixel == FBitsPerPixel) return;
  FreeData();
  FWidth = width;
  FHeight = height;
  FBitsPerPixel = bitsPerPixel;
  FRowLen = IEBitmapRowLen(width, bitsPerPixel, 32);
  if (FRowLen > 0 && height > 0 && FRowLen <= std::numeric_limits<int64_t>::max() / height)
    FData = static_cast<uint8_t*>(IEAutoAlloc(static_cast<size_t>(FRowLen * height)));
}

void TIEWorkBitmap::FreeData() {
  void* data = FData;
  if (data) IEAutoFree(data);
  FData = nullptr;
  FWidth = FHeight = FBitsPerPixel = 0;
  FRowLen = 0;
}
