/*
 * Rewrites the three colour samples of each pixel in place, taking them from the channels an order
 * string names. The string is turned into source indices and fully checked before the first pixel
 * is touched, so a bad order changes nothing. One template then serves both sample widths, with a
 * position table hiding the different channel sequence of the two formats.
 */
#include "ieimage/proc/iechannels.h"

#include <cstring>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/proc/ieconvolve.h"

namespace {
// Index into (blue, green, red, zero) of an order character; -1 for any other.
int SourceOf(char c) {
  switch (c) {
    case 'B': case 'b': return 0;
    case 'G': case 'g': return 1;
    case 'R': case 'r': return 2;
    case '0': return 3;
    default: return -1;
  }
}

// S is the sample type, at[k] the position of channel k (blue, green, red) in a pixel.
template <class S>
void Reorder(TIEBitmap& bitmap, const int (&source)[3], const int (&at)[3], TObject* sender,
             const TIEProgressEvent& progress) {
  const int w = bitmap.GetWidth(), h = bitmap.GetHeight();
  for (int y = 0; y < h; ++y) {
    uint8_t* p = bitmap.GetScanline(y);
    for (int x = 0; x < w; ++x, p += 3 * sizeof(S)) {
      S in[4] = {};
      // All three samples are read before any is written, since an exchange would otherwise pick
      // up an already replaced value. in[3] stays zero and supplies the '0' source.
      for (int k = 0; k < 3; ++k) std::memcpy(&in[k], p + at[k] * sizeof(S), sizeof(S));
      for (int k = 0; k < 3; ++k) std::memcpy(p + at[k] * sizeof(S), &in[source[k]], sizeof(S));
    }
    if (progress) progress(sender, static_cast<int>(static_cast<double>(y) / h * 100));
  }
}
}  // namespace

void IEReorderChannels(TIEBitmap& bitmap, const std::string& order, TObject* sender, const TIEProgressEvent& progress) {
  const TIEPixelFormat format = bitmap.GetPixelFormat();
  if ((format != ie24RGB && format != ieRGB48) || order.size() < 3) return;
  const int source[3] = {SourceOf(order[0]), SourceOf(order[1]), SourceOf(order[2])};
  for (int s : source)
    if (s < 0) return;
  // The tables give the positions of blue, green and red: blue comes first in ie24RGB, red first
  // in ieRGB48.
  if (format == ie24RGB) Reorder<uint8_t>(bitmap, source, {0, 1, 2}, sender, progress);
  else Reorder<uint16_t>(bitmap, source, {2, 1, 0}, sender, progress);
}

void IEFilterToText(const TIEFilter3x3& filter, std::string& text) {
  text.clear();
  for (const auto& row : filter.Values)
    for (int32_t v : row) text += std::to_string(v) + "/" + std::to_string(filter.Divisor);
}
