#pragma once
// LZW coding of GIF image data: data sub-blocks <-> one byte per pixel (palette
// indexes), rows of `width` bytes, top row first.
#include <cstdint>

#include "platform/stream.h"

// The GIF codec reaches its coder only through routines of these two shapes
// (the library's hooks and the parameter record's copies of them).
//
// Decoder: the stream is at the frame's minimum-code-size byte; the
// destination holds width x height bytes. On success the stream is left after
// the block terminator; on failure it is put back where it was on entry.
using TIEGIFLZWDecompressHook = void (*)(TStream& stream, int32_t height, int32_t width, bool interlaced,
                                         uint8_t* destination);
// Encoder: writes the minimum-code-size byte, the data sub-blocks and the
// terminator for width x height indexes. Write failures raise the stream's exception.
using TIEGIFLZWCompressHook = void (*)(TStream& stream, int32_t height, int32_t width, bool interlaced,
                                       const uint8_t* indexes, int32_t bitsPerPixel);

void GIFLZWDecompress(TStream& stream, int32_t height, int32_t width, bool interlaced, uint8_t* destination);
// The same, telling how many pixels the data filled (in the order the rows
// come: interlaced rows by their passes).
int64_t GIFLZWDecompressCounted(TStream& stream, int32_t height, int32_t width, bool interlaced,
                                uint8_t* destination);
void GIFLZWCompress(TStream& stream, int32_t height, int32_t width, bool interlaced, const uint8_t* indexes,
                    int32_t bitsPerPixel);
