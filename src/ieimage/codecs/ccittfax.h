#pragma once
// CCITT fax coding of bi-level rows: the run-length codes of T.4 (Group 3,
// one- and two-dimensional) and T.6 (Group 4).
//
// Rows are packed 8 pixels per byte, the first pixel in the most significant
// bit, (width + 7) / 8 bytes. Two pixel conventions meet here:
//  - the decoders produce rows in which 1 is white and 0 is black;
//  - the encoders take rows in which 0 is white and 1 is black.
// fillOrder 2 means the coded bits fill each byte from its least significant
// bit; any other value means from the most significant bit.
//
// Decoders never write past the row's (width + 7) / 8 bytes and never read past
// dataLen bytes: bits beyond the data count as zero bits. Returned bit
// positions never exceed 8 * dataLen.
#include <cstdint>
#include <vector>

#include "platform/stream.h"

// The decoding trees are tables built at compile time, so every decoder works
// at any time and on any thread. These two are kept for the library's set-up
// and teardown and do nothing.
void InitFaxCodeTrees();
void FreeFaxCodeTrees();

// The T.4 code words of one colour as strings of '0' and '1': entries 0-63
// the terminating codes (runs 0 to 63), 64-90 the make-up codes (64 to 1728),
// 91-103 the extended make-up codes (1792 to 2560).
const char* const* FaxCodeWords(bool black);

// Decodes one one-dimensional row starting at bit startBit; leading EOLs and
// unknown bits are skipped, an EOL inside the row ends it. Returns the bit
// position after the row.
int64_t DecodeFaxRow1D(uint8_t* out, const uint8_t* data, int64_t dataLen, int fillOrder,
                       int64_t startBit, int64_t width);

// Decodes one byte-aligned row (TIFF compression 2) from bit 0; returns the
// bytes it used, rounded up to whole bytes.
int64_t DecodeFaxG3Row1D(uint8_t* out, const uint8_t* data, int64_t dataLen, int fillOrder,
                         int64_t width);

// Decodes one two-dimensional row (T.4 two-dimensional or T.6). refRow holds the
// previous row in the decoders' convention (all 0xFF before the first row) and
// receives the new row. With fill set, any number of zero bits may precede an
// EOL. Returns the bit position after the row. damaged, when given, tells
// whether the row met a code that cannot stand or ended (with the data)
// before its last pixel.
int64_t DecodeFaxRow2D(uint8_t* out, const uint8_t* data, int64_t dataLen, bool fill,
                       int fillOrder, int64_t startBit, uint8_t* refRow, int64_t width,
                       bool* damaged = nullptr);

// Appends the one-dimensional codes of a row (no EOL) to out at bit bitPos
// (out grows as needed, bits past bitPos are dropped); bitPos moves past them.
void EncodeFaxG3Row1D(const uint8_t* row, int64_t width, std::vector<uint8_t>& out, int fillOrder,
                      int64_t& bitPos);

// Writes one row of TIFF compression 2: its one-dimensional codes, starting on
// a byte boundary, the last byte padded with zero bits.
void EncodeFaxRLERow(const uint8_t* row, int64_t width, TStream& stream, int fillOrder,
                     bool& abortFlag);

// Row encoders for continuous code streams. Each call writes the whole bytes it
// made and carries the last 0 to 7 bits (carriedBits, carriedByte) into the
// next call. An image is one row call per row (row given), then one final call
// with row nil, which writes the end codes and the carried bits padded with
// zero bits; afterwards the carry is empty. refRow is the encoders' reference
// row; it starts empty and is emptied by the final call.
//  - WriteFaxG3Row1D: Group 3 one-dimensional, an EOL before each row;
//  - EncodeFaxG3Row2D: Group 3 two-dimensional: EOL, tag 1 and the first row
//    coded one-dimensionally, then EOL, tag 0 and each later row coded against
//    the previous one; the final call adds one EOL;
//  - EncodeFaxG4Row: Group 4, every row coded against the previous one (an all
//    white row before the first); the final call adds two EOLs.
// A short write sets abortFlag; the encoder still finishes its call.
void WriteFaxG3Row1D(const uint8_t* row, int64_t width, TStream& stream, int fillOrder,
                     bool& abortFlag, int& carriedBits, uint8_t& carriedByte);
void EncodeFaxG3Row2D(const uint8_t* row, int64_t width, TStream& stream, int fillOrder,
                      bool& abortFlag, std::vector<uint8_t>& refRow, int& carriedBits,
                      uint8_t& carriedByte);
void EncodeFaxG4Row(const uint8_t* row, int64_t width, TStream& stream, int fillOrder,
                    bool& abortFlag, std::vector<uint8_t>& refRow, int& carriedBits,
                    uint8_t& carriedByte);
