#pragma once
// Decoder of lossless JPEG frames (ITU-T T.81 process 14: SOF3, Huffman
// coding) as DICOM stores them (transfer syntaxes 1.2.840.10008.1.2.4.57 and
// 1.2.840.10008.1.2.4.70). Self-contained: it does not use the JPEG library.
//
// It handles predictors 1 to 7, precisions 2 to 16, one to four components in
// one interleaved scan (sampling factors 1), restart intervals (counted in
// MCUs, the prediction restarting as at the top of the scan) and the point
// transform (samples come out shifted left by it). Huffman tables are taken
// by the scan's table selectors.
#include <cstdint>

#include "ieimage/io/ieprogress.h"
#include "platform/stream.h"

// Decodes the frame whose fragment (from its SOI marker) starts at the
// stream's position and is fragmentLength bytes long (0: the rest of the
// stream). The caller's block holds width x height x components samples, line
// after line, components interleaved; the frame must have exactly that size.
// Precisions up to 8 are written to out8 when it is given, otherwise (and for
// every precision above 8) to out16. The block used is cleared before decoding.
//
// Returns false, without touching either block, for: a fragment under 32
// bytes or longer than the stream, a broken marker segment, a frame that is
// not lossless, a frame of another size than the block, a missing or broken
// Huffman table, an unsupported scan, or no block for the precision. Returns
// false after decoding has begun only when progress.AbortFlag is raised.
// Entropy data that ends early leaves the lines not reached cleared; bad codes
// give wrong samples, never a read or write outside the fragment or the block.
// Progress is reported as the part of the fragment consumed, in percent,
// through progress.Callback. Once the fragment has been read the stream stands
// after it.
bool DecodeLosslessJPEGFrame(TStream& stream, uint16_t* out16, uint8_t* out8, int64_t width, int64_t height,
                             int components, const TIEProgressRecord& progress, int64_t fragmentLength);
