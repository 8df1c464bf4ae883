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
// Hands a plain bitmap over to target as 24 bits per pixel: 24- and 32-bit
// pixels move without a copy (32-bit rows narrowed in place), others are
// expanded after the plain bitmap's memory went. The plain bitmap is left
// empty. False (target empty) when memory is short.
bool IEMoveVclBitmapTo24(TBitmap& source, TIEBitmap& target);
