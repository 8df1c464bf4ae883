#pragma once
// Windows and OS/2 bitmap files: read (core, 40-byte and longer headers; 1, 4,
// 8, 16, 24, 32 bits; run-length 4 and 8 bits; bit fields; top-down rows) and
// write (1, 4, 8, 24, 32 bits, run-length 4 and 8 bits; core, 40- and 64-byte
// headers). Bad data set the progress record's abort flag.
#include <cstdint>
#include <memory>

#include "ieimage/io/ieprogress.h"
#include "platform/stream.h"

class TIEBitmap;
class TIEMask;
class TIOParamsVals;

// Reads the bitmap at the stream's position: a BMP file, or with noFileHeader
// (or ISRESOURCE) a bare DIB. dataSize: bytes of the bitmap from the position
// on (0: the file header's size). Fills the BMP group, size, depth, resolution
// and the colour map. 1 bit gives ie1g; 4 and 8 bits ie8p with
// ISNATIVEPIXELFORMAT; everything else ie24RGB. Unless ignoreAlpha, the fourth
// byte (or alpha field) of 32-bit pixels comes back as an 8-bit mask, made
// when mask is empty, and left empty when all of it is 0 or all 255.
void ReadBMPStream(TStream& stream, TIEBitmap& bitmap, int64_t dataSize, TIOParamsVals& params,
                   TIEProgressRecord& progress, bool parametersOnly, bool noFileHeader, std::unique_ptr<TIEMask>& mask,
                   bool ignoreAlpha);

// Writes a complete BMP file at the stream's position and leaves the stream at
// its end. BITSPERSAMPLE 1 or 4 choose that depth, else SAMPLESPERPIXEL 1 gives
// 8 bits, an alpha channel 32 bits and anything else 24. BMP_VERSION 2 writes
// the core header (images wider or higher than 65535 take the 40-byte one), 3
// the 64-byte header, any other value the 40-byte one; BMP_COMPRESSION 1
// run-length codes 4- and 8-bit images. handleTransparency puts the alpha
// channel into the fourth byte of 32-bit pixels (else 255).
void WriteBMPStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool handleTransparency,
                    TIEProgressRecord& progress);
