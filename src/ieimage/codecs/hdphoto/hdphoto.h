#pragma once
// HD Photo (JPEG XR) files over jxrlib (jxrlib.h). The reader
// takes the rest of the stream, decoded in a worker of the decoder host
// (a file that crashes jxrlib is a failed read): black and white images come as ie1g and
// colour ones as ie24RGB; gray and 48-bit ones as ie8g, ie16g and ieRGB48
// with ISNATIVEPIXELFORMAT, else as ie24RGB. The writer writes ie1g, ie8g,
// ie16g and ieRGB48 bitmaps in their own format and every other one as 24-bit
// RGB, lossless with HDP_LOSSLESS, else at HDP_IMAGEQUALITY (0 to 1) (black
// and white always lossless), with DPIX and DPIY, and with EXIF_HASEXIF the
// EXIF tags in the file's directory.
#include "ieimage/io/ieprogress.h"
#include "platform/stream.h"

class TIEBitmap;
class TIOParamsVals;

// Reads the file at the stream's position; a file that is no HD Photo, or is
// damaged, sets the abort flag. With parametersOnly the bitmap is untouched.
void ReadHDPStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool parametersOnly,
                   TIEProgressRecord& progress);
void WriteHDPStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRecord& progress);
