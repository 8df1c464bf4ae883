#pragma once
// Two light pixel buffers beside the pixel container: TIEDibbitmap, a 1-bit
// (black and white) or 24-bit bitmap behind the abstract row interface, which
// the display can wrap for drawing (rows top-down, 32-bit aligned); and
// TIEWorkBitmap, plain rows for the resampler's intermediate pass.
#include <cstdint>
#include <vector>

#include "ieimage/bitmap/iebasebitmap.h"

class TIEDibbitmap : public TIEBaseBitmap {
public:
  uint8_t* GetScanline(int y) override { return FBits.data() + FRowLen * y; }
  int GetBitCount() const override { return FBitCount; }
  int GetHeight() const override { return FHeight; }
  int GetWidth() const override { return FWidth; }
  TIEPixelFormat GetPixelFormat() const override { return FBitCount == 1 ? ie1g : FBitCount == 24 ? ie24RGB : ieNull; }
  int64_t GetRowLen() const override { return FRowLen; }
  TRGB* GetPaletteBuffer() override { return nullptr; }
  TRGB GetPaletteColor(int) const override { return TRGB{}; }
  void SetPaletteColor(int, uint32_t) override {}
  int GetPaletteLen() const override { return 0; }
  // ie1g or ie24RGB; any other format gives false and changes nothing.
  bool Allocate(int width, int height, TIEPixelFormat format) override;
  // From another TIEDibbitmap; other sources are ignored.
  void Assign(TIEBaseBitmap* source) override;
  void CopyPaletteTo(TIEBaseBitmap*) override {}

  bool AllocateBits(int width, int height, int bitCount);
  void FreeBits();
  // The colour table of 1-bit rows: 0 black, 1 white.
  static constexpr TRGB ColorTable[2] = {TRGB{0, 0, 0}, TRGB{255, 255, 255}};

private:
  int FWidth = 0, FHeight = 0, FBitCount = 0;
  int64_t FRowLen = 0;
  std::vector<uint8_t> FBits;
};

class TIEWorkBitmap {
public:
  TIEWorkBitmap() = default;
  TIEWorkBitmap(int width, int bitsPerPixel, int height);
  ~TIEWorkBitmap() { FreeData(); }
  TIEWorkBitmap(const TIEWorkBitmap&) = delete;
  TIEWorkBitmap& operator=(const TIEWorkBitmap&) = delete;

  // Nothing when unchanged (the rows are kept). The data stays nullptr when no
  // memory can be had: check GetData.
  void Allocate(int width, int height, int bitsPerPixel);
  void FreeData();
  uint8_t* GetScanline(int row) { return FData + FRowLen * (FHeight - row - 1); }
  uint8_t* GetPixelAddr8(int row, int column) { return GetScanline(row) + column; }
  uint8_t* GetPixelAddr32(int row, int column) { return GetScanline(row) + 4 * column; }
  uint8_t* GetData() const { return FData; }
  int GetWidth() const { return FWidth; }
  int GetHeight() const { return FHeight; }
  int GetBitsPerPixel() const { return FBitsPerPixel; }
  int64_t GetRowLen() const { return FRowLen; }

private:
  int FWidth = 0, FHeight = 0, FBitsPerPixel = 0;
  int64_t FRowLen = 0;
  uint8_t* FData = nullptr;
};
