#pragma once
// Plain bitmaps at 24 bits per pixel (blue, green, red), the form in which
// the readers hand pictures over and take them from the image container.
#include "ieimage/bitmap/vclbitmap.h"

class TIEBitmap;

// Changes a plain bitmap of any format to 24 bits: palettes expanded, 15 and
// 16 bits widened, a fourth byte dropped.
void IEVclSetPixelFormat24(TBitmap& bitmap);
// The container's picture as a 24-bit plain bitmap (alpha dropped).
TBitmap IEBitmapToVcl24(TIEBitmap& image);
