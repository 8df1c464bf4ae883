#pragma once
// Portable bitmaps, graymaps and pixmaps: P1 to P6 read (maximum values up to
// 65535 for the binary forms), P4, P5 and P6 written with the record's comment
// lines (PXM_COMMENTTEXTS) in the header. Bad data set the progress record's
// abort flag.
#include <cstdint>
#include <string>

#include "ieimage/io/ieprogress.h"
#include "platform/stream.h"

class TIEBitmap;
class TIOParamsVals;

// The next header token: a run of letters and digits (the byte that ends it
// is consumed too, unless it is the "#" of a comment), or "#" and the trimmed
// rest of a comment line (its line break consumed); empty at the end of the
// stream.
void ReadPXMToken(TStream& stream, std::string& token);

// True for a "P1" to "P6" header with a positive width and height; the stream
// position is kept.
bool IsPXMStream(TStream& stream);

// P1 and P4 give ie1g; P5 and P6 with a maximum above 255 give ie16g or
// ieRGB48 with ISNATIVEPIXELFORMAT; everything else ie24RGB. Every sample is
// scaled from 0..maximum to the full range of its target.
void ReadPXMStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool parametersOnly,
                   TIEProgressRecord& progress);

// The first that fits: P4 for BITSPERSAMPLE 1 with SAMPLESPERPIXEL 1 or an
// ie1g image, when its colours are black and white; P5 for BITSPERSAMPLE 8
// with SAMPLESPERPIXEL 1 and an image of grays (of any image with grayMap, for
// ".pgm" files); 16-bit P6 for BITSPERSAMPLE 16
// with SAMPLESPERPIXEL 3 and an ie24RGB image, or an ieRGB48 image; 8-bit P6
// for anything else. Images of other formats are written from an ie24RGB copy.
// The file holds the image turned by turns quarter turns counter-clockwise:
// a 24-bit pixmap's rows are turned as they are written, without a copy.
void WritePXMStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRecord& progress,
                    bool grayMap = false, int turns = 0);

// Whether the stream holds an 8-bit P6 pixmap (maximum 255) with all its
// pixels, stored as they are: rows of red, green and blue bytes from offset.
// Its header goes into params as ReadPXMStream reads it; the stream position
// is kept.
bool ReadPXMRawRGB(TStream& stream, TIOParamsVals& params, int64_t& offset);

// Such rows (width x 3 bytes each, end to end from pixels) turned by turns
// quarter turns counter-clockwise, written as WritePXMStream writes them held
// in an ie24RGB image with params that ask for an 8-bit P6.
void WritePXMTurnedRGB(TStream& stream, const uint8_t* pixels, int width, int height, const TIOParamsVals& params,
                       int turns, TIEProgressRecord& progress);
