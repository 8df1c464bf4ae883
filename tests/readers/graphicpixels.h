/*
 * Has the graphic assign itself to a temporary bitmap, then unpacks that pixel by pixel into three
 * bytes each, row 0 first, with no padding between rows.
 */
#pragma once
// A graphic's pixels as rows of red, green, blue, whatever its bitmap format
// (1, 4 and 8 bits through the colour table; 15, 24 and 32 bits).
#include <cstdint>
#include <vector>

#include "readers/graphic.h"

inline std::vector<uint8_t> RGBOf(const TGraphic& graphic) {
  TBitmap b;
  graphic.AssignTo(b);
  std::vector<uint8_t> rgb;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      const uint8_t* row = b.Scanline(y);
      const TPixelFormat f = b.PixelFormat();
      if (f == pf24bit || f == pf32bit) {
        const int n = f == pf32bit ? 4 : 3;
        // Pixels are stored blue first, so the order is turned round; a fourth byte is dropped.
        rgb.insert(rgb.end(), {row[n * x + 2], row[n * x + 1], row[n * x]});
      } else if (f == pf15bit) {
        const uint16_t v = static_cast<uint16_t>(row[2 * x] | row[2 * x + 1] << 8);
        // Five bits are shifted up without filling the low three, so full intensity 31 gives 248,
        // not 255.
        rgb.insert(rgb.end(), {static_cast<uint8_t>((v >> 10 & 31) << 3), static_cast<uint8_t>((v >> 5 & 31) << 3),
                               static_cast<uint8_t>((v & 31) << 3)});
      } else {
        // The leftmost pixel sits in the highest bits: at 1 bit, x = 10 reads bit 5 of byte 1.
        const int index = f == pf1bit   ? (row[x / 8] >> (7 - x % 8)) & 1
                          : f == pf4bit ? ((x & 1) ? row[x / 2] & 15 : row[x / 2] >> 4)
                                        : row[x];
        const TRGBQuad q = b.ColorTable()[index];
        rgb.insert(rgb.end(), {q.rgbRed, q.rgbGreen, q.rgbBlue});
      }
    }
  return rgb;
}
