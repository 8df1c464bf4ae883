#pragma once
// Stream-level work on JPEG marker segments: the embedded ICC profile and the
// replacement of the EXIF block without touching the compressed data.
#include <cstdint>

#include "ieimage/io/ieprogress.h"
#include "platform/stream.h"

class TIOParamsVals;

// Joins the "ICC_PROFILE" APP2 chunks found before the first frame header
// (sequence numbers 1..count, each once) into the record's ICC_INPUT; loads
// nothing when there is none. The stream position is restored.
void ReadJPEGMarkers(TStream& stream, TIOParamsVals& params);

// Copies the JPEG at the source's position into destination, with the EXIF
// APP1 payload (beginning "Exif" and two zero bytes; empty: none) in place of
// the file's EXIF APP1: after the first APP0 or APP1, or right after SOI when
// neither comes before the first other marker. Every other byte is copied as
// it is, trailing bytes after EOI included. The copy is staged and written to
// destination only when it succeeded; false (destination untouched) for a
// stream that breaks the marker structure, a payload too large for a segment,
// or a stop through the progress record's abort flag.
bool InjectJPEGEXIFBlock(TStream& source, TStream& destination, const uint8_t* payload, int64_t length,
                         TIEProgressRecord& progress);
// InjectJPEGEXIFBlock with the block built from the record's EXIF group (and
// EXIF_THUMBNAIL); false, destination untouched, when it cannot be built.
bool InjectJPEGEXIFStream(TStream& source, TStream& destination, TIOParamsVals& params, TIEProgressRecord& progress);
