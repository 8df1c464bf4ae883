// Fill, the dot grid and gamma correction.
#include "ieimage/proc/iefill.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/core/iehelpers.h"

namespace {

void ReportFill(const TIEProgressRecord& progress, int percent) {
  if (progress.Callback) progress.Callback(progress.Sender, percent);
}

// The lowest byte of c goes to the first member of TRGB and the top byte is dropped: 0x00112233
// gives 0x33, 0x22, 0x11 in member order.
TRGB Unpack(uint32_t c) {
  return TRGB{static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c >> 16)};
}

}  // namespace

void IEFillColor(TIEBitmap& bitmap, int x1, int y1, uint32_t color, int x2, int y2,
                 const TIEProgressRecord& progress) {
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  // The exclusive x2 and y2 become the last column and row inside the bitmap: x2 = 10 on a bitmap
  // 8 wide gives right = 7. A rectangle wholly outside ends up with right below x1 or bottom below
  // y1.
  const int right = std::min(x2, bitmap.GetWidth()) - 1, bottom = std::min(y2, bitmap.GetHeight()) - 1;
  if (right < x1 || bottom < y1) return;
  const TRGB c = Unpack(color);
  const TIEPixelFormat f = bitmap.GetPixelFormat();
  if (f != ie1g && f != ie8g && f != ie24RGB) {
    bitmap.FillRect(x1, y1, right, bottom, IETRGB2TColor(c));
    return;
  }
  const double factor = 100.0 / ((bottom - y1) + 0.5);
  const uint8_t gray = static_cast<uint8_t>(IEGrayLevel(c));
  for (int y = y1; y <= bottom; ++y) {
    uint8_t* row = bitmap.GetScanline(y);
    if (f == ie1g) {
      for (int x = x1; x <= right; ++x) IESetBit(row, x, c.r != 0);
    } else if (f == ie8g) {
      std::memset(row + x1, gray, static_cast<size_t>(right - x1 + 1));
    } else {
      // Copying the struct's bytes relies on TRGB having the byte order of an ie24RGB pixel. The
      // 64-bit product keeps the offset from overflowing int.
      for (int x = x1; x <= right; ++x) std::memcpy(row + int64_t{3} * x, &c, 3);
    }
    ReportFill(progress, static_cast<int>(factor * (y - y1 + 1)));
  }
}

void IEPaintMark(TIEBitmap& bitmap, int x1, int y1, uint32_t color, int distance, int x2, int y2,
                 const TIEProgressRecord& progress) {
  if (bitmap.GetPixelFormat() != ie24RGB) return;
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  const int right = std::min(x2, bitmap.GetWidth()) - 1, bottom = std::min(y2, bitmap.GetHeight()) - 1;
  if (right < x1 || bottom < y1) return;
  const TRGB c = Unpack(color);
  // Widened before the addition, so the largest int distance does not overflow. A distance of 4
  // gives a period of 5, marking x1, x1 + 5 and so on; a negative one acts as 0 and marks every
  // pixel.
  const int64_t period = int64_t{std::max(distance, 0)} + 1;
  for (int y = y1; y <= bottom; ++y) {
    // Rows are counted from the clipped corner, so with y1 = -3 the first marked row is 0.
    if ((y - y1) % period == 0) {
      uint8_t* row = bitmap.GetScanline(y);
      for (int64_t x = x1; x <= right; x += period) std::memcpy(row + 3 * x, &c, 3);
    }
    ReportFill(progress, static_cast<int>((y - y1 + 1) * 100 / ((bottom - y1) + 0.5)));
  }
}

// For gamma above 1 the exponent 1 / gamma brightens the middle values: with gamma 2, entry 64 is
// sqrt(64 / 255) x 255 = 127.75, stored as 128. The clamp must precede the cast, because a
// negative gamma gives powers above 1.
void IEGammaTable8(double gamma, uint8_t table[256]) {
  for (int i = 0; i < 256; ++i)
    table[i] = static_cast<uint8_t>(std::clamp(std::nearbyint(std::pow(i / 255.0, 1 / gamma) * 255), 0.0, 255.0));
}

void IEGammaTable16(double gamma, uint16_t* table) {
  for (int i = 0; i < 65536; ++i)
    table[i] = static_cast<uint16_t>(
        std::clamp(std::nearbyint(std::pow(i / 65535.0, 1 / gamma) * 65535), 0.0, 65535.0));
}

void IEGammaCorrect24(TIEBitmap& bitmap, int channels, const TIEProgressRecord& progress, double gamma) {
  if (bitmap.GetPixelFormat() != ie24RGB) return;
  uint8_t table[256];
  IEGammaTable8(gamma, table);
  const int h = bitmap.GetHeight(), w = bitmap.GetWidth();
  // ie24RGB holds blue, green, red.
  const bool on[3] = {(channels & ieGammaBlue) != 0, (channels & ieGammaGreen) != 0, (channels & ieGammaRed) != 0};
  for (int y = 0; y < h; ++y) {
    uint8_t* p = bitmap.GetScanline(y);
    for (int x = 0; x < w; ++x, p += 3)
      for (int k = 0; k < 3; ++k)
        if (on[k]) p[k] = table[p[k]];
    // y is the number of rows before this one, so an image of four rows reports 0, 25, 50 and 75.
    ReportFill(progress, static_cast<int>(y * 100.0 / h));
  }
}

void IEGammaCorrect48(TIEBitmap& bitmap, int channels, const TIEProgressRecord& progress, double gamma) {
  if (bitmap.GetPixelFormat() != ieRGB48) return;
  std::vector<uint16_t> table(65536);
  IEGammaTable16(gamma, table.data());
  const int h = bitmap.GetHeight(), w = bitmap.GetWidth();
  // ieRGB48 holds red, green, blue.
  const bool on[3] = {(channels & ieGammaRed) != 0, (channels & ieGammaGreen) != 0, (channels & ieGammaBlue) != 0};
  for (int y = 0; y < h; ++y) {
    uint8_t* row = bitmap.GetScanline(y);
    for (int64_t i = 0; i < int64_t{w} * 3; ++i) {
      // Samples are interleaved, so i % 3 is the channel's index in on.
      if (!on[i % 3]) continue;
      uint16_t v;
      std::memcpy(&v, row + 2 * i, 2);
      v = table[v];
      std::memcpy(row + 2 * i, &v, 2);
    }
    ReportFill(progress, static_cast<int>(y * 100.0 / h));
  }
}
