#pragma once
// Wireless bitmaps (type 0): a header of multi-byte integers (type, fixed
// header, width, height) and rows of (width + 7) / 8 bytes, bit 7 leftmost,
// set bits white. Sizes of up to 2^28 - 1 are read and written in full.
#include <cstdint>
#include <vector>

#include "ieimage/codecs/codeccommon.h"
#include "ieimage/io/ieprogress.h"
#include "platform/stream.h"

class TIEBitmap;
class TIOParamsVals;

// Largest value a multi-byte integer of four bytes holds.
inline constexpr int64_t IEWBMPMaxInt = (int64_t{1} << 28) - 1;

// One multi-byte integer: 7 bits a byte, most significant first, bit 7 set
// on every byte but the last. -1 when the stream ends inside it or it runs
// past four bytes.
int64_t ReadWBMPInt(TStream& stream);
// The bytes of value (0..IEWBMPMaxInt): as few as it takes, at least one.
std::vector<uint8_t> IEWBMPIntBytes(uint32_t value);

// Whether a picture of width x height may be read from the available bytes
// after the header. Rows are stored as they are, so at least half of them
// must be there, unless the picture is small even as the 24-bit image that
// viewers and converters make of it (a cut small file still loads, the rows
// it lacks black).
inline bool IEWBMPDataCanFill(int64_t width, int64_t height, int64_t available) {
  return IECodecSidesOK(width, height) && IECodecSizeOK(width * height * 3, (width + 7) / 8 * height, available);
}

// Reads a type-0 image into an ie1g bitmap; a non-zero type or fixed header,
// or a zero width or height, sets the abort flag.
void ReadWBMPStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool parametersOnly,
                    TIEProgressRecord& progress);
// Writes the bitmap (an ie1g copy of any other format) at its full size.
void WriteWBMPStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRecord& progress);
