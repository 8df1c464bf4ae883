// Resampling: the filter table, the dispatcher, the nearest-neighbour stretch
// and the fill of transparent pixels.
#include "ieimage/proc/ieresample.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <vector>

#include "ieimage/proc/ieresample_workers.h"

namespace {

// The filter functions give the weight of a sample at distance x from the target point, and 0
// outside their reach.
double Triangle(double x) {
  const double a = std::fabs(x);
  return a < 1 ? 1 - a : 0;
}
// The cubic 2a^3 - 3a^2 + 1: it runs from 1 at 0 through 0.5 at 0.5 to 0 at 1, and is flat at both
// ends.
double Hermite(double x) {
  const double a = std::fabs(x);
  return a < 1 ? (2 * a - 3) * a * a + 1 : 0;
}
// Two parabolas that meet at 0.5, where both give 0.5.
double Bell(double x) {
  const double a = std::fabs(x);
  if (a < 0.5) return 0.75 - a * a;
  if (a < 1.5) return 0.5 * (a - 1.5) * (a - 1.5);
  return 0;
}
// The weight is 2/3 at 0 and 1/6 at 1, so neighbours count even exactly on a sample and the result
// is always softened.
double BSpline(double x) {
  const double a = std::fabs(x);
  if (a < 1) return a * a * a / 2 - a * a + 2.0 / 3;
  if (a < 2) return (2 - a) * (2 - a) * (2 - a) / 6;
  return 0;
}
double Sinc(double x) {
  // The limit at 0, where the quotient below would be 0 / 0.
  if (x == 0) return 1;
  const double px = std::numbers::pi * x;
  return std::sin(px) / px;
}
double Lanczos3(double x) { return std::fabs(x) < 3 ? Sinc(x) * Sinc(x / 3) : 0; }
// The Mitchell-Netravali cubic with B = C = 1/3. Both pieces give 1/18 at 1, and the outer one
// goes slightly negative before 2, which keeps edges crisp.
double Mitchell(double x) {
  const double a = std::fabs(x);
  if (a < 1) return (7 * a * a * a - 12 * a * a + 16.0 / 3) / 6;
  if (a < 2) return (-(7.0 / 3) * a * a * a + 12 * a * a - 20 * a + 32.0 / 3) / 6;
  return 0;
}
// Open on one side, so a point midway between two samples takes just one of them.
double Box(double x) { return x > -0.5 && x <= 0.5 ? 1 : 0; }
double Linear(double x) {
  if (x >= -1 && x < 0) return x + 1;
  if (x >= 0 && x < 1) return 1 - x;
  return 0;
}

// One target row of the nearest-neighbour stretch: bytesPerPixel 1..6.
template <int N> void StretchRow(const uint8_t* s, uint8_t* d, const int* map, int width) {
  // The offset is computed in 64 bits so that it cannot overflow an int on wide rows.
  for (int x = 0; x < width; ++x, d += N) std::memcpy(d, s + static_cast<int64_t>(map[x]) * N, N);
}
void StretchRowBits(const uint8_t* s, uint8_t* d, const int* map, int width) {
  for (int x = 0; x < width; ++x) IESetBitAt(d, x, IEGetBitAt(s, map[x]));
}

}  // namespace

// Indexed by filter, so the order must follow the enumeration. The number is the distance beyond
// which the function gives 0.
const TIEResampleFilterInfo IEResampleFilterTable[rfLinear + 1] = {
    {nullptr, 0},  {Triangle, 1}, {Hermite, 1}, {Bell, 1.5}, {BSpline, 2},
    {Lanczos3, 3}, {Mitchell, 2}, {Box, 1},     {Linear, 1},
};

// Keeps the size the target already has and changes its format to the source's. If either bitmap
// is empty or the format cannot be set, it returns without copying pixels.
TIEBitmap& _IEBmpStretchEx(TIEBitmap& source, TIEBitmap& target, TObject* sender, const TIEProgressEvent& progress) {
  const int W = source.GetWidth(), H = source.GetHeight();
  const int DW = target.GetWidth(), DH = target.GetHeight();
  if (W < 1 || H < 1 || DW < 1 || DH < 1) return target;
  const TIEPixelFormat format = source.GetPixelFormat();
  const int bytes = source.GetBitCount() / 8;
  if (format == ieNull || !IETargetFormat(target, format)) return target;
  TIEAccessScope readSource(source, iedRead);
  TIEAccessScope writeTarget(target, iedWrite);

  std::vector<int> map(static_cast<size_t>(DW));
  const double rx = static_cast<double>(W) / DW;
  // The source column for each target column, rounded down: 3 columns stretched to 6 give 0, 0, 1,
  // 1, 2, 2.
  for (int x = 0; x < DW; ++x) map[x] = static_cast<int>(rx * x);
  const double ry = static_cast<double>(H) / DH;
  // The extra half row keeps the last report under 100: with 100 rows, row 99 gives 98.
  const double p = 100 / (DH + 0.5);
  void (*row)(const uint8_t*, uint8_t*, const int*, int) =
      format == ie1g ? StretchRowBits
      : bytes == 1   ? StretchRow<1>
      : bytes == 2   ? StretchRow<2>
      : bytes == 3   ? StretchRow<3>
      : bytes == 4   ? StretchRow<4>
                     : StretchRow<6>;
  // A target row is made once per source row it shows, then copied.
  std::vector<uint8_t> made(static_cast<size_t>(target.GetRowLen()));
  // The source row never goes back as y grows, so one remembered row is enough. The -1 values
  // force the first row to be made and the first percent, 0, to be reported.
  int madeFrom = -1, last = -1;
  for (int y = 0; y < DH; ++y) {
    const int sy = static_cast<int>(ry * y);
    if (sy != madeFrom) {
      row(source.GetScanline(sy), made.data(), map.data(), DW);
      madeFrom = sy;
    }
    std::memcpy(target.GetScanline(y), made.data(), made.size());
    if (progress) {
      const int per = static_cast<int>(y * p);
      if (per != last) {
        last = per;
        progress(sender, per);
      }
    }
  }
  // The pixels copied are palette indexes, which mean nothing without the source's palette.
  if (format == ie8p) source.CopyPaletteTo(&target);
  return target;
}

