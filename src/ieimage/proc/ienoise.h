#pragma once
// Clean-up of black-and-white (ie1g) images: isolated pixels and kFill noise
// removal. A set bit is white, a clear bit black.
#include <cstdint>

class TIEBitmap;

// Flips every pixel of the colour bit inside the rectangle (x2, y2 exclusive)
// whose 3 x 3 neighbourhood (itself included) holds at most n pixels of that
// colour. Nothing for n = 0.
void IERemoveIsolatedPixels(TIEBitmap& bitmap, int x1, int y1, int n, int colorBit, int x2, int y2);
// The kFill filter with 3 x 3 windows: alternating passes that clear white
// specks and fill black specks and holes, at most `iterations` passes, until
// two passes in a row change nothing. invert swaps black and white. The
// outermost rows and columns are never changed and count as black.
// connectivity: only a ring of one component may change the core; fullSurround:
// the clearing pass also removes a pixel whose ring is all black.
void IEKFill(TIEBitmap& bitmap, bool connectivity, bool fullSurround, bool invert, int maxWindow, int iterations);
