#include "ieimage/bitmap/vclbitmap.h"

#include <algorithm>
#include <cstring>

#include "ieimage/bitmap/iebitmap.h"

namespace {
size_t TableSize(TPixelFormat f) { return f == pf1bit ? 2 : f == pf4bit ? 16 : f == pf8bit ? 256 : 0; }
}  // namespace

TBitmap::TBitmap(int width, int height, TPixelFormat format) {
  SetPixelFormat(format);
  SetSize(width, height);
}

void TBitmap::Reallocate(int width, int height, bool keep) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  const int64_t rowLen = IEVclRowLen(width, FPixelFormat);
  std::vector<uint8_t> bits(static_cast<size_t>(rowLen * height), 0);
  if (keep) {
    const int64_t n = std::min(rowLen, FRowLen);
    for (int y = 0; y < std::min(height, FHeight); ++y)
      std::memcpy(bits.data() + rowLen * y, FBits.data() + FRowLen * y, static_cast<size_t>(n));
  }
  FBits = std::move(bits);
  FWidth = width;
  FHeight = height;
  FRowLen = rowLen;
}

void TBitmap::SetSize(int width, int height) {
  if (width != FWidth || height != FHeight) Reallocate(width, height, true);
}

void TBitmap::SetPixelFormat(TPixelFormat format) {
  if (format == FPixelFormat) return;
  FPixelFormat = format;
  FColorTable.assign(TableSize(format), TRGBQuad{});
  if (format == pf1bit) FColorTable[1] = TRGBQuad{255, 255, 255, 0};
  Reallocate(FWidth, FHeight, false);
}

bool TBitmap::Monochrome() const {
  return FPixelFormat == pf1bit && FColorTable.size() == 2 && FColorTable[0].rgbRed == 0 &&
         FColorTable[0].rgbGreen == 0 && FColorTable[0].rgbBlue == 0 && FColorTable[1].rgbRed == 255 &&
         FColorTable[1].rgbGreen == 255 && FColorTable[1].rgbBlue == 255;
}

int IEVclPixelFormatBits(TPixelFormat format) {
  switch (format) {
    case pf1bit: return 1;
    case pf4bit: return 4;
    case pf8bit: return 8;
    case pf15bit: return 15;
    case pf16bit: return 16;
    case pf24bit: return 24;
    case pf32bit: return 32;
    default: return 0;
  }
}

TIEPixelFormat IEVclPixelFormatToIE(TPixelFormat format) {
  switch (format) {
    case pf1bit: return ie1g;
    case pf4bit:
    case pf8bit: return ie8p;
    default: return ie24RGB;
  }
}

// pf15bit pixels take 16 bits of storage like pf16bit ones.
int64_t IEVclRowLen(int width, TPixelFormat format) {
  return IEBitmapRowLen(width, format == pf15bit ? 16 : IEVclPixelFormatBits(format), 32);
}

void IESetGrayPalette(TBitmap& bitmap) {
  auto& t = bitmap.ColorTable();
  for (size_t i = 0; i < t.size(); ++i) {
    const auto v = static_cast<uint8_t>(i);
    t[i] = TRGBQuad{v, v, v, 0};
  }
}

bool IEHasGrayPalette(const TBitmap& bitmap) {
  const auto& t = bitmap.ColorTable();
  for (size_t i = 0; i < t.size(); ++i)
    if (t[i].rgbRed != i || t[i].rgbGreen != i || t[i].rgbBlue != i) return false;
  return true;
}

void IECopyVclPalette(const TBitmap& vcl, TIEBitmap& bitmap) {
  if (vcl.PixelFormat() != pf8bit || bitmap.GetPixelFormat() != ie8p) return;
  const auto& t = vcl.ColorTable();
  for (int i = 0; i < static_cast<int>(t.size()); ++i)
    bitmap.SetPaletteColor(i, t[i].rgbBlue | (t[i].rgbGreen << 8) | (t[i].rgbRed << 16));
}

void IECopyVclBitmap(const TBitmap& source, TBitmap& dest) {
  if (source.Empty()) {
    dest.SetPixelFormat(source.PixelFormat());
    dest.SetSize(1, 1);
    return;
  }
  dest.SetPixelFormat(source.PixelFormat());
  dest.SetSize(source.Width(), source.Height());
  for (int y = 0; y < source.Height(); ++y)
    std::memcpy(dest.Scanline(y), source.Scanline(y), static_cast<size_t>(source.RowLen()));
}

std::unique_ptr<TBitmap> IECloneVclBitmap(const TBitmap& source) {
  auto b = std::make_unique<TBitmap>();
  IECopyVclBitmap(source, *b);
  return b;
}
