#pragma once
// Colour adjustments: hue, saturation and luminosity or value offsets,
// channel offsets, contrast, histogram equalisation and blending of a second
// image. The workers change a rectangle (x2, y2 exclusive) of an ie24RGB
// bitmap, leave any other format alone and report progress after each row;
// the processing object and the effect previews call them.
#include <array>
#include <cstdint>

#include "ieimage/core/ieutils.h"
#include "platform/object.h"

class TIEBitmap;
class TIEMask;

// Counts of each level 0..255 of red, green, blue and gray.
struct THistogramItem {
  uint32_t R = 0, G = 0, B = 0, Gray = 0;
};
using THistogram = std::array<THistogramItem, 256>;

// Hue 0..359 degrees, saturation and value 0..99.
void IERGB2HSV(TRGB pixel, int& h, int& s, int& v);
// Hue is taken modulo 360; saturation and value are limited to 0..99.
void IEHSV2RGB(TRGB& pixel, int h, int s, int v);

// Of the ie24RGB pixels of the rectangle that the mask selects (all with no
// mask or an empty one); other formats give an empty table.
void IEHistogram(TIEBitmap& bitmap, THistogram& histogram, int x1, int y1, int x2, int y2, TIEMask* mask);

// hue / 360, sat / 100 and lum / 100 added to hue, saturation and luminosity.
void IEHSLvarWorker(TIEBitmap& bitmap, int hue, int sat, int lum, int x1, int y1, int x2, int y2,
                    const TIEProgressEvent& progress, TObject* sender);
// Offsets on the 0..359 and 0..99 scales.
void IEHSVvarWorker(TIEBitmap& bitmap, int hue, int sat, int val, int x1, int y1, int x2, int y2,
                    const TIEProgressEvent& progress, TObject* sender);
void IEIntensityRGBallWorker(TIEBitmap& bitmap, int r, int g, int b, int x1, int y1, int x2, int y2,
                             const TIEProgressEvent& progress, TObject* sender);
// Each channel moves away from (amount > 0) or toward its mean level.
void IEContrastWorker(TIEBitmap& bitmap, double amount, int meanR, int meanG, int meanB, int x1, int y1, int x2,
                      int y2, const TIEProgressEvent& progress, TObject* sender);
// Equalisation of the gray histogram of the whole bitmap, applied with a
// choice between the pixel's mapped colour and its 3 x 3 neighbourhood mean.
void IEHistAutoEqualizeWorker(TIEBitmap& bitmap, int x1, int y1, int x2, int y2, const TIEProgressEvent& progress,
                              TObject* sender);
// Each channel v becomes v p / 100 + o (100 - p) / 100, o being other
// stretched (nearest neighbour) over the rectangle.
void IEMergeWorker(TIEBitmap& bitmap, TIEBitmap& other, int percent, int x1, int y1, int x2, int y2,
                   const TIEProgressEvent& progress, TObject* sender);
