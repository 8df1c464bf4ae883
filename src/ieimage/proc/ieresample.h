#pragma once
// Resampling: every change of an image's pixel size. The dispatcher
// IEResampleBitmap chooses by filter code and pixel format between the
// nearest-neighbour stretch, the two-pass filtered resampler (weights in
// 1/16384, horizontal and vertical passes split over worker threads), the fast
// linear stretches, the 1-bit projections and the area-weighted bilinear and
// bicubic resamplers. Targets are always allocated by the caller at the
// target size.
//
// Progress: callbacks run on the calling thread only. Worker threads publish
// their progress through an atomic counter that the waiting caller reads.
#include <cstdint>

#include "ieimage/bitmap/iebitmap.h"
#include "platform/object.h"

enum TResampleFilter : uint8_t {
  rfNone = 0,
  rfTriangle = 1,
  rfHermite = 2,
  rfBell = 3,
  rfBSpline = 4,
  rfLanczos3 = 5,
  rfMitchell = 6,
  rfNearest = 7,
  rfLinear = 8,
  rfFastLinear = 9,
  rfBilinear = 10,
  rfBicubic = 11,
  rfProjectBW = 12,
  rfProjectWB = 13,
};
constexpr int IEResampleFilterCount = 14;

// The weight function f(x) of a filter code 1..8 (x in source pixels) and its
// support, the radius beyond which f is 0. Codes 0 and 9..13 have no row.
struct TIEResampleFilterInfo {
  double (*Func)(double x);
  double Support;
};
extern const TIEResampleFilterInfo IEResampleFilterTable[rfLinear + 1];
inline bool IEHasWeightFunction(TResampleFilter f) { return f >= rfTriangle && f <= rfLinear; }

// Worker threads of the resamplers; 0 (the default) means one per processor
// core (IEGetCoreCount). The bytes produced never depend on it.
void IESetResampleWorkers(int count);
int IEGetResampleWorkers();
// At most count workers for the passes the calling thread starts (0: no
// limit), unless a count is injected above: for callers that already run
// several images at once. Small images use fewer workers by themselves.
void IESetThreadResampleWorkerLimit(int count);

// ---- dispatcher and nearest neighbour

// The size a resample of a width x height image makes for the sizes asked:
// -1 the side that keeps the aspect ratio, 0 the current side, other
// negatives by magnitude, at least 1 (64-bit products, at most INT32_MAX).
// Both asked sides negative: the image's own size.
void IEResampledSize(int width, int height, int newWidth, int newHeight, int& outWidth, int& outHeight);
// The pixel format IEResampleBitmap gives a target for a source of format
// with filter (the rules below).
TIEPixelFormat IEResampledFormat(TIEPixelFormat format, TResampleFilter filter);

// Same size: Target takes a copy of Source. Otherwise the pixels by filter and
// format, then an alpha channel of Source resampled into Target's.
void IEResampleBitmap(TIEBitmap& source, TIEBitmap& target, TResampleFilter filter, TObject* sender,
                      const TIEProgressEvent& progress);
// Nearest neighbour over all of Target, every pixel format (ie8p: the palette
// is copied). Returns target.
TIEBitmap& _IEBmpStretchEx(TIEBitmap& source, TIEBitmap& target, TObject* sender, const TIEProgressEvent& progress);
// target becomes an ie24RGB copy of source's pixels (any format, blue,
// green, red as GetPixelAsRGB gives them); the alpha channel is not copied.
void IECopyAs24RGB(TIEBitmap& source, TIEBitmap& target);
// Every pixel of an ie24RGB bitmap whose alpha is 0 takes colour (blue in the
// lowest byte, red in bits 16-23); other formats are left alone.
void IEFillTransparentRGB(TIEBitmap& bitmap, uint32_t colour);

// ---- filtered resampling (codes 1..13, never rfNone)

// Where the samples of a source lie along one axis when it holds a reduced
// sampling of a larger picture (a decode at a reduced scale): the picture
// has FullSize samples (0: the source is the picture), and source sample m
// lies at Origin + m x Spacing of them, the last one at Last when that is
// not negative (a partial block).
struct TIEResampleGrid {
  int FullSize = 0;
  double Origin = 0;
  double Spacing = 1;
  double Last = -1;
};
// What the filter (a code with a weight function; others go to
// IEResampleBitmap) makes of the full picture at target's size, from the
// reduced source: every target sample at the place the full picture's
// resampling puts it, the filter's reach scaled to the source's spacing but
// never below its own. Any format but ie1g (ie8g stays, others give
// ie24RGB); an alpha channel is resampled alike. Also at the same size.
void IEResampleReduced(TIEBitmap& source, TIEBitmap& target, TResampleFilter filter, const TIEResampleGrid& x,
                       const TIEResampleGrid& y, TObject* sender, const TIEProgressEvent& progress);

// Any source format but ie1g. Target becomes ie24RGB except for ie8g sources
// and for ie16g / ieRGB48 with rfBilinear or rfBicubic (same format).
void _ResampleEx(TIEBitmap& source, TIEBitmap& target, TResampleFilter filter, TObject* sender,
                 const TIEProgressEvent& progress);
// ie1g source; Target ie1g for the projections, gray ie24RGB otherwise.
void _Resample1BitEx(TIEBitmap& source, TIEBitmap& target, TResampleFilter filter);
// One byte per pixel (ie8g images and alpha channels).
void IEResampleGray8(TIEBitmap& source, TIEBitmap& target, TResampleFilter filter);

// ---- fast paths

// Linear in both directions where enlarging, box means where reducing;
// fractions in 1/131072.
void IEFastLinear24(TIEBitmap& source, TIEBitmap& target, TObject* sender, const TIEProgressEvent& progress);
void IEFastLinear8(TIEBitmap& source, TIEBitmap& target, TObject* sender, const TIEProgressEvent& progress);
// ie1g to gray ie24RGB.
void IEFastLinear1(TIEBitmap& source, TIEBitmap& target, TObject* sender, const TIEProgressEvent& progress);
// Area mean of 1-bit blocks of the inclusive source rectangle into a gray ie24RGB target.
void IEFastStretch(TIEBitmap& source, int x1, int y1, int x2, int y2, TIEBitmap& target);
// To ie1g: black wins (a block with any black pixel is black) or white wins.
void IEProjection1(TIEBitmap& source, TIEBitmap& target, bool whiteWins, TObject* sender,
                   const TIEProgressEvent& progress);
void IEProjection24(TIEBitmap& source, TIEBitmap& target, bool whiteWins, TObject* sender,
                    const TIEProgressEvent& progress);
// Area-weighted resampling with bilinear or bicubic interpolation inside each
// piece: ie24RGB / ie8g (8) and ieRGB48 / ie16g (16), same format out.
void IEAreaResample8(TIEBitmap& source, TIEBitmap& target, bool bicubic, TObject* sender,
                     const TIEProgressEvent& progress);
void IEAreaResample16(TIEBitmap& source, TIEBitmap& target, bool bicubic, TObject* sender,
                      const TIEProgressEvent& progress);
// Cubic convolution (a = -1) of four samples at t in 0..1 between p1 and p2,
// limited to low..high.
double IECubicInterpolate(double p0, double p1, double p2, double p3, double t, double low, double high);
