// TIEBitmap: filling, moving a region and canvas resize.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/core/iecolorspace.h"
#include "ieimage/core/iehelpers.h"

namespace {

// The low 32 bits of trunc(v) as a 64-bit integer.
uint32_t LowBits(double value) {
  // Casting NaN, infinity or a double beyond the int64_t range is undefined, so these give 0;
  // 9.2e18 lies just under the limit of about 9.22e18. Negative values wrap: -1 gives 0xFFFFFFFF,
  // which is 255 as a byte.
  const double tv = std::trunc(value);
  return static_cast<uint32_t>(std::isfinite(tv) && std::fabs(tv) < 9.2e18 ? static_cast<int64_t>(tv) : 0);
}

// One pixel of the fill value in the bitmap's layout (not for ie1g), and
// whether the value counts as the format's maximum.
struct TFillPixel {
  // Eight bytes are enough for the largest pixel built here, the 6-byte TRGB48; Put checks this at
  // compile time.
  uint8_t bytes[8];
  int size;
  bool full;
};

template <class T> TFillPixel Put(const T& v, bool full) {
  static_assert(sizeof(T) <= 8);
  TFillPixel p{};
  std::memcpy(p.bytes, &v, sizeof(T));
  p.size = sizeof(T);
  p.full = full;
  return p;
}

TFillPixel MakeFillPixel(TIEPixelFormat format, double value) {
  // The value is read in two ways: as a number for the gray and indexed formats, where ie8g keeps
  // the low byte (300 gives 44), and as a TColor for the colour formats.
  const uint32_t t = LowBits(value);
  const TRGB c = IETColor2TRGB(t);
  const bool white = c.r == 255 && c.g == 255 && c.b == 255;
  switch (format) {
    case ie8p:
    case ie8g: return Put(static_cast<uint8_t>(t), (t & 0xFF) == 255);
    case ie16g: return Put(static_cast<uint16_t>(t), (t & 0xFFFF) == 65535);
    // The float format takes the value itself, with its fraction, not the truncated integer.
    case ie32f: return Put(static_cast<float>(value), static_cast<float>(value) == 1.0f);
    case ie24RGB:
    case ie32RGB: return Put(c, white);  // ie32RGB keeps each pixel's fourth byte
    case ieCMYK: return Put(IERGBToCMYK(c), white);
    case ieRGB48:
      return Put(TRGB48{static_cast<uint16_t>(c.r * 257), static_cast<uint16_t>(c.g * 257),
                        static_cast<uint16_t>(c.b * 257)},
                 white);
    case ieCIELab: return Put(IERGBToCIELab(c), white);
    // Size 0 marks that there are no pixel bytes to copy; FillSpan and Fill handle ie1g from t
    // before they look at the size.
    default: return TFillPixel{{}, 0, t != 0};  // ie1g: every bit set when t is not 0
  }
}

// Columns x1..x2 of a row set to the pixel.
void FillSpan(uint8_t* row, TIEPixelFormat format, const TFillPixel& p, int x1, int x2, uint32_t t) {
  // x2 is included, and both columns must already lie inside the row: nothing is clipped here.
  if (format == ie1g) {
    for (int x = x1; x <= x2; ++x) IESetBitAt(row, x, t != 0);
    return;
  }
  // An ie32RGB pixel is 4 bytes apart from the next but only 3 are written, which is how the
  // fourth byte survives.
  const int stride = format == ie32RGB ? 4 : p.size;
  if (p.size == 1) {
    std::memset(row + x1, p.bytes[0], static_cast<size_t>(x2 - x1 + 1));
    return;
  }
  for (int x = x1; x <= x2; ++x) std::memcpy(row + static_cast<int64_t>(x) * stride, p.bytes, static_cast<size_t>(p.size));
}


}  // namespace

void TIEBitmap::Fill(double value) {
  if (FPixelFormat == ieNull || IsEmpty()) return;
  const TFillPixel p = MakeFillPixel(FPixelFormat, value);
  const uint32_t t = LowBits(value);
  const bool keepFourth = FPixelFormat == ie32RGB;  // its rows must be read back
  // The scope also asks for reading when the fourth byte of ie32RGB must survive; other formats
  // are overwritten whole, so write access is enough.
  TIEAccessScope access(*this, keepFourth ? iedRead | iedWrite : iedWrite);
  std::vector<uint8_t> prepared;
  if (FPixelFormat == ie1g || p.size == 1) {
    // For these formats one byte value fills the row up to FRowLen, padding included.
    prepared.assign(static_cast<size_t>(FRowLen), FPixelFormat == ie1g ? (t ? 0xFF : 0) : p.bytes[0]);
  } else if (!keepFourth) {
    // The row is built once and then copied to every line, which saves repeating the per-pixel
    // loop. Its padding bytes stay 0.
    prepared.assign(static_cast<size_t>(FRowLen), 0);
    FillSpan(prepared.data(), FPixelFormat, p, 0, FWidth - 1, t);
  }
  for (int y = 0; y < FHeight; ++y) {
    uint8_t* row = GetScanline(y);
    if (keepFourth) FillSpan(row, FPixelFormat, p, 0, FWidth - 1, t);
    else std::memcpy(row, prepared.data(), static_cast<size_t>(FRowLen));
  }
  // The fill value alone settles the flag, so no scan of the pixels is needed.
  FFull = p.full;
}