void IECopyAs24RGB(TIEBitmap& source, TIEBitmap& target) {
  const int W = source.GetWidth(), H = source.GetHeight();
  if (!target.Allocate(W, H, ie24RGB)) throw EOutOfMemory("Out of memory");
  TIEAccessScope readSource(source, iedRead);
  std::vector<TRGB> row(static_cast<size_t>(W));
  for (int y = 0; y < H; ++y) {
    source.GetRowAsRGB(y, row.data());
    std::memcpy(target.GetScanline(y), row.data(), row.size() * 3);
  }
}

void IEFillTransparentRGB(TIEBitmap& bitmap, uint32_t colour) {
  if (bitmap.GetPixelFormat() != ie24RGB) return;
  TIEBitmap* alpha = bitmap.GetAlphaChannel();
  // The low byte is blue and the third byte red: 0xFF8000 gives red 255, green 128, blue 0.
  const TRGB c{static_cast<uint8_t>(colour), static_cast<uint8_t>(colour >> 8), static_cast<uint8_t>(colour >> 16)};
  for (int y = 0; y < bitmap.GetHeight(); ++y) {
    const uint8_t* a = alpha->GetScanline(y);
    auto* p = reinterpret_cast<TRGB*>(bitmap.GetScanline(y));
    for (int x = 0; x < bitmap.GetWidth(); ++x)
      if (a[x] == 0) p[x] = c;
  }
}

namespace {
// A side's new size; 64-bit products, at least 1.
int ResampledSide(int asked, int current, int64_t otherNew, int otherCurrent) {
  int64_t side;
  // Keeps the proportions: a side of 300 whose other side goes from 200 to 50 becomes 300 * 50 /
  // 200 = 75. Other negative sizes are taken by their absolute value.
  if (asked == -1) side = int64_t{current} * otherNew / otherCurrent;
  else if (asked == 0) side = current;
  else side = std::llabs(int64_t{asked});
  return static_cast<int>(std::clamp<int64_t>(side, 1, INT32_MAX));
}
}  // namespace

void IEResampledSize(int width, int height, int newWidth, int newHeight, int& outWidth, int& outHeight) {
  outWidth = width;
  outHeight = height;
  if (width < 1 || height < 1 || (newWidth < 0 && newHeight < 0)) return;
  // -1 with 0 for the height keeps the current height (and so the width).
  outWidth = ResampledSide(newWidth, width, newHeight == 0 ? height : newHeight, height);
  // Uses the width just settled, so the order matters: 400 x 300 asked as 200 x -1 gives 300 * 200
  // / 400 = 150.
  outHeight = ResampledSide(newHeight, height, outWidth, width);
}

TIEPixelFormat IEResampledFormat(TIEPixelFormat format, TResampleFilter filter) {
  if (filter == rfNone || filter >= IEResampleFilterCount || format == ieNull) return format;
  // Tested before the projection filters, so an ie8g bitmap stays ie8g even with those.
  if (format == ie8g) return ie8g;
  if (filter == rfProjectBW || filter == rfProjectWB) return ie1g;
  if (format == ie1g) return ie24RGB;
  if ((filter == rfBilinear || filter == rfBicubic) && (format == ieRGB48 || format == ie16g)) return format;
  return ie24RGB;
}

// The target's current size is the size asked for, so the caller must set it first.
void IEResampleBitmap(TIEBitmap& source, TIEBitmap& target, TResampleFilter filter, TObject* sender,
                      const TIEProgressEvent& progress) {
  // With equal sizes the filter is ignored: the result is a plain copy in the source's own format,
  // and no progress is reported.
  if (source.GetWidth() == target.GetWidth() && source.GetHeight() == target.GetHeight()) {
    target.Assign(&source);
    return;
  }
  if (filter == rfNone) {
    _IEBmpStretchEx(source, target, sender, progress);
  } else if (source.GetPixelFormat() == ie1g) {
    IETargetFormat(target, filter == rfProjectBW || filter == rfProjectWB ? ie1g : ie24RGB);
    _Resample1BitEx(source, target, filter);
  } else {
    _ResampleEx(source, target, filter, sender, progress);
  }

  if (!source.HasAlphaChannel()) return;
  TIEBitmap& sa = *source.GetAlphaChannel();
  // The alpha channel goes through the same filter as the pixels, so that its edges stay in line
  // with theirs.
  TIEBitmap& ta = *target.GetAlphaChannel();
  if (ta.GetWidth() != target.GetWidth() || ta.GetHeight() != target.GetHeight())
    ta.Allocate(target.GetWidth(), target.GetHeight(), ie8g);
  // No progress is passed on here, or the percent would start again from 0 after the image itself
  // was done.
  if (filter == rfNone) _IEBmpStretchEx(sa, ta, nullptr, {});
  else IEResampleGray8(sa, ta, filter);
  ta.SetFull(sa.GetFull());
}
