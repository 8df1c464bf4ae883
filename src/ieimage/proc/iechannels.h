#pragma once
// Channel reordering of colour pixels and the text form of a 3 x 3 filter.
#include <string>

#include "platform/object.h"

class TIEBitmap;
struct TIEFilter3x3;

// The new blue, green and red channels of every ie24RGB or ieRGB48 pixel come
// from the channels named by the order's first three characters ("B", "G",
// "R", or "0" for zeros; any case): "RGB" exchanges red and blue. Other
// formats, and an order that does not name three sources, leave the bitmap
// unchanged. Progress trunc(y / height x 100) after row y.
void IEReorderChannels(TIEBitmap& bitmap, const std::string& order, TObject* sender = nullptr,
                       const TIEProgressEvent& progress = nullptr);
// "v/d" for each of the nine coefficients in row order, d the divisor, with
// nothing between: nine 1 over 9 give "1/91/91/91/91/91/91/91/91/9".
void IEFilterToText(const TIEFilter3x3& filter, std::string& text);