void TIEBitmap::FillRect(int x1, int y1, int x2, int y2, double value) {
  if (FPixelFormat == ieNull || IsEmpty()) return;
  // Corners are inclusive and clipped to the bitmap: columns -5..3 become 0..3. A rectangle wholly
  // outside ends up reversed and is dropped below.
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, FWidth - 1);
  y2 = std::min(y2, FHeight - 1);
  if (y2 < y1 || x2 < x1) return;
  const TFillPixel p = MakeFillPixel(FPixelFormat, value);
  const uint32_t t = LowBits(value);
  for (int y = y1; y <= y2; ++y) FillSpan(GetScanline(y), FPixelFormat, p, x1, x2, t);
}

void TIEBitmap::MoveRegion(int x1, int y1, int x2, int y2, int dstX, int dstY, double value, bool fillSource) {
  if (x2 < x1 || y2 < y1 || IsEmpty()) return;
  // The region travels through a bitmap of its own, so source and destination may overlap.
  TIEBitmap region;
  region.SetMinFileSize(FMinFileSize);
  if (!region.Allocate(x2 - x1 + 1, y2 - y1 + 1, FPixelFormat)) return;
  CopyRectTo(region, x1, y1, 0, 0, region.GetWidth(), region.GetHeight());
  // The source must be filled before the pixels are put back; the other way round, the fill would
  // wipe out the part of the destination that overlaps it.
  if (fillSource) FillRect(x1, y1, x2, y2, value);
  region.CopyRectTo(*this, 0, 0, dstX, dstY, region.GetWidth(), region.GetHeight());
}

bool TIEBitmap::Resize(int newWidth, int newHeight, double background, int alphaFill, int horizontalAlign,
                       int verticalAlign) {
  // The old size is kept because SetWidth and SetHeight change the members, and grow still needs
  // to know where the old picture ended.
  const int W = FWidth, H = FHeight;
  auto shrink = [&](TIEBitmap& b, double v) {
    // Cutting takes away the right and bottom edges, so the part to keep is first moved to the top
    // left. Centred from 100 to 60 columns, columns 20..79 move to 0..59. Other alignments need no
    // move.
    if (newWidth < W) {
      if (horizontalAlign == 1) b.MoveRegion((W - newWidth) / 2, 0, newWidth + (W - newWidth) / 2 - 1, H - 1, 0, 0, v, true);
      else if (horizontalAlign == 2) b.MoveRegion(W - newWidth, 0, W - 1, H - 1, 0, 0, v, true);
    }
    if (newHeight < H) {
      if (verticalAlign == 1) b.MoveRegion(0, (H - newHeight) / 2, W - 1, newHeight + (H - newHeight) / 2 - 1, 0, 0, v, true);
      else if (verticalAlign == 2) b.MoveRegion(0, H - newHeight, W - 1, H - 1, 0, 0, v, true);
    }
  };
  auto grow = [&](TIEBitmap& b, double v) {
    // The new size is read from the bitmap passed in, since the lambda serves both the image and
    // its alpha channel.
    const int w = b.FWidth, h = b.FHeight;
    if (W < w) {
      // The new strip is filled first, then the picture moves into place. Centred from 60 to 100
      // columns, 60..99 are filled, 0..59 move to 20..79, and the fill of the source clears the
      // vacated 0..19.
      b.FillRect(W, 0, w - 1, h - 1, v);
      if (horizontalAlign == 1) b.MoveRegion(0, 0, W - 1, H - 1, (w - W) / 2, 0, v, true);
      else if (horizontalAlign == 2) b.MoveRegion(0, 0, W - 1, H - 1, w - W, 0, v, true);
    }
    if (H < h) {
      // Spans the full new width, so the corner next to a widened picture is covered too.
      b.FillRect(0, H, w - 1, h - 1, v);
      if (verticalAlign == 1) b.MoveRegion(0, 0, w - 1, H - 1, 0, (h - H) / 2, v, true);
      else if (verticalAlign == 2) b.MoveRegion(0, 0, w - 1, H - 1, 0, h - H, v, true);
    }
  };
  TIEBitmap* alpha = FAlphaChannel.get();
  // Order matters: shrink must run while the pixels to be cut still exist, and grow once the new
  // area is there.
  shrink(*this, background);
  if (alpha) shrink(*alpha, alphaFill);
  if (!SetWidth(newWidth) || !SetHeight(newHeight)) return false;
  grow(*this, background);
  if (alpha) grow(*alpha, alphaFill);
  return true;
}
