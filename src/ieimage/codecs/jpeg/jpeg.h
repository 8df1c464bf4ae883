#pragma once
// JPEG reader and writer over libjpeg(-turbo), and two stream scanners.
//
// Rows come from the library in blue, green, red order (the layout of an
// ie24RGB row) whatever the file's colour space; the library converts RGB,
// YCbCr and gray itself, so no row is swapped here.
#include <cstdint>
#include <string>

#include "ieimage/io/ieprogress.h"
#include "platform/exception.h"
#include "platform/stream.h"

class TIEBitmap;
class TIOParamsVals;
class TJPEGScanAhead;

// A library error, with the text of its message code.
MORVANE_EXCEPTION(EIEJpegException, Exception);

// The text of a library message code: codes 0-123 have their own text (a "?"
// where the library would put a value); other codes give "Corrupted".
std::string IEJpegMessageText(int code);
// The same with the library's values in place of the "?" marks, in turn (the
// one after "0x" in hexadecimal), as many as count gives; the messages whose
// value is a text keep their "?".
//   IEJpegMessageText(41, err.pub.msg_parm.i, 8)
//   -> "Maximum supported image dimension is 65500 pixels"
std::string IEJpegMessageText(int code, const int* values, int count);

// Decodes the JPEG found at the stream's position (or up to 149 bytes after it)
// into bitmap and fills the JPEG group of params. Returns the rows decoded (0 in
// parameters-only mode and on early failure); bad data sets the abort flag.
//   tables      abbreviated JPEG holding only tables (TIFF), or null
//   paramsOnly  read headers and metadata, decode no pixels
//   rawColor    the three components are RGB already: pass them unconverted
//               in file order (TIFF photometric RGB)
//   metadata    take IPTC (and EXIF, XMP) from the kept markers
//   invertCMYK  CMYK samples are stored as ink amounts (TIFF): invert them
//   endProfile  end an applied colour-profile transform after this image and
//               drop the profile's APP2 markers
//   loadProfile collect the embedded ICC profile first
//   rowLimit    rows to decode, -1 for the bitmap's height
//   nativeFormat gray into ie8g and CMYK into ieCMYK instead of ie24RGB
//   storedRGB   the container declares the three components RGB (DICOM): a
//               stream with neither an Adobe nor a JFIF marker is read so
int ReadJPEGStream(TStream& stream, TStream* tables, TIEBitmap& bitmap, TIOParamsVals& params,
                   TIEProgressRecord& progress, bool paramsOnly, bool rawColor, bool metadata, bool invertCMYK,
                   bool endProfile, bool loadProfile, int rowLimit, bool nativeFormat, bool storedRGB = false);

// Encodes bitmap (any format; others than ie24RGB go through a 24-bit copy) at
// the stream's position with the JPEG options and JPEG_MARKERS of params.
// A short write sets the abort flag; a library error sets it and raises
// EIEJpegException after everything is freed. ahead: a scan encoded from a
// decoder's rows while the picture loaded, which left bitmap empty
// (jpegahead.h): the headers, then the scan copied; a scan that does not fit
// the options (or was not encoded whole) fails the save, as the rows are
// gone (a system error raises Exception with its reason).
void WriteJPEGStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRecord& progress,
                     TJPEGScanAhead* ahead = nullptr);

// Without scan: 0 when the stream holds FF D8 FF at its position, else -1.
// With scan: the absolute position of the first FF D8 FF at the position or at
// one of the 149 that follow, else -1. The position is left unchanged.
int64_t FindJPEGStart(TStream& stream, bool scan);

// Bytes from the position to the end of the EOI marker (to the end of the
// stream when there is none), by walking the marker segments; the position is
// restored.
int64_t IEGetJPEGLength(TStream& stream);
