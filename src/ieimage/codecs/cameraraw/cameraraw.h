#pragma once
// Camera RAW reader over LibRaw, the Fuji SuperCCD rotation and the Canon
// CIFF (CRW) metadata parser.
//
// LibRaw identifies, unpacks and develops the file (black level, white
// balance, linear demosaicing, camera to sRGB) into linear 16-bit RGB, in
// the decoder host (rawjob.h): a file that crashes LibRaw
// is a file that cannot be read. What
// follows is this reader's own: a luminance (Rec. 601 weights of the linear
// values) and its 8192-bin histogram give the white level (the level below
// the brightest 1 % of the pixels, 0.5 % for Fuji, times 2), and a gamma
// curve scaled by that white level and RAW_BRIGHT maps every pixel through
// the curve value of its luminance: ie24RGB, or ieRGB48 with
// ISNATIVEPIXELFORMAT. RAW_REDSCALE and RAW_BLUESCALE multiply the linear red
// and blue values. The one-pixel border of an interpolated image is cut off;
// non-square pixels are repeated to square ones; Fuji SuperCCD images are
// turned by 45 degrees here.
#include <cstdint>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/io/ieprogress.h"
#include "ieimage/io/ioparams.h"
#include "platform/stream.h"

// True when LibRaw recognises a camera in the data at the stream's position;
// the position is restored. Headerless formats are recognised by their size
// alone, so this test runs last in content detection. Text files are turned
// away here, without asking LibRaw.
bool IsRAWStream(TStream& stream);

// Reads the camera file at the stream's position. Fills RAW_CAMERA ("make
// model model2"), WIDTH/HEIGHT (the camera's visible size less 2, also
// ORIGINALWIDTH/ORIGINALHEIGHT), BITSPERSAMPLE, SAMPLESPERPIXEL 3, IMAGECOUNT
// 1, the default resolution, the EXIF group and EXIF_THUMBNAIL. With
// RAW_GETEXIFTHUMBNAIL the embedded preview becomes the bitmap, when there is
// one, without developing the raw data. Failure sets the abort flag.
void ReadRAWStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool parametersOnly,
                   TIEProgressRecord& progress);

// The metadata of a camera file at position 0 of stream: the EXIF group and
// EXIF_THUMBNAIL (and DPIX/DPIY from the EXIF resolution, rounded or, with
// truncate, cut) from the file's TIFF structure, or from the heaps of a CIFF
// file when it has none. Leaves the stream at position 0.
void ReadRAWMetadata(TStream& stream, TIOParamsVals& params, bool truncate);

// True when RAW_HALFSIZE would develop the camera file at the stream's
// position into half the size ReadRAWStream gives without it (rounded up): a
// colour mosaic of square pixels, not in the Fuji SuperCCD layout. width and
// height: that full size, as ReadRAWStream gives it. The position is restored.
bool RAWHalvesEvenly(TStream& stream, int& width, int& height);

// Parses a CIFF (Canon CRW) file from the stream's position: texts into the
// EXIF group, image size, the two maker-note arrays into EXIF_MAKERNOTE and
// the smallest embedded JPEG into EXIF_THUMBNAIL. Sub-heaps are followed to a
// depth of 8 and only inside their parent. Other data changes nothing.
// Always false (the caller goes on with the decoder).
bool ReadRAWEmbeddedJPEG(TStream& stream, TIOParamsVals& params);

// Turn an image in the Fuji SuperCCD diagonal layout (ieRGB48 or ie24RGB) by
// 45 degrees: the result is twice the layout's half-width wide. An image
// whose first row shows no diagonal is left as it is.
void IEFujiRotate48(TIEBitmap& bitmap);
void IEFujiRotate24(TIEBitmap& bitmap);
