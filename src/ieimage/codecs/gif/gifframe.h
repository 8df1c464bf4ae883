#pragma once
// Pieces of a written GIF frame that the one-frame writer and the frame
// insertion share: the palette and index buffer made from a bitmap, and the
// blocks that carry them.
#include <cstdint>
#include <string>
#include <vector>

#include "ieimage/codecs/gif/giflzw.h"
#include "ieimage/core/ieutils.h"
#include "platform/stream.h"

class TIEBitmap;
class TIOParamsVals;

struct TGIFFramePixels {
  int32_t Width = 0, Height = 0;
  int Bits = 0;            // n: the table has 2^n entries
  int Colors = 0;          // entries for the image's colours (2^n, or 2^n - 1 with transparency)
  bool Transparent = false; // index Colors marks pixels whose alpha is below 255
  TRGB Palette[256] = {};  // memory order; unused entries black, the reserved one GIF_TRANSPCOLOR
  int BackgroundIndex = 0;
  int TransparentIndex = 0;
  std::vector<uint8_t> Indexes;  // Width x Height, top row first
};

// Palette and indexes of the bitmap for BITSPERSAMPLE (1..8), and the
// background and transparent indexes of GIF_BACKGROUND and GIF_TRANSPCOLOR.
// One bit per pixel is an ie1g image or one of exactly two colours, written
// black and white; any other image gets a one-bit copy, or with insertion
// eight bits. An image with an alpha channel reserves the last entry for
// transparent pixels and sets GIF_TRANSPARENT (one bit then becomes two, so
// that black and white both stay). False for an empty image, sides above
// 65535, or an index buffer that cannot be had.
bool IEPrepareGIFFrame(TIEBitmap& bitmap, TIOParamsVals& params, bool forInsertion, TGIFFramePixels& frame);

// The record's LZW coders, else the library's hooks (nullptr when neither is set).
TIEGIFLZWDecompressHook IEGIFDecoder(const TIOParamsVals& params);
TIEGIFLZWCompressHook IEGIFEncoder(const TIOParamsVals& params);

// 21 F9 04, packed (GIF_TRANSPARENT, GIF_DISPOSAL), GIF_DELAYTIME, the index, 00.
void IEWriteGIFControl(TStream& stream, bool& abortFlag, const TIOParamsVals& params, int transparentIndex);
// 2^n entries in file order (red, green, blue).
void IEWriteGIFTable(TStream& stream, bool& abortFlag, const TGIFFramePixels& frame);
// 2C, GIF_XPOS, GIF_YPOS, width, height and the packed byte.
void IEWriteGIFDescriptor(TStream& stream, bool& abortFlag, const TIOParamsVals& params, const TGIFFramePixels& frame,
                          uint8_t packed);
