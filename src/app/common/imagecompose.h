#pragma once
// Compositions on a working image that the command line's operations and the
// batch's transform chain share: new pictures, a rectangle cut into a new
// picture, the image placed on a canvas, and a picture merged over the image
// as a layer. Colours have red in the low byte.
#include <cstdint>
#include <string>

#include "ieimage/core/ieutils.h"
#include "platform/object.h"

class TIEBitmap;
class TIEImageIO;

// A colour (red in the low byte) as blue, green, red bytes.
TRGB ColorToRGB(uint32_t color);

// The image as blue, green, red (how it is drawn onto another picture);
// raises EOutOfMemory when it cannot be converted.
void To24Bit(TIEBitmap& bitmap);
// A new 24-bit picture filled with color; raises EImageTooLarge when it does
// not fit in the memory the process can still use (nothing is allocated
// then), EOutOfMemory when it cannot be had.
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
// The picture laid over the image as a watermark: drawn at (x, y) on a sheet
// of the image's size filled with transparentColor (cut where it leaves the
// sheet; its own transparent parts show the sheet), then merged by
// MergeOverlayLayer. The picture is changed. progress (when given) hears
// the percent done between the steps, and may raise to end the work.
void LayPictureOver(TIEBitmap& image, TIEBitmap& picture, uint32_t transparentColor, int32_t x, int32_t y,
                    int32_t transparency, const TIEProgressEvent& progress = {});
// The top-left corner that centres a picture of width x height on the
// image, halves to even.
void CentredPosition(const TIEBitmap& image, int32_t width, int32_t height, int32_t& x, int32_t& y);
// A frame laid over the image as its mask. The frame (changed) is turned by
// 90 degrees counter-clockwise when rotate, stretched to the image's size and,
// with invertBlackCorner, inverted when its top-left pixel is pure black; its
// red channel is then the opacity with which it covers the image. The image
// becomes 24-bit without alpha (what alpha is left blends toward background).
// progress as for LayPictureOver (also within the turn and the stretch).
void LayMaskFrame(TIEBitmap& image, TIEBitmap& frame, bool rotate, bool invertBlackCorner, uint32_t background,
                  const TIEProgressEvent& progress = {});
// Loads a picture to draw over an image (a watermark, an added image) into
// io: only a regular file is opened (a FIFO or a device would block or never
// end). Raises EInvalidGraphic with failure when no image came.
void LoadOverlayPicture(TIEImageIO& io, const std::string& fileName, const std::string& failure);
