#pragma once
// Fill, the dot grid and gamma correction.
#include <cstdint>

#include "ieimage/io/ieprogress.h"
#include "platform/object.h"

class TIEBitmap;

// Paints the rectangle (x2, y2 exclusive) with color (blue lowest): ie1g set
// when red is non-zero, ie8g the gray level, ie24RGB the colour, any other
// format through FillRect.
void IEFillColor(TIEBitmap& bitmap, int x1, int y1, uint32_t color, int x2, int y2,
                 const TIEProgressRecord& progress = {});
// Paints every (distance + 1)-th pixel of every (distance + 1)-th row of the
// rectangle, starting at its top-left corner. ie24RGB only.
void IEPaintMark(TIEBitmap& bitmap, int x1, int y1, uint32_t color, int distance, int x2, int y2,
                 const TIEProgressRecord& progress = {});

// Channel set of the gamma correction: bit 0 red, bit 1 green, bit 2 blue.
constexpr int ieGammaRed = 1, ieGammaGreen = 2, ieGammaBlue = 4, ieGammaAll = 7;
// Entry i = Round((i / max)^(1 / gamma) x max), clamped, for max 255 and 65535.
void IEGammaTable8(double gamma, uint8_t table[256]);
void IEGammaTable16(double gamma, uint16_t* table65536);
void IEGammaCorrect24(TIEBitmap& bitmap, int channels, const TIEProgressRecord& progress, double gamma);
void IEGammaCorrect48(TIEBitmap& bitmap, int channels, const TIEProgressRecord& progress, double gamma);
