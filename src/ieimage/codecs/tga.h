#pragma once
// Targa files: an 18-byte header (ID length, colour-map type, image type,
// colour-map description, origin, width, height, pixel depth, descriptor),
// numbers little-endian; the image ID, the colour map and the pixel rows,
// raw or run-length coded; optionally a 495-byte extension area and the
// 26-byte "TRUEVISION-XFILE." footer. Bad data set the abort flag.
#include <memory>

#include "ieimage/io/ieprogress.h"
#include "platform/stream.h"

class TIEBitmap;
class TIEMask;
class TIOParamsVals;

// True when the 18-byte header at the stream's position has image type 1 to 3
// (raw colour-mapped, true-colour, gray) or 9 to 11 (the same run-length
// coded), pixel depth 1, 4, 8, 16, 24 or 32, colour-map type 0 or 1, and a
// non-zero width and height. The stream position is kept.
bool IsTGAStream(TStream& stream);

// Reads the image at the stream's position: depth 1 gives ie1g, depths 8, 16,
// 24 and 32 ie24RGB (16-bit pixels 5 bits a channel, widened by 8); depth 4
// and unknown image types set the abort flag. Fills the TGA group (the
// extension area's author, date, job name, key colour, aspect and gamma when
// the footer points at one). Alpha of 32-bit pixels or of 32-bit colour-map
// entries comes back as an 8-bit mask (made when mask is empty, dropped when
// all of it is 0) unless withoutAlpha.
void ReadTGAStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRecord& progress,
                   bool parametersOnly, std::unique_ptr<TIEMask>& mask, bool withoutAlpha);

// Writes an ie24RGB or ie1g bitmap (other formats write nothing): 1 x 1, 1 x
// 4 and 1 x 8 bits per pixel a colour map of 2 (the image's two colours, or
// black and white), 16 or 256 quantized colours with 8-bit indexes (8-bit gray
// levels when TGA_GRAYLEVEL and 1 x 8); anything else 24-bit colour. When
// alphaMask is given, 32-bit colour with its alpha whatever was asked.
// Run-length coded (TGA_COMPRESSED) at 8 and 24 bits only; TGA_COMPRESSED is
// cleared for 32 bits. Rows top down, then the extension area and the footer.
void WriteTGAStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRecord& progress,
                    TIEMask* alphaMask);
