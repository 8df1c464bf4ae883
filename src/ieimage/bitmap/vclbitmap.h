#pragma once
// A plain in-memory bitmap in the VCL pixel formats. It stands where the
// original design keeps a platform bitmap: the pixel container's third storage
// location, and the copies to and from such bitmaps. Rows are top-down and
// 32-bit aligned, so the display can wrap them in a QImage without copying
// (pf1bit: Mono; pf8bit: Indexed8; pf24bit: BGR888; pf32bit: RGB32).
#include <cstdint>
#include <memory>
#include <vector>

#include "ieimage/bitmap/iebasebitmap.h"

enum TPixelFormat : uint8_t { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };

struct TRGBQuad {
  uint8_t rgbBlue = 0, rgbGreen = 0, rgbRed = 0, rgbReserved = 0;
};

class TBitmap {
public:
  TBitmap() = default;
  TBitmap(int width, int height, TPixelFormat format);
  TBitmap(const TBitmap& other);
  TBitmap& operator=(const TBitmap& other);
  TBitmap(TBitmap&& other) noexcept;
  TBitmap& operator=(TBitmap&& other) noexcept;
  ~TBitmap();

  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  TPixelFormat PixelFormat() const { return FPixelFormat; }
  int64_t RowLen() const { return FRowLen; }
  bool Empty() const { return FWidth == 0 || FHeight == 0; }
  // A size change keeps the overlapping top-left pixels; a format change
  // clears the pixels and gives the format's default colour table.
  void SetSize(int width, int height);
  void SetWidth(int width) { SetSize(width, FHeight); }
  void SetHeight(int height) { SetSize(FWidth, height); }
  void SetPixelFormat(TPixelFormat format);
  // pf1bit with the black and white table.
  bool Monochrome() const;
  uint8_t* Scanline(int y) { return FBits + FRowLen * y; }
  const uint8_t* Scanline(int y) const { return FBits + FRowLen * y; }
  // Hands the pixels over: a block from malloc of Height() rows of RowLen()
  // bytes, the top row first, for the caller to free. The bitmap is empty
  // afterwards (its format stays).
  uint8_t* ReleaseBits();
  // A 32-bit bitmap becomes 24 bits in the same memory (the fourth byte of
  // each pixel dropped; the block shrinks, which realloc does without a copy
  // for large blocks).
  void NarrowTo24bit();
  // 2, 16 or 256 entries for pf1bit, pf4bit and pf8bit; none otherwise.
  std::vector<TRGBQuad>& ColorTable() { return FColorTable; }
  const std::vector<TRGBQuad>& ColorTable() const { return FColorTable; }

private:
  void Reallocate(int width, int height, bool keep);
  int FWidth = 0, FHeight = 0;
  TPixelFormat FPixelFormat = pfDevice;
  int64_t FRowLen = 0;
  uint8_t* FBits = nullptr;  // from calloc, FRowLen x FHeight bytes
  std::vector<TRGBQuad> FColorTable;
};

class TIEBitmap;

int IEVclPixelFormatBits(TPixelFormat format);
TIEPixelFormat IEVclPixelFormatToIE(TPixelFormat format);
int64_t IEVclRowLen(int width, TPixelFormat format);
// Colour table: entry i = gray i.
void IESetGrayPalette(TBitmap& bitmap);
bool IEHasGrayPalette(const TBitmap& bitmap);
// An 8-bit bitmap's colour table into an ie8p container's palette.
void IECopyVclPalette(const TBitmap& vcl, TIEBitmap& bitmap);
// Size, format and pixels (not the colour table) of source into dest.
void IECopyVclBitmap(const TBitmap& source, TBitmap& dest);
std::unique_ptr<TBitmap> IECloneVclBitmap(const TBitmap& source);
