#pragma once
// Compositions on a working image that the command line's operations and the
// batch's transform chain share: new pictures, a rectangle cut into a new
// picture, the image placed on a canvas, and a picture merged over the image
// as a layer. Colours have red in the low byte.
#include <cstdint>
#include <string>

#include "ieimage/core/ieutils.h"

class TIEBitmap;
class TIEImageIO;

// A colour (red in the low byte) as blue, green, red bytes.
TRGB ColorToRGB(uint32_t color);

// The image as blue, green, red (how it is drawn onto another picture);
// raises EOutOfMemory when it cannot be converted.
void To24Bit(TIEBitmap& bitmap);
// A new 24-bit picture filled with color; raises EOutOfMemory when it cannot be had.
void NewPicture(TIEBitmap& picture, int32_t width, int32_t height, uint32_t color);
// The image becomes the width x height rectangle at (x, y), parts outside
// the image filled with color.
void CropToPicture(TIEBitmap& image, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t color);
// The image becomes a canvas of width x height filled with color, with the
// image placed by position 1 to 9 (row by row from the top left; left, centre
// and right columns, centres rounded half to even); another position leaves
// the canvas empty. A smaller canvas cuts the image.
void PlaceOnCanvas(TIEBitmap& image, int32_t width, int32_t height, int position, uint32_t color);
// The overlay (the image's size, 24-bit) merged over the image as a layer of
// the given transparency (255 opaque), its pixels of exactly transparentColor
// left out.
void MergeOverlayLayer(TIEBitmap& image, TIEBitmap& overlay, uint32_t transparentColor, int32_t transparency);
// Loads a picture to draw over an image (a watermark, an added image) into
// io: only a regular file is opened (a FIFO or a device would block or never
// end). Raises EInvalidGraphic with failure when no image came.
void LoadOverlayPicture(TIEImageIO& io, const std::string& fileName, const std::string& failure);
