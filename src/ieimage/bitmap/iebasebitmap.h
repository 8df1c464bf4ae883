#pragma once
// Pixel formats, storage locations and the abstract row-access interface that
// the pixel container and the DIB bitmap share.
#include <cstdint>

#include "ieimage/core/ieutils.h"
#include "platform/object.h"

enum TIEPixelFormat : uint8_t {
  ieNull = 0,
  ie1g = 1,       // 1 bit, 1 = white, bit 7 leftmost
  ie8p = 2,       // palette index
  ie8g = 3,       // gray 0..255
  ie16g = 4,      // gray 0..65535, low byte first
  ie24RGB = 5,    // blue, green, red
  ie32f = 6,      // float gray 0.0..1.0
  ieCMYK = 7,     // c, m, y, k each stored as 255 - ink
  ieRGB48 = 8,    // red, green, blue words
  ieCIELab = 9,   // L, a, b
  ie32RGB = 10,   // blue, green, red, fourth byte
};
constexpr int IEPixelFormatCount = 11;
inline constexpr int IEPixelFormatBits[IEPixelFormatCount] = {0, 1, 8, 8, 16, 24, 32, 32, 48, 24, 32};
inline constexpr int IEPixelFormatChannels[IEPixelFormatCount] = {0, 1, 1, 1, 1, 3, 1, 4, 3, 3, 4};

enum TIELocation : uint8_t { ieMemory = 0, ieFile = 1, ieTBitmap = 2 };

// How rows are touched: with file storage a row is read from the file only with
// iedRead and written back only with iedWrite.
using TIEDataAccess = uint8_t;
constexpr TIEDataAccess iedRead = 1;
constexpr TIEDataAccess iedWrite = 2;

class TIEBaseBitmap : public TObject {
public:
  // Address of row y (0 = top).
  virtual uint8_t* GetScanline(int y) = 0;
  virtual int GetBitCount() const = 0;
  virtual int GetHeight() const = 0;
  virtual int GetWidth() const = 0;
  virtual TIEPixelFormat GetPixelFormat() const = 0;
  virtual int64_t GetRowLen() const = 0;
  virtual TRGB* GetPaletteBuffer() = 0;
  // Black outside 0..GetPaletteLen() - 1.
  virtual TRGB GetPaletteColor(int index) const = 0;
  // packedRGB: blue in bits 0-7, green 8-15, red 16-23. Ignored outside the palette.
  virtual void SetPaletteColor(int index, uint32_t packedRGB) = 0;
  virtual int GetPaletteLen() const = 0;
  virtual bool Allocate(int width, int height, TIEPixelFormat format) = 0;
  virtual void Assign(TIEBaseBitmap* source) = 0;
  virtual void CopyPaletteTo(TIEBaseBitmap* target) = 0;

  TIEDataAccess GetAccess() const { return FAccess; }
  void SetAccess(TIEDataAccess access) { FAccess = access; }

protected:
  TIEDataAccess FAccess = iedRead | iedWrite;
};

// Sets a bitmap's access for a scope and restores it afterwards.
class TIEAccessScope {
public:
  TIEAccessScope(TIEBaseBitmap& bitmap, TIEDataAccess access) : FBitmap(bitmap), FOld(bitmap.GetAccess()) {
    bitmap.SetAccess(access);
  }
  ~TIEAccessScope() { FBitmap.SetAccess(FOld); }
  TIEAccessScope(const TIEAccessScope&) = delete;
  TIEAccessScope& operator=(const TIEAccessScope&) = delete;

private:
  TIEBaseBitmap& FBitmap;
  TIEDataAccess FOld;
};
