#pragma once
// Shrink-on-load for the command line and the batch: when the first change
// of a file's pixels is a filtered resize, a reader that can decode at a
// reduced scale stops at the smallest one that still holds the target size
// a margin over (a reduced decode is a cruder filter than the resize's; the
// resize that follows must do enough of the reduction): JPEG by its DCT
// scaling (holding the size twice over), JPEG 2000 by dropping resolution
// levels and camera RAW by developing at half size (three times). The
// resize then takes its sizes from the file's full size, so that its result
// has the size of a full decode's, and it resamples the decode with the
// positions of the decoded samples within the file's picture, so that the
// picture stays in place and differs from the full decode's resize only
// within the filter's tolerance.
#include <cstdint>
#include <string>

#include "ieimage/proc/ieresample.h"

class TIEImageIO;
class TIEImageProc;
class TIOParamsVals;

// How a reduced decode samples the file's picture: the picture's full size,
// and where each decoded sample lies in it (sample m at Origin + m x Spacing
// of the full picture's pixels on both axes; the last column and row at
// LastX and LastY when not negative).
struct TReducedDecode {
  int FullWidth = 0, FullHeight = 0;
  double Spacing = 1, Origin = 0;
  double LastX = -1, LastY = -1;
};

// The filters a reduced decode can be resized with: those with a weight
// function, whose samples can be placed anywhere.
bool CanShrinkFor(TResampleFilter filter);

// The types that can be decoded smaller: JPEG, JPEG 2000 files and code
// streams, camera RAW.
bool CanShrinkOnLoad(int32_t fileType);

// The size a full decode of the file gives, from its header. False for a
// type that cannot be decoded smaller, a camera file whose half size is not
// half its full size, or a header that cannot be read.
bool ReadFullSize(const std::string& fileName, int32_t fileType, int& width, int& height);

// How many times over a reduced decode of JPEG 2000 and camera files holds
// the size of the resize that follows it.
constexpr int kShrinkMargin = 3;

// How many times over a reduced JPEG decode holds the size of the resize
// that follows it.
constexpr int kJPEGShrinkMargin = 2;

// The halvings of a JPEG decode (0 to 3: 1/1 to 1/8) for a resize of the
// file's width x height to targetWidth x targetHeight: the most whose
// decode holds the target kJPEGShrinkMargin times over, a side of 1 holding
// anything the decode has. Against the exact Lanczos3 reduction of the full
// decode the result stays at or above vipsthumbnail's, which decodes at the
// same scale (54.9 against 53.7 dB for a 96-megapixel photo at 1/4, 42.9
// against 40.9 dB at worst on small photographs at 1/8); a margin of 3
// kept 3 dB more for four times the decoded pixels, a margin of 1 fell
// 7 dB below vipsthumbnail.
int JPEGHalvingsAbove(int width, int height, int targetWidth, int targetHeight);

// Asks io's reader (after the parameters' defaults are set, before the load)
// for the smallest scale at which the file still holds width by height the
// type's margin over (a side of 1 holds anything). fullWidth and fullHeight:
// the file's full size when known, else 0 (read from the header). Other
// types are left alone.
void RequestShrinkOnLoad(TIEImageIO& io, const std::string& fileName, int32_t fileType, int width, int height,
                         int fullWidth = 0, int fullHeight = 0);

// After a load: true with the file's full size and the decoded samples'
// places when the image was decoded smaller than that; false when it has the
// file's full size.
bool DecodedFromFullSize(const TIOParamsVals& params, TReducedDecode& decode);

// Resizes the image proc holds, a reduced decode, to width x height of the
// full picture with filter (applied even at the image's own size). Filters
// CanShrinkFor refuses resample the image as it stands.
void ResampleReducedDecode(TIEImageProc& proc, const TReducedDecode& decode, int width, int height,
                           TResampleFilter filter);

// How often width x height can be halved (at most maxHalvings times, the
// sides rounded down) and still hold targetWidth x targetHeight.
int HalvingsAbove(int width, int height, int targetWidth, int targetHeight, int maxHalvings);
