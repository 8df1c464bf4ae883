#pragma once
// A plain bitmap of any format changed to 24 bits per pixel (blue, green,
// red): palettes expanded, 15 and 16 bits widened, a fourth byte dropped.
#include "ieimage/bitmap/vclbitmap.h"

void IEVclSetPixelFormat24(TBitmap& bitmap);
