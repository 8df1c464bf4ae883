#pragma once
// Image data coders that the PDF and PostScript writers share.
#include <cstdint>
#include <vector>

#include "ieimage/io/ieprogress.h"

class TIEBitmap;
class TIOParamsVals;

// The bitmap a page is written from: bitmap itself when it is ie1g or ie24RGB,
// else an ie24RGB copy made in copy. Sets BITSPERSAMPLE and SAMPLESPERPIXEL
// (1 and 1, or 8 and 3). nullptr, with the abort flag set, for an empty bitmap.
TIEBitmap* IEPageBitmap(TIEBitmap& bitmap, TIEBitmap& copy, TIOParamsVals& params, TIEProgressRecord& progress);

// The rows of an ie1g bitmap, top to bottom, coded as one CCITT fax stream:
// Group 4 (K -1) or Group 3 two-dimensional (K 1), first bit in the most
// significant bit. The coders take 1 as black, so the data read back with
// BlackIs1 gives ie1g's 1 (white) as 1. Reports trunc(row x 100 / height).
std::vector<uint8_t> IEEncodeFaxPage(TIEBitmap& bitmap, bool group4, TIEProgressRecord& progress);

// The bitmap as a JPEG with the record's JPEG options. The reader sees plain
// RGB (or gray when allowGray and JPEG_COLORSPACE is 1): a CMYK or YCCK colour
// space (or gray without allowGray) is written as YCbCr instead.
std::vector<uint8_t> IEEncodeJPEGPage(TIEBitmap& bitmap, TIOParamsVals& params, bool allowGray,
                                      TIEProgressRecord& progress);
