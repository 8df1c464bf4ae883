#pragma once
// PCX images: a 128-byte header (manufacturer 10, version, encoding, bits per
// pixel of a plane, window, resolution, 16-entry palette, planes, bytes per
// plane line), then for each row its plane lines, raw or run-length coded
// (a byte of 192 or more counts its low 6 bits of the byte that follows);
// 256-colour images end with the byte 12 and a 768-byte palette. Numbers are
// little-endian. Bad data set the progress record's abort flag.
#include <cstdint>
#include <vector>

#include "ieimage/io/ieprogress.h"
#include "platform/stream.h"

class TIEBitmap;
class TIOParamsVals;

// Run-length codes count bytes taken from source at first, first + stride,
// ... into dest (appended): runs of 2 to 63, and single bytes of 192 and more,
// as a count byte and the value; other bytes as they are. An odd count is
// followed by one 0 byte (the padding of an even line length). Returns the
// bytes appended.
int64_t EncodePCXRLE(std::vector<uint8_t>& dest, const uint8_t* source, int64_t count, int64_t first,
                     int64_t stride);

// Reads the image at the stream's position, size bytes long (the rest of the
// stream for a PCX file, a page's length in a DCX file). One plane of 1 bit
// gives ie1g (bit 1 white); one plane of 2, 4 or 8 bits, one to four planes
// of 1 bit and three planes of 8 bits give ie24RGB; other layouts set the
// abort flag.
void ReadPCXStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, int64_t size,
                   TIEProgressRecord& progress, bool parametersOnly);

// Writes the bitmap at the stream's position: BITSPERSAMPLE 1 one plane of 1
// bit; else by BITSPERSAMPLE x SAMPLESPERPIXEL 4 (16 quantized colours in the
// header), 8 (256 colours at the end) and anything else 24 (three planes).
// PCX_COMPRESSION not 0 codes the lines; PCX_VERSION goes into the header.
void WritePCXStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRecord& progress);
