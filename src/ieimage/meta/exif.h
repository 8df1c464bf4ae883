#pragma once
// EXIF and XMP blocks of JPEG files, EXIF of TIFF-structured camera raw
// files, and turning an image upright by its EXIF orientation.
//
// An EXIF block is a small TIFF file, read and written by the TIFF codec:
// IFD0 with the EXIF, GPS and Windows XP tags, IFD1 with a JPEG thumbnail.
#include <cstdint>
#include <vector>

#include "platform/stream.h"

class TIEBitmap;
class TIOParamsVals;

// True when a JPEG APP1 payload is an EXIF payload: at least 5 bytes
// beginning "Exif" and a zero byte.
bool IEIsEXIFMarker(const void* payload, int64_t length);

// The record's EXIF group (and its EXIF_THUMBNAIL as IFD1, turned back from
// upright to the way TIFF_ORIENTATION says the image is stored) as a TIFF
// block, behind "Exif" and two zero bytes when prefix is set. A thumbnail that
// would make the block too large for a JPEG marker is left out. Empty when
// the TIFF writer failed: the caller then keeps the block it had.
std::vector<uint8_t> IEBuildEXIFBlock(TIOParamsVals& params, bool prefix);

// Loads an EXIF APP1 payload into the record's EXIF group (EXIF_HASEXIF set)
// and its thumbnail (empty when it cannot be decoded), turned upright by the
// EXIF orientation. False, with nothing changed, for any other payload.
bool IELoadEXIFFromMarker(const void* payload, int64_t length, TIOParamsVals& params);
// After an EXIF block was loaded: a file's own resolution x, y (own set)
// stays the image's and the EXIF values stay as the file has them; without
// one the EXIF resolution (per inch, whatever the file's unit) stands when it
// has one, else x, y.
void IESettleEXIFResolution(TIOParamsVals& params, bool own, int32_t x, int32_t y);

// Copies the EXIF group (GPS and XP fields, EXIF_TAGLIST and the maker note
// included) through the record's setters, so that TIFF_ORIENTATION, DPIX and
// DPIY follow. EXIF_IMAGEDESCRIPTION takes the source's TIFF_IMAGEDESCRIPTION;
// TIFF_DOCUMENTNAME and TIFF_PAGENAME, which the EXIF tags write, come along.
// EXIF_HASEXIF and EXIF_THUMBNAIL are not copied.
void IECopyEXIF(const TIOParamsVals& source, TIOParamsVals& target);

// Offset, from the stream's position, of the first plausible TIFF header in
// the next 131,072 bytes ("II" or "MM", version 42, 0x4F52 or 0x5352, first
// directory inside the stream), or -1. The position is left unchanged.
int64_t IEFindTIFFHeader(TStream& stream);
// Reads the EXIF fields of the TIFF at the stream's position and, as the
// thumbnail (turned upright like a JPEG's), the narrower of its first two
// images that is not blank. The position is restored.
bool IELoadRawEXIF(TStream& stream, TIOParamsVals& params);
// Reads the tags of page TIFF_IMAGEINDEX of the TIFF at the stream's
// position into the record (EXIF_HASEXIF untouched). The position is restored.
bool IELoadTIFFParams(TStream& stream, TIOParamsVals& params);

// The XMP packet of an XMP APP1 payload (the namespace identifier, a zero
// byte, the packet), or nullptr.
const uint8_t* IEGetXMPPacket(const void* payload, int64_t length);
bool IELoadXMPFromMarker(const void* payload, int64_t length, TIOParamsVals& params);
// Identifier, zero byte, XMP_INFO.
std::vector<uint8_t> IEBuildXMPMarker(const TIOParamsVals& params);

// Turns the bitmap (and its alpha channel) upright for an EXIF orientation:
// 2 mirror left-right, 3 half turn, 4 flip top-bottom, 5 transpose, 6 quarter
// turn clockwise, 7 transverse, 8 quarter turn counter-clockwise; any other
// value leaves it alone.
void IEAdjustOrientation(TIEBitmap& bitmap, int orientation);
// The orientation whose turn undoes that of the given one (6 and 8 swap;
// the mirrors and the half turn undo themselves).
int IEInverseOrientation(int orientation);
