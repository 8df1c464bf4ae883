#pragma once
// Fixed-point separable Gaussian blur (16.16 weights) of ie8g and ie24RGB
// bitmaps, and the soft and inner shadows built on it.
#include <cstdint>

#include "ieimage/io/ieprogress.h"
#include "platform/object.h"

class TIEBitmap;

// The half-width R (1..100) and the weights of the offsets -100..100.
struct TIEGaussianKernel {
  int R = 1;
  int32_t Weights[201] = {};
};

// weight[i] = Round(exp(-((i - 100) / radius)^2 / 2) x 65536 / sum); R is
// trimmed to the outermost non-zero pair.
void IEGaussianKernel(TIEGaussianKernel& kernel, double radius);
// Convolves n bytes (8) or n three-byte pixels (24) of source into dest,
// repeating the first and last sample beyond the row's ends. The outputs are
// (32768 + weighted sum) shr 16, at most 255. source and dest must differ.
void IEBlurRow8(const TIEGaussianKernel& kernel, const uint8_t* source, uint8_t* dest, int n);
void IEBlurRow24(const TIEGaussianKernel& kernel, const uint8_t* source, uint8_t* dest, int n);

// Blurs a whole ie8g or ie24RGB bitmap in place, rows then columns, on
// worker bands; other formats and radius <= 0 do nothing.
void IEGaussianBlur(TIEBitmap& bitmap, TObject* sender, const TIEProgressEvent& progress, double radius);
// Blurs the rectangle x1..x2, y1..y2 (inclusive, clamped) of an ie8g bitmap
// in place, repeating the rectangle's border samples.
void IEGaussianBlurRect8(TIEBitmap& bitmap, int x1, int y1, double radius, int y2, int x2);

// A drop shadow of the opaque area (the alpha channel, created opaque when
// missing) blurred by radius and shifted by the offsets, in colour (blue
// lowest), intensity 0..100. adaptSize grows the canvas by the shadow's
// margin. Formats other than ie24RGB and ie1g are composed as ie24RGB.
void IESoftShadow(TIEBitmap& bitmap, int offsetX, int offsetY, TObject* sender, const TIEProgressEvent& progress,
                  uint32_t color, bool adaptSize, int intensity, double radius);
// The shadow of one object occupying x1..x2, y1..y2 (inclusive) of a larger
// bitmap with alpha; returns the margin by which the shadow extends past it.
int IESoftShadowRect(TIEBitmap& bitmap, int offsetX, int offsetY, double radius, int intensity, uint32_t color,
                     int x1, int y1, int x2, int y2);
// Darkens the opaque area of an ie24RGB bitmap toward colour near its edges.
void IEInnerShadow(TIEBitmap& bitmap, int offsetX, int offsetY, TObject* sender, const TIEProgressEvent& progress,
                   uint32_t color, double radius);
