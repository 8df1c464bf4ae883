#pragma once
// Shrink-on-load for the command line and the batch: when the first change
// of a file's pixels is a filtered resize, a reader that can decode at a
// reduced scale stops at the smallest one that still holds the target size:
// JPEG by its DCT scaling (1/2, 1/4, 1/8), JPEG 2000 by dropping resolution
// levels, camera RAW by developing at half size. The resize then takes its
// sizes from the file's full size, so that its result has the size of a full
// decode's and differs from it only within the filter's tolerance.
#include <cstdint>
#include <string>

class TIEImageIO;
class TIOParamsVals;

// The types that can be decoded smaller: JPEG, JPEG 2000 files and code
// streams, camera RAW.
bool CanShrinkOnLoad(int32_t fileType);

// The size a full decode of the file gives, from its header. False for a
// type that cannot be decoded smaller, a camera file whose half size is not
// half its full size, or a header that cannot be read.
bool ReadFullSize(const std::string& fileName, int32_t fileType, int& width, int& height);

// Asks io's reader (after the parameters' defaults are set, before the load)
// for the smallest scale at which the file still holds width x height (a
// side of 1 holds anything). fullWidth and fullHeight: the file's full size
// when known, else 0 (read from the header when the type needs it). Other
// types are left alone.
void RequestShrinkOnLoad(TIEImageIO& io, const std::string& fileName, int32_t fileType, int width, int height,
                         int fullWidth = 0, int fullHeight = 0);

// After a load: true with the file's full size when the image was decoded
// smaller than that; false when it has the file's full size.
bool DecodedFromFullSize(const TIOParamsVals& params, int& width, int& height);

// How often width x height can be halved (at most maxHalvings times, the
// sides rounded down) and still hold targetWidth x targetHeight.
int HalvingsAbove(int width, int height, int targetWidth, int targetHeight, int maxHalvings);
