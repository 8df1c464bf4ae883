#pragma once
// Colour reduction of a plain bitmap through an in-memory BMP file: 1 bit
// for at most 2 colours, 4 for at most 16, 8 for at most 256, 24 above.
// 1 and 4 bits map each pixel to the nearest colour of the bitmap's own
// colour table (when it has one that fits) or of the default table (black
// and white; the 16 standard colours), the first entry winning ties. 8 bits
// go through the histogram quantizer below.
#include <cstdint>
#include <memory>
#include <vector>

#include "ieimage/bitmap/vclbitmap.h"
#include "platform/stream.h"

// The 16 standard colours of a 4-bit bitmap, in table order.
extern const TRGBQuad kStandard16Colors[16];

// Builds the reduced BMP stream and loads the bitmap from it (colours > 0).
void ReduceBitmapColors(TBitmap* bitmap, int colors);
// The BMP file of the bitmap at the depth for colours, positioned at its
// start. A bitmap already at that depth is written as it is. An empty bitmap
// raises EInvalidGraphic "Bitmap image is not valid".
std::unique_ptr<TMemoryStream> ColorsToDIBStream(const TBitmap& bitmap, int colors);
// Reads a BMP file of 1, 4, 8 or 24 bits (bottom-up, uncompressed) into a
// plain bitmap; raises EInvalidGraphic when it is not one.
void LoadBitmapFromDIBStream(TStream& stream, TBitmap& bitmap);

// The histogram quantizer over rows of blue, green, red pixels given bottom
// row first (as a bottom-up bitmap holds them): a palette of 256 entries
// (the most frequent colours, the rest gray 128) and one index per pixel.
struct THistogramResult {
  std::vector<TRGBQuad> Palette;
  std::vector<uint8_t> Indices;  // width x height, in the rows' order
  uint8_t Masks[3] = {255, 255, 255};  // red, green, blue as the count ended
};
THistogramResult QuantizeHistogram(const std::vector<const uint8_t*>& rows, int width, int targetColors);
