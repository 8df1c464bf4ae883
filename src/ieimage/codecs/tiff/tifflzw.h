#pragma once
// LZW coding of TIFF strips (compression 5): codes of 9 to 12 bits, most
// significant bit first, clear code 256, end code 257, first free code 258,
// code width growing one code early (at 511, 1023 and 2047).
//
// Both coders work row by row over one strip and keep their state in a block
// that the caller holds between calls; the end call frees it and clears the
// caller's reference.
#include <cstdint>

#include "platform/stream.h"

struct TIFFLZWDecoderState;
struct TIFFLZWEncoderState;

// Decodes one row of rowLen bytes from a strip.
//  - state nil: starts a strip from input (inputSize bytes) and fillOrder
//    (2 = the bits of each byte are stored least significant first), then
//    decodes the first row; the input must stay valid until the end call;
//  - state set, input given: decodes the next row (input is not used);
//  - state set, input nil: end call; frees the state; result nil.
// The result is the row (its first rowLen bytes), valid until the next call,
// or nil when the data is broken (table overflow, a code after a clear code
// beyond the table). A row cut short by the end code, the end of the data or
// a code beyond the table is returned as it stands: its remaining bytes keep
// older content. After the end code or the end of the data the strip is over
// and later rows come back without decoding.
uint8_t* TIFFLZWDecompress(const uint8_t* input, int64_t inputSize, int64_t rowLen,
                           TIFFLZWDecoderState*& state, int fillOrder);

// Encodes one row of rowLen bytes into stream.
//  - state nil: starts a strip (writes the clear code), then encodes the row;
//  - state set, row given: encodes the row, continuing the same code stream;
//  - state set, row nil: end call; writes the pending code and the end code,
//    pads the last byte with zero bits and frees the state.
// A short write sets abortFlag; the encoder still finishes its call.
void TIFFLZWCompress(const uint8_t* row, int64_t rowLen, TStream& stream,
                     TIFFLZWEncoderState*& state, bool& abortFlag);

// Types of the library's hook variables that hold the TIFF LZW coders.
using TIETIFFLZWDecompressHook = uint8_t* (*)(const uint8_t* input, int64_t inputSize, int64_t rowLen,
                                       TIFFLZWDecoderState*& state, int fillOrder);
using TIETIFFLZWCompressHook = void (*)(const uint8_t* row, int64_t rowLen, TStream& stream,
                                 TIFFLZWEncoderState*& state, bool& abortFlag);
