/*
 * Remaps the blue, green and red samples of a bitmap in place, each channel on its own, and
 * computes the channel means from which a caller can derive factors. Where a remapping depends on
 * the bitmap's own values, a first pass under a read scope gathers extremes or a histogram, and a
 * second pass writes the rows. The means and the factor tables take ie24RGB alone; stretching and
 * histogram matching also take ieRGB48, through TChannelRow. IEEqualizeChannels counts the
 * reference once and hands one histogram per channel to IEMatchChannelHistogram.
 */
#include "ieimage/proc/iewhitebalance.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/core/iehelpers.h"

namespace {

// Every pixel of an ie24RGB bitmap, read only.
template <class Visit> void ForEachPixel(TIEBitmap& bitmap, Visit visit) {
  TIEAccessScope read(bitmap, iedRead);
  for (int y = 0; y < bitmap.GetHeight(); ++y) {
    const TRGB* p = reinterpret_cast<const TRGB*>(bitmap.GetScanline(y));
    for (int x = 0; x < bitmap.GetWidth(); ++x) visit(p[x]);
  }
}

void ReportBalance(const TIEProgressRecord& progress, int y, int h) {
  // The product is widened because y * 100 leaves the int range above some 21 million rows. The
  // last row of 100 reports 99, so 100 is not reached from here.
  if (progress.Callback) progress.Callback(progress.Sender, static_cast<int>(int64_t{y} * 100 / h));
}

// Sample c (0 blue, 1 green, 2 red) of pixel x in a row, as 16 bits for
// ieRGB48 (words red, green, blue) and as a byte otherwise.
struct TChannelRow {
  // Lets the stretching and matching loops handle both formats with one channel numbering. ieRGB48
  // stores red first, so channel c sits in word 2 - c: blue (c = 0) is at byte 4 of the pixel.
  // Words go through memcpy because Row is a byte pointer without a promise of 16-bit alignment.
  bool Wide;
  uint8_t* Row;
  int Get(int x, int c) const {
    if (!Wide) return Row[3 * int64_t{x} + c];
    uint16_t v;
    std::memcpy(&v, Row + 6 * int64_t{x} + 2 * (2 - c), 2);
    return v;
  }
  void Set(int x, int c, int v) const {
    if (!Wide) {
      Row[3 * int64_t{x} + c] = static_cast<uint8_t>(v);
      return;
    }
    const uint16_t w = static_cast<uint16_t>(v);
    std::memcpy(Row + 6 * int64_t{x} + 2 * (2 - c), &w, 2);
  }
};

bool ChannelFormat(const TIEBitmap& b) { return b.GetPixelFormat() == ie24RGB || b.GetPixelFormat() == ieRGB48; }

}  // namespace

void IEApplyChannelTables(TIEBitmap& bitmap, const double factors[3], const TIEProgressRecord& progress) {
  if (bitmap.GetPixelFormat() != ie24RGB) return;
  // The factor is applied once per possible byte value, not once per pixel. With a factor of 1.5,
  // 100 becomes 150 and 200 becomes 300, held at 255; a negative factor gives 0.
  uint8_t table[3][256];
  for (int c = 0; c < 3; ++c)
    for (int v = 0; v < 256; ++v) table[c][v] = static_cast<uint8_t>(std::clamp(std::trunc(v * factors[c]), 0.0, 255.0));
  for (int y = 0; y < bitmap.GetHeight(); ++y) {
    TRGB* p = reinterpret_cast<TRGB*>(bitmap.GetScanline(y));
    for (int x = 0; x < bitmap.GetWidth(); ++x) {
      p[x].b = table[0][p[x].b];
      p[x].g = table[1][p[x].g];
      p[x].r = table[2][p[x].r];
    }
    ReportBalance(progress, y, bitmap.GetHeight());
  }
}

void IEGrayWorldAverages(TIEBitmap& bitmap, double averages[3]) {
  int64_t sum[3] = {}, count[3] = {};
  auto add = [&](int c, int v) {
    sum[c] += v;
    // Zeros are left out of the count, so the values 0, 0, 90 and 110 average 100 and not 50.
    count[c] += v != 0;
  };
  if (bitmap.GetPixelFormat() == ie24RGB) ForEachPixel(bitmap, [&](const TRGB& p) {
      add(0, p.b);
      add(1, p.g);
      add(2, p.r);
    });
  for (int c = 0; c < 3; ++c) averages[c] = count[c] ? static_cast<double>(sum[c]) / count[c] : 0;
}

void IEAutoWhiteAverages(TIEBitmap& bitmap, double averages[3]) {
  // One count serves all three channels, since a pixel is taken or left as a whole;
  // IEGrayWorldAverages needs a count for each.
  int64_t sum[3] = {}, count = 0;
  if (bitmap.GetPixelFormat() == ie24RGB) ForEachPixel(bitmap, [&](const TRGB& p) {
      double h, s, l;
      IERGB2HSL(p, h, s, l);
      const bool hueLeftOut = (h >= 0.01 && h <= 0.04) || (h >= 0.35 && h <= 0.5) || (h >= 0.57 && h <= 0.59);
      if (hueLeftOut || s >= 0.3 || l <= 0.7) return;
      sum[0] += p.b;
      sum[1] += p.g;
      sum[2] += p.r;
      ++count;
    });
  for (int c = 0; c < 3; ++c) averages[c] = count ? static_cast<double>(sum[c]) / count : 255;
}

