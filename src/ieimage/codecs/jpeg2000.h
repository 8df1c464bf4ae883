#pragma once
// JPEG 2000 reader and writer over OpenJPEG: JP2 files and bare code streams
// (J2K), read from and written to a TStream at its current position.
//
// Reading gives ie24RGB (gray, RGB or YCbCr images, every sample brought to
// 8 bits by its top bits; subsampled components cover their area) or ie1g
// (one 1-bit component). A component marked as opacity, or the fourth
// component of an image whose file says nothing about its components, goes to
// the bitmap's alpha channel. Code streams carry no colour space: one or two
// components read as gray, three or more as RGB.
//
// Writing takes ie24RGB or ie1g. J2000_COLORSPACE 0 writes one gray component,
// 1 and 2 write red, green, blue (plus an opacity component when the bitmap's
// alpha channel is not fully opaque), each at BITSPERSAMPLE bits. J2000_RATE
// is the size of the result as a fraction of the uncompressed size: a rate r
// with 0 < r < 1 truncates the reversible code stream to compression ratio
// 1 / r; any other rate writes it whole (lossless). J2000_SCALABLEBY 0 orders
// packets by layer (LRCP), 1 by resolution (RLCP).
#include <cstdint>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/io/ieprogress.h"
#include "ieimage/io/ioparams.h"
#include "platform/stream.h"

// The JP2 signature box (12, "jP  ", 0x0D0A870A) at the position; the
// position is restored.
bool IsJP2Stream(TStream& stream);
// SOC and SIZ markers (FF4F FF51) at the position; the position is restored.
bool IsJ2KStream(TStream& stream);

// Reads the image at the stream's position into bitmap and fills WIDTH,
// HEIGHT, ORIGINALWIDTH, ORIGINALHEIGHT, BITSPERSAMPLE, SAMPLESPERPIXEL,
// IMAGECOUNT and the default resolution. parametersOnly stops before the
// pixels. J2000_REDUCE drops that many resolution levels (each halves the
// sides, rounding up), at most one less than the code stream has; the read
// leaves there the number dropped, WIDTH and HEIGHT the size decoded and
// ORIGINALWIDTH and ORIGINALHEIGHT the full size. storedSamples: a gray image of 9 to 16 bits comes back as ie16g
// holding its samples as stored (signed ones in two's complement), for a
// reader that maps them itself (DICOM). Any failure sets the abort flag.
void ReadJ2000Stream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRecord& progress,
                     bool parametersOnly, bool storedSamples = false);

// Writes bitmap (ie24RGB or ie1g) at the stream's position: format 0 a JP2
// file, 1 a bare code stream. Any failure sets the abort flag; a colour space
// above 2, a BITSPERSAMPLE outside 1..16 or another pixel format writes nothing.
void WriteJ2000Stream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, int format,
                      TIEProgressRecord& progress);

// The YCbCr to RGB tables, indexed by a sample 0..255 (r = sample - 128):
// Cr to red Round(1.402 r), Cb to blue Round(1.772 r), Cr to green
// -Round(0.71414 r), Cb to green -Round(0.34414 r), from the weights 0.299,
// 0.587, 0.114 held in single precision.
struct TIEJ2000YCbCrTables {
  int32_t CrR[256], CbB[256], CrG[256], CbG[256];
};
extern const TIEJ2000YCbCrTables IEJ2000YCbCr;
