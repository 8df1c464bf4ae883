#pragma once
// Colour-depth changes as free routines: reduction to n colours, black and
// white by ordered dither or threshold, 1-bit to 24-bit expansion, the
// two-colour test, and the workers of the negative, the gray conversion and
// the colour count.
//
// Workers take a rectangle x1, y1 (inclusive) to x2, y2 (exclusive), clipped
// to the bitmap, and report after every row, when onProgress is set,
// trunc((row - y1 + 1) 100 / (rows - 0.5)).
#include <cstdint>
#include <memory>

#include "ieimage/core/ieutils.h"
#include "ieimage/io/ieprogress.h"
#include "platform/object.h"

class TIEBitmap;
class TBitmap;

// Reduces an ie24RGB bitmap in place to at most n colours (other formats: no
// change). palette, when given, receives the n entries used.
void IEQuantizeBitmap(TIEBitmap& bitmap, int n, TRGB* palette = nullptr,
                      const TIEProgressEvent& onProgress = nullptr, TObject* sender = nullptr);
// ie24RGB to ie1g by the 8 x 8 ordered dither on gray div 4; pixels whose
// three channels are all 251 or more are always white. The alpha channel stays.
void IEConvertToBWOrdered(TIEBitmap& bitmap, const TIEProgressRecord& progress = TIEProgressRecord{});
// ie24RGB to ie1g through IEThresholdTo1Bit (-1 automatic, -2 maximum entropy).
void IEConvertToBWThreshold(TIEBitmap& bitmap, int threshold, const TIEProgressRecord& progress = TIEProgressRecord{});
// dest becomes ie24RGB of the ie1g source's size: set bits white, clear black.
void IEExpand1To24Bitmap(TIEBitmap& source, TIEBitmap& dest, const TIEProgressRecord& progress = TIEProgressRecord{});
// The same between plain bitmaps: dest becomes pf24bit of the pf1bit source's size.
void IEConvertVclBitmap1To24(const TBitmap& source, TBitmap& dest, const TIEProgressRecord& progress = TIEProgressRecord{});
// An image (any format) of exactly two colours as a new ie1g bitmap, bit 0
// the darker colour; colour0 and colour1 receive the colours of bits 0 and 1.
// An image of one colour gives bits of 1 when its gray level is 128 or more,
// else 0, and that colour in both, or black and white when the colour is one
// of these. nullptr for three colours and more.
std::unique_ptr<TIEBitmap> IEConvertTwoColorsTo1Bit(TIEBitmap& bitmap, TRGB& colour0, TRGB& colour1);

// Inverts the rectangle: bits toggled (ie1g), every palette entry (ie8p, the
// rectangle is not used and no progress is reported), 255 - v, 65535 - v,
// 1 - v, or through RGB for ieCMYK and ieCIELab; the fourth byte of ie32RGB stays.
void IENegative(TIEBitmap& bitmap, int x1, int y1, int x2, int y2,
                const TIEProgressEvent& onProgress = nullptr, TObject* sender = nullptr);
// ie24RGB: every pixel of the rectangle becomes its gray level in all three channels.
void IEConvertToGray(TIEBitmap& bitmap, int x1, int y1, int x2, int y2,
                     const TIEProgressEvent& onProgress = nullptr, TObject* sender = nullptr);
// Distinct colours in the rectangle: 2 for any ie1g image, the count for
// ie24RGB, 0 for other formats.
int IECalcImageNumColors(TIEBitmap& bitmap, int x1, int y1, int x2, int y2);
