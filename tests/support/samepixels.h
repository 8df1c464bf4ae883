#pragma once
// Two bitmaps of one size whose pixels read alike as red, green, blue.
#include "ieimage/bitmap/iebitmap.h"

inline bool SamePixels(TIEBitmap& a, TIEBitmap& b) {
  if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight()) return false;
  for (int y = 0; y < a.GetHeight(); ++y)
    for (int x = 0; x < a.GetWidth(); ++x)
      if (!(a.GetPixelAsRGB(x, y) == b.GetPixelAsRGB(x, y))) return false;
  return true;
}
