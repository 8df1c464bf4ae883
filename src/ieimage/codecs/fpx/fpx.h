#pragma once
// FlashPIX images: a compound file whose "Data Object Store 000001" storage
// holds the image's properties ("\005Image Contents") and one storage per
// resolution, "Resolution 0000" the smallest, each with a subimage header
// (size, tiles, the tile table) and its data in tiles of 64 x 64 pixels,
// left to right, top to bottom. Each level halves the one above (sides
// rounded up) until the larger side fits a tile.
//
// The writer stores the picture and its reduced levels in uncompressed tiles:
// one channel (monochrome) for a gray picture, three (the standard RGB
// colour space) for any other; the tiles at the right and bottom edges hold
// the picture's pixels only. The reader takes the largest resolution in
// uncompressed, single-colour or JPEG tiles (the form of most FlashPIX files:
// abbreviated JPEG streams with tables the image shares, through the
// library's JPEG decoder), one or three channels (edge tiles either clipped
// or padded to the whole tile), and fails on anything else, through the
// abort flag.
//
//   WriteFPXStream(stream, bitmap, params, progress);
//   ReadFPXStream(stream, bitmap, params, false, progress);
#include "ieimage/io/ieprogress.h"
#include "platform/stream.h"

class TIEBitmap;
class TIOParamsVals;

// True when the stream (from its start; the position is kept) is a compound
// file with the class of a FlashPIX image.
bool IsFPXStream(TStream& stream);
// Reads the full-resolution image as ie24RGB; params get the size, 8 bits
// and 1 or 3 samples.
void ReadFPXStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool parametersOnly,
                   TIEProgressRecord& progress);
// Writes the bitmap: one channel when it is gray (a gray pixel format, or a
// record of one sample and every pixel gray), else three.
void WriteFPXStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRecord& progress);
