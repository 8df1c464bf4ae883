#pragma once
// Geometric and lighting effects of ie24RGB images: lens, wave and bump map,
// and the threshold and levels workers of the effect previews.
#include <cstdint>

#include "ieimage/io/ieprogress.h"
#include "platform/object.h"

class TIEBitmap;

// The displaced offsets (ox, oy) of the point (dx, dy) seen through an
// elliptic lens of half axes a, b and refraction n (negative: concave).
void IELensRefract(double n, double a, double b, double dx, double dy, double& ox, double& oy);
// Bends the ellipse inscribed in the box centred on (x, y) (clipped to the
// image). Refractions strictly between -1 and 1 do nothing.
void IELensEffect(TIEBitmap& bitmap, int x, int y, int width, int height, double refraction,
                  const TIEProgressRecord& progress = {});
// Concentric sine ripples from the centre; reflective scales the offset from
// the centre, otherwise the displacement is added to both offsets.
void IEWaveEffect(TIEBitmap& bitmap, int amplitude, int waveLength, const TIEProgressRecord& progress,
                  bool reflective, int phase);

// Per channel: at most low's channel becomes lowFill's, then above high's
// becomes highFill's (colours blue lowest). Low black and high white: nothing.
void IEThresholdColorsWorker(TIEBitmap& bitmap, int x1, int y1, uint32_t low, uint32_t high, uint32_t lowFill,
                             uint32_t highFill, int x2, int y2, const TIEProgressEvent& progress, TObject* sender);
// Levels between a black and a white point per channel.
void IELevelsWorker(TIEBitmap& bitmap, int x1, int y1, uint32_t blackPoint, uint32_t whitePoint, int x2, int y2,
                    const TIEProgressEvent& progress, TObject* sender);
// Lights the image's gray relief from (lightX, lightY); mix 100 keeps the image.
void IEBumpMapWorker(TIEBitmap& bitmap, int lightX, int lightY, int radiusX, int radiusY, int mix, uint32_t color,
                     int x1, int y1, int x2, int y2, const TIEProgressRecord& progress = {});
