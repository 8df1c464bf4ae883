#pragma once
// Targa files: an 18-byte header (ID length, colour-map type, image type,
// colour-map description, origin, width, height, pixel depth, descriptor),
// numbers little-endian.
#include "platform/stream.h"

// True when the 18-byte header at the stream's position has image type 1 to 3
// (raw colour-mapped, true-colour, gray) or 9 to 11 (the same run-length
// coded), pixel depth 1, 4, 8, 16, 24 or 32, colour-map type 0 or 1, and a
// non-zero width and height. The stream position is kept.
bool IsTGAStream(TStream& stream);
