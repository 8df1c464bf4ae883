/*
 * Holds an uncompressed picture in one zero-filled heap block and converts between its formats,
 * tables and copies. Size and format changes go through Reallocate, which derives the row length
 * from the current pixel format, so the format has to be set first. The block has a single owner:
 * moves and ReleaseBits take the pointer and leave the source at 0 x 0, so it is freed once. The
 * free functions below work through the public interface to map formats and copy palettes or
 * pixels.
 */
#include "ieimage/bitmap/vclbitmap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "ieimage/bitmap/iebitmap.h"

namespace {
// Zero for the deeper formats makes SetPixelFormat empty the colour table.
size_t TableSize(TPixelFormat f) { return f == pf1bit ? 2 : f == pf4bit ? 16 : f == pf8bit ? 256 : 0; }
}  // namespace

// The format comes first, while the size is still 0 x 0, so that step allocates no pixels and
// SetSize allocates once with the right row length.
TBitmap::TBitmap(int width, int height, TPixelFormat format) {
  SetPixelFormat(format);
  SetSize(width, height);
}

TBitmap::TBitmap(const TBitmap& other)
    : FPixelFormat(other.FPixelFormat), FColorTable(other.FColorTable) {
  Reallocate(other.FWidth, other.FHeight, false);
  if (FBits) std::memcpy(FBits, other.FBits, static_cast<size_t>(FRowLen * FHeight));
}

TBitmap& TBitmap::operator=(const TBitmap& other) {
  // The copy is finished before the move replaces anything, so a failed allocation leaves this
  // bitmap as it was.
  if (this != &other) *this = TBitmap(other);
  return *this;
}

TBitmap::TBitmap(TBitmap&& other) noexcept
    : FWidth(other.FWidth), FHeight(other.FHeight), FPixelFormat(other.FPixelFormat), FRowLen(other.FRowLen),
      FBits(other.FBits), FColorTable(std::move(other.FColorTable)) {
  other.FBits = nullptr;
  other.FWidth = other.FHeight = 0;
  other.FRowLen = 0;
}

TBitmap& TBitmap::operator=(TBitmap&& other) noexcept {
  if (this == &other) return *this;
  std::free(FBits);
  FWidth = other.FWidth;
  FHeight = other.FHeight;
  FPixelFormat = other.FPixelFormat;
  FRowLen = other.FRowLen;
  FBits = other.FBits;
  FColorTable = std::move(other.FColorTable);
  other.FBits = nullptr;
  other.FWidth = other.FHeight = 0;
  other.FRowLen = 0;
  return *this;
}

TBitmap::~TBitmap() { std::free(FBits); }

// Negative sides count as 0, and an empty picture has a null block. The new block is obtained
// before the old one is freed, so bad_alloc leaves the old pixels in place.
void TBitmap::Reallocate(int width, int height, bool keep) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  const int64_t rowLen = IEVclRowLen(width, FPixelFormat);
  const size_t size = static_cast<size_t>(rowLen * height);
  uint8_t* bits = nullptr;
  if (size > 0) {
    bits = static_cast<uint8_t*>(std::calloc(size, 1));
    if (!bits) throw std::bad_alloc();
  }
  if (keep && FBits) {
    // Rows are copied up to the shorter length: a pf24bit picture widened from 5 to 10 pixels
    // copies 16 bytes into rows of 32, and calloc has left the rest zero.
    const int64_t n = std::min(rowLen, FRowLen);
    for (int y = 0; y < std::min(height, FHeight); ++y)
      std::memcpy(bits + rowLen * y, FBits + FRowLen * y, static_cast<size_t>(n));
  }
  std::free(FBits);
  FBits = bits;
  FWidth = width;
  FHeight = height;
  FRowLen = rowLen;
}

uint8_t* TBitmap::ReleaseBits() {
  uint8_t* bits = FBits;
  FBits = nullptr;
  FWidth = FHeight = 0;
  FRowLen = 0;
  return bits;
}

void TBitmap::NarrowTo24bit() {
  if (FPixelFormat != pf32bit) return;
  const int64_t rowLen = IEVclRowLen(FWidth, pf24bit);
  // Row y moves to y x rowLen, never past its own start: each byte is read
  // before anything is written over it.
  for (int y = 0; y < FHeight; ++y) {
    const uint8_t* s = FBits + FRowLen * y;
    uint8_t* d = FBits + rowLen * y;
    for (int x = 0; x < FWidth; ++x, s += 4, d += 3) {
      const uint8_t b = s[0], g = s[1], r = s[2];
      d[0] = b;
      d[1] = g;
      d[2] = r;
    }
    // Clears the new padding: 1 byte for a width of 5 (15 of 16 bytes). It ends at or before the
    // next source row, which is still to be read.
    std::memset(d, 0, static_cast<size_t>(FBits + rowLen * (y + 1) - d));
  }
  FPixelFormat = pf24bit;
  FRowLen = rowLen;
  // When realloc fails the old, larger block is still valid and stays in use.
  if (FBits && rowLen * FHeight > 0)
    if (auto* smaller = static_cast<uint8_t*>(std::realloc(FBits, static_cast<size_t>(rowLen * FHeight)))) FBits = smaller;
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
  // A pf15bit row of 32 pixels takes 64 bytes, where 15 bits a pixel would give 60.
  return IEBitmapRowLen(width, format == pf15bit ? 16 : IEVclPixelFormatBits(format), 32);
}

void IESetGrayPalette(TBitmap& bitmap) {
  auto& t = bitmap.ColorTable();
  for (size_t i = 0; i < t.size(); ++i) {
    const auto v = static_cast<uint8_t>(i);
    t[i] = TRGBQuad{v, v, v, 0};
  }
}

// A bitmap without a colour table passes too, since no entry can differ.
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
  // An empty source gives a 1 x 1 dest, not an empty one.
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

// Unlike copy construction, this leaves the clone with its format's default colour table.
std::unique_ptr<TBitmap> IECloneVclBitmap(const TBitmap& source) {
  auto b = std::make_unique<TBitmap>();
  IECopyVclBitmap(source, *b);
  return b;
}
