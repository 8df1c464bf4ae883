#pragma once
// Rounded transparent corners and sharpening against a local mean.
#include "ieimage/io/ieprogress.h"

class TIEBitmap;

// Alpha 0 outside four rounded corners of radii rx, ry (cubic Bezier
// quarter curves); nothing when a size or a radius is 0.
void IERoundCorners(TIEBitmap& bitmap, int rx, int ry);
// Each channel v of the rectangle (x2, y2 exclusive) of an ie24RGB bitmap
// becomes v + (v - mean) amount / 10, limited to 0..255, the mean taken over
// the (size div 2)-radius window without the pixel's own row and column.
// Pixels outside the rectangle keep their values.
void IESharpenLocalMean(TIEBitmap& bitmap, int x1, int y1, int x2, int y2, int size, int amount,
                        const TIEProgressRecord& progress = TIEProgressRecord{});