void IEAdjustGainOffset(TIEBitmap& bitmap, const TIEProgressRecord& progress) {
  if (!ChannelFormat(bitmap)) return;
  const bool wide = bitmap.GetPixelFormat() == ieRGB48;
  const int w = bitmap.GetWidth(), h = bitmap.GetHeight();
  // The start values lie outside the sample range, so the first sample replaces both. With no
  // pixels hi stays below lo and the factor becomes 0.
  int lo[3] = {INT32_MAX, INT32_MAX, INT32_MAX}, hi[3] = {-1, -1, -1};
  {
    TIEAccessScope read(bitmap, iedRead);
    for (int y = 0; y < h; ++y) {
      const TChannelRow row{wide, bitmap.GetScanline(y)};
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) {
          lo[c] = std::min(lo[c], row.Get(x, c));
          hi[c] = std::max(hi[c], row.Get(x, c));
        }
    }
  }
  const double top = wide ? 65535 : 255;
  // A channel of one value has no range to stretch: it stays.
  double k[3];
  // A factor of 0 marks a channel to skip. For bytes from 50 to 200 the factor is 255 / 150 = 1.7:
  // 50 goes to 0, and 125 goes to 127.5, truncated to 127.
  for (int c = 0; c < 3; ++c) k[c] = hi[c] > lo[c] ? top / (hi[c] - lo[c]) : 0;
  for (int y = 0; y < h; ++y) {
    const TChannelRow row{wide, bitmap.GetScanline(y)};
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c)
        if (k[c] != 0) row.Set(x, c, static_cast<int>((row.Get(x, c) - lo[c]) * k[c]));
    ReportBalance(progress, y, h);
  }
}

void IEMatchChannelHistogram(TIEBitmap& target, int channel, const uint32_t histogram[256], int64_t n) {
  // n is a divisor below, and so is the pixel count, hence the refusal of an empty histogram and
  // an empty target.
  if (!ChannelFormat(target) || target.IsEmpty() || n <= 0 || channel < 0 || channel > 2) return;
  const bool wide = target.GetPixelFormat() == ieRGB48;
  const int w = target.GetWidth(), h = target.GetHeight();
  // Wide samples are counted by their high byte, so the 256-entry tables serve both formats. All
  // wide samples that share a high byte end up with the same value.
  const int shift = wide ? 8 : 0;
  uint64_t own[256] = {};
  {
    TIEAccessScope read(target, iedRead);
    for (int y = 0; y < h; ++y) {
      const TChannelRow row{wide, target.GetScanline(y)};
      for (int x = 0; x < w; ++x) ++own[row.Get(x, channel) >> shift];
    }
  }
  // Equalise (e), then take each level to the reference level whose
  // cumulative share is nearest (f, the first of equals): one table.
  double e[256], f[256];
  uint64_t cumOwn = 0, cumRef = 0;
  for (int i = 0; i < 256; ++i) {
    cumOwn += own[i];
    cumRef += histogram[i];
    e[i] = static_cast<double>(cumOwn) * 255 / (static_cast<double>(w) * h);
    f[i] = static_cast<double>(cumRef) * 255 / static_cast<double>(n);
  }
  int map[256];
  // If half of the target is at 10 and half at 20, e is 127.5 and 255 there. If three quarters of
  // the reference are at 40 and the rest at 200, f is 191.25 from 40 and 255 from 200. Level 10
  // then goes to 40, as 127 is nearer to 191.25 than to 0, and 20 goes to 200.
  for (int v = 0; v < 256; ++v) {
    const int i = static_cast<int>(e[v]);
    int best = 0;
    for (int j = 1; j < 256; ++j)
      if (std::fabs(i - f[j]) < std::fabs(i - f[best])) best = j;
    // Multiplying by 257 repeats the byte in both halves of the word, so 0 stays 0 and 255 becomes
    // 65535.
    map[v] = wide ? best * 257 : best;
  }
  for (int y = 0; y < h; ++y) {
    const TChannelRow row{wide, target.GetScanline(y)};
    for (int x = 0; x < w; ++x) row.Set(x, channel, map[row.Get(x, channel) >> shift]);
  }
}

void IEEqualizeChannels(TIEBitmap& reference, TIEBitmap& target) {
  if (reference.GetPixelFormat() != ie24RGB || reference.IsEmpty() || target.IsEmpty()) return;
  uint32_t histogram[3][256] = {};
  ForEachPixel(reference, [&](const TRGB& p) {
    ++histogram[0][p.b];
    ++histogram[1][p.g];
    ++histogram[2][p.r];
  });
  // n is the number of pixels just counted, which makes the cumulative share of each channel end
  // at exactly 255.
  const int64_t n = int64_t{reference.GetWidth()} * reference.GetHeight();
  for (int c = 0; c < 3; ++c) IEMatchChannelHistogram(target, c, histogram[c], n);
}
