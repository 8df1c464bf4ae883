#pragma once
// Automatic sharpening by an edge map, and histogram contrast on the HSV
// value (and saturation) of ie24RGB images.
#include "ieimage/io/ieprogress.h"

class TIEBitmap;

// Hue 0..359, saturation and value 0..255, in integer steps.
void IERGBToHSV(int r, int g, int b, int& h, int& s, int& v);
void IEHSVToRGB(int h, int s, int v, int& r, int& g, int& b);

// Sharpens by the difference from the 5 x 5 local mean (centre row and column
// left out), weighted by intensity where the blurred edge map is dark.
void IEAutoSharp(TIEBitmap& bitmap, int intensity, double ratio, const TIEProgressRecord& progress = {});
// Equalises V with the histogram softened by exponent x.
void IEHistogramContrast(TIEBitmap& bitmap, float x, const TIEProgressRecord& progress = {});
// Equalises S and V, each with its own exponent; achromatic pixels stay gray.
void IEHistogramLumSat(TIEBitmap& bitmap, float s, float v, const TIEProgressRecord& progress = {});
