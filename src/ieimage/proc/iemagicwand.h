#pragma once
// Magic wand: the pixels similar to a clicked one. A pixel matches when each
// of its red, green and blue (any format) differs from the clicked pixel's
// by at most the tolerance.
#include <vector>

#include "ieimage/bitmap/iemask.h"

class TIEBitmap;

// Sets to value the mask pixels of the region 4-connected to (x, y) through
// matching pixels; with maxFilter also their 3 x 3 neighbours within the
// image. Nothing when (x, y) is outside the bitmap.
void IEMagicWandMask(TIEBitmap& bitmap, int x, int y, int value, TIEMask& mask, int tolerance, bool maxFilter);
// The region's outer outline along pixel edges (each corner twice, cut by a
// diagonal step); with maxFilter the region first grows by one pixel within
// its bounding box. Empty when (x, y) is outside the bitmap.
std::vector<TIEPoint> IEMagicWandPolygon(TIEBitmap& bitmap, int x, int y, int tolerance, bool maxFilter);
// Sets to value the mask pixel of every matching pixel, connected or not.
void IEColorSelectMask(TIEBitmap& bitmap, int x, int y, int value, TIEMask& mask, int tolerance);
