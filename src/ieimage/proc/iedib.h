#pragma once
// Packed device-independent bitmaps (the clipboard's image form: a bitmap
// information header, a colour table and bottom-up rows padded to 4 bytes)
// into a TIEBitmap, with the packed and planar YUV layouts of video sources;
// gamma correction of a 24-bit DIB; one row converted between bit depths.
// The channel swaps and bit access of rows are in core/iehelpers.h.
#include <cstdint>
#include <vector>

#include "ieimage/core/ieutils.h"

class TIEBitmap;
class TIEQuantizer;

// Copies a packed DIB of size bytes into bitmap (ie1g for 1 bit per pixel,
// else ie24RGB) and returns the DIB's bit count. Every value of the header is
// checked against the block: 0, with the bitmap untouched, for a block that is
// not a whole DIB, has a compression code it does not know, or holds fewer
// pixel bytes than its size needs (YUV planes too).
int IECopyDIBToBitmap(const uint8_t* dib, int64_t size, TIEBitmap& bitmap);
// The rectangle x1, y1 (inclusive) to x2, y2 (exclusive; 0: the width or
// height) of the bitmap as a packed DIB: a 40-byte header (bottom-up rows,
// no compression, pixels per metre trunc(dpi x 39.3700787)), 2 palette
// entries for ie1g (black, white), 256 for ie8p (its palette, the rest black)
// and ie8g (the gray ramp), then the rows padded to 4 bytes with zeros. Other
// formats go through an ie24RGB copy. Empty for an empty bitmap or a
// rectangle that does not lie inside it.
std::vector<uint8_t> _CopyBitmaptoDIBEx(TIEBitmap& bitmap, int x1, int y1, int x2, int y2, int dpiX, int dpiY);
// BT.601 studio range to blue, green, red (rounded, held inside 0..255).
TRGB IEYUVToRGB(int Y, int U, int V);
// Every byte of a 24-bit uncompressed packed DIB through
// Round((i / 255) ^ (1 / gamma) x 255). Other DIBs, and gamma <= 0, unchanged.
void IEGammaCorrectDIB(uint8_t* dib, int64_t size, double gamma);
// One row of width pixels from sourceBits (1, 4, 8, 24, 32) to destBits (1, 4,
// 8, 24); 1-bit rows have bit 7 leftmost, 4-bit rows the even pixel in the high
// nibble. Nibbles and bits are OR-ed into dest, which must arrive cleared
// (8 to 1 clears it itself). palette: 256 entries for destination 24;
// quantizer: for 24-bit sources into 4 or 8 bits. Returns the bytes of a
// destination row: (width + 7) / 8, (width + 1) / 2, width, 3 width, or 0.
int IEConvertRowDepth(const uint8_t* source, uint8_t* dest, int sourceBits, TIEQuantizer* quantizer,
                      const TRGB* palette, int width, int destBits);

class TIEMask;
// The DIB of the mask's bounding rectangle of bitmap, the pixels the mask
// does not select in background (the selection's copy to the clipboard).
std::vector<uint8_t> IESelectionToDIB(TIEBitmap& bitmap, TIEMask& mask, TColor background, int dpiX, int dpiY);
// The pixels of bitmap that the mask selects take colour.
void IEClearSelection(TIEBitmap& bitmap, TIEMask& mask, TColor colour);
