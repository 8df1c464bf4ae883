#pragma once
// Rank filters: maximum, minimum, opening and closing. Colour images pick a
// whole pixel by its gray level (no new colours); black-and-white images are
// dilated and eroded with the black pixels as the foreground.
#include "platform/object.h"

class TIEBitmap;

// Modes of IEMorphFilter: 0 maximum, 1 minimum, 2 opening, 3 closing.
// Each pixel of the rectangle (x2, y2 exclusive) takes the colour of the
// brightest (darkest) pixel of the (2n + 1)-square window around it, indices
// clamped into the rectangle; the first extreme in scan order wins ties, and
// a window that never beats 0 (255) keeps the pixel's own colour. ie24RGB only.
void IEMorphFilter(TIEBitmap& bitmap, int n, int mode, int x1, int y1, int x2, int y2,
                   const TIEProgressEvent& progress, TObject* sender);
// Types of IEMorphFilterBW: 1 dilation, 2 erosion, 3 closing, 4 opening (the
// two-pass types alternate). The window is (windowSize div 2 x 2 + 1) square;
// with invert the black pixels are the foreground. Pixels beyond the image
// count as background. Whole ie1g bitmaps only.
void IEMorphFilterBW(TIEBitmap& bitmap, int passes, int type, int windowSize, bool invert,
                     const TIEProgressEvent& progress, TObject* sender);
