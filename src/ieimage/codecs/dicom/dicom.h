#pragma once
// DICOM reader: Part 10 files and bare data sets (implicit or explicit VR,
// little or big endian). Every data element goes to DICOM_TAGLIST; one frame
// of the pixel data (IMAGEINDEX, clipped to the frames there are) is decoded:
// uncompressed, RLE, JPEG baseline, lossless JPEG or JPEG 2000.
//
// Gray frames give ie8g or ie16g: the samples (bits stored, signed when the
// pixel representation says so) are rescaled by slope and intercept, mapped
// through the window centre and width when the file has both (a centre of 0
// counts as none), stretched over the full range, and inverted for
// MONOCHROME1 - the same way whatever the compression. Colour frames give
// ie24RGB (red, green, blue from the file, untouched); PALETTE COLOR frames go
// through their lookup tables (ie24RGB, or ieRGB48 for 16-bit indexes).
//
// Nothing read from the file is trusted: element lengths, fragments, RLE
// segments, lookup tables and the frame are checked against the data, and a
// damaged file, a compression not handled or a layout not handled sets the
// abort flag (the tag list keeps what was read).
#include <cstdint>
#include <string>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/io/ieprogress.h"
#include "ieimage/io/ioparams.h"
#include "platform/stream.h"

// "DICM" after the 128-byte preamble at the stream's position; the position
// is restored.
bool IsDICOMStream(TStream& stream);

// Reads the data set at the stream's position. bitmap may be nullptr (only
// the tags and the image fields are read), as with parametersOnly. Fills
// DICOM_TAGLIST, BITSPERSAMPLE (bits stored), SAMPLESPERPIXEL, WIDTH, HEIGHT,
// ORIGINALWIDTH, ORIGINALHEIGHT, IMAGECOUNT (frames) and IMAGEINDEX (clipped).
// The resolution is left as it is: DICOM files carry none.
void ReadDICOMStream(TStream& stream, TIOParamsVals& params, TIEBitmap* bitmap, bool parametersOnly,
                     TIEProgressRecord& progress);

// Frames of the data set at the stream's position (1 without the element),
// or 0 when it cannot be read; the position is restored.
int32_t CountDICOMFramesStream(TStream& stream);
// The same for a file; 0 when it cannot be opened.
int32_t CountDICOMFrames(const std::string& fileName);
