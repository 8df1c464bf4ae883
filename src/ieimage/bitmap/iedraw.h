#pragma once
// Drawing of pixel containers: the render operations that combine a source
// pixel with a destination pixel, the tables that the display keeps between
// paints, and the canvas that printing and the display draw onto. The drawing
// routines themselves are members of TIEBitmap (DrawToTIEBitmap,
// StretchRectTo, RenderToCanvas), defined in iedraw.cpp.
#include <cstdint>
#include <vector>

#include "ieimage/core/ieutils.h"

class TIEBitmap;

// How a source pixel s is combined with the destination pixel d (per channel
// unless said otherwise).
enum TIERenderOperation : uint8_t {
  roCopy = 0,
  roAdd,
  roDifference,
  roDivide,
  roMultiply,
  roOr,
  roAnd,
  roXor,
  roLighten,
  roDarken,
  roAverage,
  roScreen,
  roNegation,
  roExclusion,
  roOverlay,
  roHardLight,
  roSoftLight,
  roSoftLightAlt,
  roColorDodge,
  roColorBurn,
  roInverseDodge,
  roInverseBurn,
  roSoftDodge,
  roSoftBurn,
  roReflect,
  roGlow,
  roFreeze,
  roHeat,
  roSubtractive,
  roInterpolation,
  roStamp,
  roRedChannel,
  roGreenChannel,
  roBlueChannel,
  roHue,
  roSaturation,
  roColor,
  roLuminosity,
  roGrayAnaglyph,
  roColorAnaglyph,
  roOptimizedAnaglyph,
  roEvenRows,
  roOddRows,
};
constexpr int IERenderOperationCount = 43;

// Applies renderOp to source and target (blue, green, red), writing the
// result into target; row is the target row (roEvenRows, roOddRows). Codes
// outside the table leave target unchanged.
void IEBlendPixel(const TRGB& source, TRGB& target, uint8_t renderOp, int row);

// A rectangle: x1, y1 inclusive, x2, y2 exclusive.
struct TIERect {
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  friend bool operator==(const TIERect&, const TIERect&) = default;
};

// What a caller of DrawToTIEBitmap may keep between calls with the same
// target and geometry: the target's row addresses and the maps from target
// columns and rows (indexed by their absolute position in the target) to
// source columns and rows. Empty members are made by the call.
struct TIEDrawTables {
  std::vector<uint8_t*> RowTable;
  std::vector<int> XMap, YMap;
  void Clear() {
    RowTable.clear();
    XMap.clear();
    YMap.clear();
  }
};

// A surface the library draws onto (a printer page, a window). The display
// implements it; RenderToCanvas draws through it.
class TIECanvas {
public:
  virtual ~TIECanvas() = default;
  // Copies the rectangle (srcX, srcY, srcWidth, srcHeight) of bitmap, which is
  // ie1g, ie8g, ie8p or ie24RGB, stretched over (x, y, width, height).
  virtual void StretchDraw(int x, int y, int width, int height, TIEBitmap& bitmap, int srcX, int srcY, int srcWidth,
                           int srcHeight) = 0;
};

// Draws rows srcY .. srcY + stripHeight - 1 (columns srcX .. srcX +
// stripWidth - 1) of bitmap one to one at (destX, destY).
void PrintPict(TIECanvas& canvas, int destX, int destY, int stripHeight, int stripWidth, int srcY, int srcX,
               TIEBitmap& bitmap);
