#pragma once
// Shrink-on-load of plain baseline streams at 1/2, 1/4 and 1/8 of their size,
// beside the library's own path. A block reduced to 4 x 4 (or 2 x 2, or one)
// samples makes each sample a fixed sum of the block's dequantised terms, so
// every term is added to its sums as soon as its code is decoded: no block is
// stored and no transform runs after. The sums are those of the library's
// reduced transforms (averages of the full transform's samples) in more
// precision, so a sample may differ from the library's by one; the colour
// conversion is the library's, to the bit.
//
// Taken only where it is plainly the same picture: one interleaved Huffman
// scan of 8-bit samples, gray, YCbCr or RGB, every component coming out at the
// output's size (4:4:4, and 4:2:0 at these scales, whose colour at 1/2 is a
// full 8 x 8 block of sums) or colour at half its width (4:2:2, widened as the
// library widens it), and a clean stream. A stream that turns out damaged
// part-way (a code outside its table, a term outside the block, a restart
// marker out of turn, data that ends or meets a marker early) is declined,
// and the caller decodes it with the library from the start of the scan,
// which answers damage as it always does.
#include <cstdint>
#include <functional>

#include <jpeglib.h>

#include "platform/stream.h"

enum class TJPEGReducedResult { Done, Declined, Stopped };

// True when the decompression of cinfo (started, no row read yet) is one this
// path decodes: its output size, scale and components' block sizes are the
// library's.
bool JPEGReducedFits(j_decompress_ptr cinfo);

// Decodes the scan whose entropy-coded data begins at cinfo's source buffer
// (its bytes first, then more from stream), top to bottom: each output row,
// in the library's output layout (blue, green, red; or gray), is written where
// rowAt(y) says (the output's width of samples), then rowDone(y) is called,
// which returns false to stop (Stopped). Declined when the stream is not
// decoded to its end: the rows written so far are then not the picture.
TJPEGReducedResult JPEGDecodeReduced(j_decompress_ptr cinfo, TStream& stream,
                                     const std::function<uint8_t*(int y)>& rowAt,
                                     const std::function<bool(int y)>& rowDone);
