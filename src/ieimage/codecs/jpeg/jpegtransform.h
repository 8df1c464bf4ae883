#pragma once
// Lossless JPEG transforms in the DCT domain: rotation, mirroring, transposition
// and cutting, without decoding the pixels.
#include <cstdint>
#include <string>

#include "ieimage/io/ieprogress.h"
#include "platform/stream.h"

// Transform codes.
enum TIEJpegTransform : int {
  jtNone = 0, jtCut = 1, jtHorizFlip = 2, jtVertFlip = 3, jtTranspose = 4, jtTransverse = 5,
  jtRotate90 = 6, jtRotate180 = 7, jtRotate270 = 8
};
// Which markers travel to the result.
enum TIEJpegCopyMarkers : int { jcCopyNone = 0, jcCopyComments = 1, jcCopyAll = 2 };

// Transforms the JPEG found at the source's position (or up to 149 bytes after
// it) and writes the result at the destination's position. Edge blocks that
// cannot be transformed are dropped; gray keeps only the luminance of a YCbCr
// or gray file. A cut keeps the rectangle left..right, top..bottom (inclusive),
// clipped to the image, extended left and up to the start of the block row and
// column that hold its top-left pixel. With updateEXIF the result's EXIF
// block gets a thumbnail of the result and, unless cut, orientation 1.
// Failure sets the abort flag and writes nothing.
void JpegLosslessTransform(TStream& source, TStream& destination, TIEProgressRecord& progress, int transform,
                           bool gray, int copyMarkers, int left, int top, int right, int bottom,
                           bool updateEXIF = false);

// JpegLosslessTransform with a private abort flag; true when it stayed clear.
bool IEJpegLosslessTransformStream(TStream& source, TStream& destination, int transform, bool gray, int copyMarkers,
                                   int left, int top, int right, int bottom, bool updateEXIF = false);
// The same from file to file. The source is read whole before the destination
// is written through a temporary file renamed over it on success, so the
// destination may be the source itself and a failure leaves it untouched.
// False when a file cannot be read or written or the transform failed.
bool IEJpegLosslessTransformFile(const std::string& sourceFile, const std::string& destinationFile, int transform,
                                 bool gray, int copyMarkers, int left, int top, int right, int bottom,
                                 bool updateEXIF = false);
