#pragma once
// Automatic enhancement of ie24RGB images: local colour equalisation (ACE) on
// a reduced copy, multi-scale retinex with colour restoration (MSR), and a
// luminance adaptation with recursive Gaussian filters.
#include "ieimage/io/ieprogress.h"

class TIEBitmap;

// targetWidth: the longer side of the reduced copy; slope in degrees; limit
// in percent; radius: columns searched either side when mapping back.
void IEAutoEnhanceACE(TIEBitmap& bitmap, int targetWidth, int slope, int limit, int radius,
                      const TIEProgressRecord& progress = {});
// scales N, their distribution (0 power, 1 inverse power, 2 linear), variance
// factor, largest scale; luminanceOnly: the retinex of Y alone.
void IEAutoEnhanceMSR(TIEBitmap& bitmap, int scales, int distribution, float variance, int largestScale,
                      bool luminanceOnly, const TIEProgressRecord& progress = {});
// saturation percent and curve exponent.
void IEAutoEnhanceAdapt(TIEBitmap& bitmap, int saturation, double exponent, const TIEProgressRecord& progress = {});

// The Young / van Vliet recursive Gaussian of one line (mirrored at both
// ends), and the van Vliet / Young / Verbeek filter with Triggs / Sdika
// boundaries; n samples in place, any n >= 1.
void IEYoungGaussianLine(float* line, int n, double sigma);
void IEVanVlietGaussianLine(float* line, int n, double sigma);
