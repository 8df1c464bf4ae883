#pragma once
// Bounds for cropping: the rectangle of what differs from a background
// colour, and the rectangle of the non-transparent pixels.
#include <cstdint>

#include "ieimage/core/ieutils.h"

class TIEBitmap;

// A rectangle with inclusive corners.
struct TIECropRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  friend bool operator==(const TIECropRect&, const TIECropRect&) = default;
};

// The smallest rectangle holding every pixel (any format, read as red, green,
// blue) whose channels are not all within tolerance of background; a negative
// tolerance makes every pixel count. False, with the whole image, when there
// is none.
bool IEContentBounds(TIEBitmap& bitmap, int tolerance, TRGB background, TIECropRect& bounds);
// The smallest rectangle of the non-zero values of an ie8g alpha channel.
// False, with the whole channel, when every value is 0.
bool IEAlphaBounds(TIEBitmap& alpha, TIECropRect& bounds);
