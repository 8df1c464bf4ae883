#pragma once
// Headerless pixel files ("Raw Bitmap"): the rows of a bitmap as bytes,
// 16-bit words (ie16g, ieRGB48) or floats (ie32f), interleaved or one plane
// per channel, rows padded to BMPRAW_ROWALIGN bits, optionally as decimal or
// capital hexadecimal text tokens, after BMPRAW_HEADERSIZE skipped bytes.
// BMPRAW_CHANNELORDER 0 holds red first for ie24RGB pixels and blue first for
// ieRGB48 pixels (the reverse of their memory order).
#include <cstdint>

#include "ieimage/bitmap/iebasebitmap.h"
#include "ieimage/io/ieprogress.h"
#include "platform/stream.h"

class TIEBitmap;
class TIOParamsVals;

// The pixel format of BITSPERSAMPLE x SAMPLESPERPIXEL: 1 x 1 ie1g, 8 x 1 ie8g,
// 16 x 1 ie16g, 32 x 1 ie32f, 8 x 3 ie24RGB, 16 x 3 ieRGB48, 8 x 4 ieCMYK;
// ieNull for any other pair.
TIEPixelFormat IERawPixelFormat(int bitsPerSample, int samplesPerPixel);

// Fills the allocated bitmap (ie1g, ie8g, ie8p, ie16g, ie32f, ie24RGB,
// ieRGB48, ieCMYK; other formats read nothing) from the stream's position.
// A short stream leaves the rest as it was. Text with ie1g bitmaps sets the
// abort flag; hexadecimal text with float samples raises "Format unsupported".
void ReadRawPixelsStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRecord& progress);

// Writes the bitmap's pixels as the BMPRAW group says, no header; row and
// plane padding is written as zero bytes. Formats the reader does not take
// write nothing.
void WriteRawPixelsStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRecord& progress);
