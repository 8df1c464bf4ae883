// Threshold to one bit, gray histogram and mean colour.
#include "ieimage/proc/iethreshold.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/core/iehelpers.h"

// The counters are cleared before the check for an empty bitmap, so the caller gets 256 zeros in
// that case and not old contents.
void IEGrayHistogram(TIEBitmap& bitmap, uint32_t histogram[256]) {
  std::fill(histogram, histogram + 256, 0u);
  const int width = bitmap.GetWidth();
  if (bitmap.IsEmpty()) return;
  std::vector<TRGB> rgb(static_cast<size_t>(width));
  TIEAccessScope read(bitmap, iedRead);
  for (int y = 0; y < bitmap.GetHeight(); ++y) {
    bitmap.GetRowAsRGB(y, rgb.data());
    for (const TRGB& p : rgb) ++histogram[IEGrayLevel(p)];
  }
}

int IEMaxEntropyThreshold(const uint32_t histogram[256]) {
  double total = 0;
  for (int i = 0; i < 256; ++i) total += histogram[i];
  // Without any counted pixel the divisions by total below would be meaningless, so the no-split
  // value is returned.
  if (total <= 0) return ieThresholdMaxEntropy;
  double p[256], ht = 0;
  for (int i = 0; i < 256; ++i) {
    p[i] = histogram[i] / total;
    // Empty levels are skipped because 0 * log(0) would turn the whole sum into NaN.
    if (p[i] > 0) ht -= p[i] * std::log(p[i]);
  }
  // The arg-max over the candidates that split the image: a two-level image
  // scores 0 at its split and still gets it.
  int best = ieThresholdMaxEntropy;
  // Starting at minus infinity lets the first valid candidate win whatever its score. As only a
  // strictly better score replaces it, ties keep the lowest t: an image of levels 10 and 200 alone
  // gets 11, not 200.
  double bestScore = -std::numeric_limits<double>::infinity();
  double hb = 0, below = 0;
  for (int t = 1; t < 256; ++t) {
    below += histogram[t - 1];
    if (p[t - 1] > 0) hb -= p[t - 1] * std::log(p[t - 1]);
    if (below == 0 || below == total) continue;  // 0 < P < 1, counted exactly
    const double P = below / total;
    // The entropy of the levels below t is log(P) + hb / P, that of the rest log(1 - P) + (ht -
    // hb) / (1 - P); the two logarithms are joined as log(P - P * P). Two equally frequent levels
    // give -1.386 + 0.693 + 0.693 = 0.
    const double score = std::log(P - P * P) + hb / P + (ht - hb) / (1 - P);
    if (score > bestScore) {
      bestScore = score;
      best = t;
    }
  }
  return best;
}

void IEGetAverageValues(TIEBitmap& bitmap, int& red, int& green, int& blue) {
  // Set ahead of the check for an empty bitmap, so the outputs are defined on every return.
  red = green = blue = 128;
  const int width = bitmap.GetWidth(), height = bitmap.GetHeight();
  if (bitmap.IsEmpty()) return;
  const TIEPixelFormat format = bitmap.GetPixelFormat();
  int64_t total[3] = {0, 0, 0};
  std::vector<TRGB> rgb(static_cast<size_t>(width));
  TIEAccessScope read(bitmap, iedRead);
  for (int y = 0; y < height; ++y) {
    int64_t sum[3] = {0, 0, 0};
    if (format == ie16g || format == ieRGB48) {
      // 16-bit samples scale by 255 / 65535, not by their high byte.
      const uint8_t* row = bitmap.GetScanline(y);
      const int channels = format == ie16g ? 1 : 3;
      for (int x = 0; x < width; ++x)
        for (int c = 0; c < 3; ++c) {
          // Samples are two bytes, low byte first. For ie16g the offset ignores c, so the one gray
          // sample is counted in all three sums.
          const uint8_t* s = row + 2 * (static_cast<int64_t>(x) * channels + (channels == 1 ? 0 : c));
          // A sample of 256 becomes 256 * 255 / 65535 = 0, where its high byte would give 1. The
          // largest product, 65535 * 255, still fits an int.
          sum[c] += (s[0] | (s[1] << 8)) * 255 / 65535;
        }
    } else {
      bitmap.GetRowAsRGB(y, rgb.data());
      for (const TRGB& p : rgb) {
        sum[0] += p.r;
        sum[1] += p.g;
        sum[2] += p.b;
      }
    }
    // Each row's mean is truncated before it is added: levels 10, 10, 11 contribute 31 / 3 = 10.
    for (int c = 0; c < 3; ++c) total[c] += sum[c] / width;
  }
  red = static_cast<int>(total[0] / height);
  green = static_cast<int>(total[1] / height);
  blue = static_cast<int>(total[2] / height);
}

void IEThresholdTo1Bit(TIEBitmap& source, TIEBitmap& dest, int threshold, const TIEProgressRecord& progress) {
  // Source and dest must be different objects, because dest may be reallocated below before the
  // source has been read.
  if (&source == &dest) return;
  const TIEPixelFormat format = source.GetPixelFormat();
  if (format == ieNull || source.IsEmpty()) return;
  if (format == ie1g) {
    dest.AssignImage(source);
    return;
  }
  const int width = source.GetWidth(), height = source.GetHeight();
  if (dest.GetPixelFormat() != ie1g || dest.GetWidth() != width || dest.GetHeight() != height)
    if (!dest.Allocate(width, height, ie1g)) return;
  // The extra half row keeps the reported percentage below 100: four rows report 22, 44, 66 and
  // 88.
  const double factor = 100.0 / (height + 0.5);
  int t = threshold;
  if (t == ieThresholdAuto) {
    int r, g, b;
    IEGetAverageValues(source, r, g, b);
    t = IEGrayLevel(IECreateRGB(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)));
    // A mean of black keeps black pixels black: an almost black image (a thin
    // white line, resampled) would otherwise turn all white.
    t = std::max(t, 1);
  } else if (t == ieThresholdMaxEntropy) {
    uint32_t histogram[256];
    IEGrayHistogram(source, histogram);
    // An image of a single gray level leaves t at -2, which every level reaches, so dest becomes
    // all white.
    t = IEMaxEntropyThreshold(histogram);
  }
  std::vector<TRGB> rgb(static_cast<size_t>(width));
  TIEAccessScope read(source, iedRead);
  TIEAccessScope write(dest, iedWrite);
  for (int y = 0; y < height; ++y) {
    source.GetRowAsRGB(y, rgb.data());
    uint8_t* out = dest.GetScanline(y);
    // Packs eight pixels per byte with the leftmost in the highest bit. At width 10 the second
    // byte holds two pixels and its six low bits stay 0.
    for (int x0 = 0; x0 < width; x0 += 8) {
      uint8_t byte = 0;
      const int n = std::min(8, width - x0);
      for (int i = 0; i < n; ++i)
        if (IEGrayLevel(rgb[static_cast<size_t>(x0 + i)]) >= t) byte |= static_cast<uint8_t>(0x80 >> i);
      out[x0 >> 3] = byte;
    }
    if (progress.Callback) progress.Callback(progress.Sender, static_cast<int>(std::trunc((y + 1) * factor)));
  }
}
