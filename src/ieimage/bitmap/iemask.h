#pragma once
// TIEMask: a selection, or a transparency plane read from a file. 1 bit
// (selected or not) or 8 bits (degree, 0..255) per pixel, rows stored
// bottom-up and padded to 32 bits, with the bounding rectangle of what is
// selected (inclusive; empty when x1 is MaxInt).
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "ieimage/bitmap/iedraw.h"
#include "platform/object.h"

class TIEBitmap;

struct TIEPoint {
  int32_t x = 0, y = 0;
};
// A point with this x separates the polygons given to FillPolygons.
constexpr int32_t IEPolygonSeparator = 0xFFFFF;

// Where the drawing operations show a mask on a 24-bit target: the
// destination rectangle (it may reach past the target), the part of the
// target to draw, and the mask column (row) that each target column (row) of
// the destination shows. Both maps must not decrease.
struct TIEMaskPlacement {
  TIERect Dest;
  TIERect Clip;
  std::function<int(int)> Column, Row;
};
// The mask's source rectangle stretched over dest (nearest pixel: target
// column c shows source.x1 + (c - dest.x1) x source width / dest width,
// rounded down), drawn inside clip.
TIEMaskPlacement IEMaskStretch(const TIERect& dest, const TIERect& source, const TIERect& clip);

class TIEMask : public TObject {
public:
  TIEMask() = default;
  TIEMask(const TIEMask&) = delete;
  TIEMask& operator=(const TIEMask&) = delete;

  // Zeroed pixels, empty bounds, not full. False (and no pixels) for a size
  // that cannot be had or bitsPerPixel other than 1 and 8.
  bool Allocate(int width, int height, int bitsPerPixel);
  void FreeBits();
  // Row y counted from the top (no range check).
  uint8_t* GetScanline(int y) { return FBits.data() + static_cast<int64_t>(FHeight - 1 - y) * FRowLen; }
  int GetWidth() const { return FWidth; }
  int GetHeight() const { return FHeight; }
  int GetBitsPerPixel() const { return FBitsPerPixel; }
  int64_t GetRowLen() const { return FRowLen; }

  // 0 outside; the byte (8-bit) or the pixel's bit weight in its byte (1-bit).
  int GetPixel(int x, int y) const;
  bool IsPointInside(int x, int y) const { return GetPixel(x, y) != 0; }
  // Ignored outside; a non-zero value grows the bounds to the pixel.
  void SetPixel(int x, int y, int value);
  // A run of row y from xFrom to xTo (held inside the width); rows outside the
  // mask are skipped. 1-bit: value 1 sets, any other clears. Returns the
  // pixels written; the bounds are not touched.
  int FillRow(int value, int xFrom, int xTo, int y);
  // Every byte of every row; the bounds are not touched.
  void Fill(int value);
  // Fill(0) and empty bounds.
  void Clear();

  bool IsEmpty() const { return FX1 == INT_MAX; }
  int GetX1() const { return FX1; }
  int GetY1() const { return FY1; }
  int GetX2() const { return FX2; }
  int GetY2() const { return FY2; }
  // The smallest rectangle of every non-zero pixel.
  void SyncBounds();
  // Full: every pixel set (1) or 255. A mask of no pixels counts as full.
  bool GetFull() const { return FFull; }
  void SetFull(bool full) { FFull = full; }
  void ComputeFull();

  // An ie8g or ie8p bitmap placed at x, y: 1-bit pixels over a 0 byte are
  // cleared, 8-bit pixels take the smaller value. Other formats: nothing.
  void IntersectWithBitmap(TIEBitmap& bitmap, int x, int y, bool syncBounds);
  // Nearest-neighbour copy at another size, same depth.
  std::unique_ptr<TIEMask> CreateResampled(int newWidth, int newHeight);
  // New size, content anchored at the top-left.
  void Resize(int newWidth, int newHeight);
  // Moves the selected rectangle's content by dx, dy. With clip the rectangle
  // is cut to what stays inside; without it dx and dy are reduced (and given
  // back) so that all of it stays inside.
  void Offset(int& dx, int& dy, bool clip);
  // Polygons separated by points whose x is IEPolygonSeparator.
  void FillPolygons(int value, const TIEPoint* points, int count);
  // Scan-line fill of one closed polygon: rows from its smallest y to its
  // largest y - 1, columns up to its right edge - 1.
  void FillPolygon(int value, const TIEPoint* points, int count);

  // Copies source pixels into dest where the mask selects them, over the
  // bounds clipped to the mask and to both bitmaps. A bitmap that "holds the
  // bounds" is a copy of the bounding rectangle (its 0, 0 is the mask's x1,
  // y1). 1-bit: selected pixels copied; 8-bit: d + round((s - d) m / 255) per
  // sample (ie1g: copied where m > 0; ie8p indices: copied where m >= 128).
  // The two bitmaps must have one format. With alpha, CopyAlphaThrough follows.
  void CopyBitmapThrough(TIEBitmap& dest, TIEBitmap& source, bool destHoldsBounds, bool sourceHoldsBounds,
                         bool alpha);
  // Source alpha (255 without a channel) into dest's alpha channel: selected
  // pixels take it (8-bit: at most the mask value). Unselected pixels of a dest
  // that holds the bounds become transparent; over a whole image they keep
  // their alpha.
  void CopyAlphaThrough(TIEBitmap& dest, TIEBitmap& source, bool destHoldsBounds, bool sourceHoldsBounds);

  // ---- drawing, for a view of the selection (iemask_draw.cpp). The target
  // is an ie24RGB bitmap (others are left alone); source rectangles are in
  // mask pixels, destination rectangles on the target; x2, y2 exclusive. An
  // empty mask draws nothing.
  // A 1-bit mask inverts the target where it is set (8-bit masks: nothing).
  void DrawXor(TIEBitmap& target, const TIERect& dest, const TIERect& source);
  void DrawXor(TIEBitmap& target, const TIEMaskPlacement& placement);
  // Shades the target where the mask is 0: opacity 0..255 blends color (red
  // in the low byte) over the pixel by opacity / 255; opacity -1 turns the
  // pixels whose column and row, counted from the destination's corner, are
  // both even or both odd gray 97 (a checkerboard). Other opacities: nothing.
  void DrawOutside(TIEBitmap& target, const TIERect& dest, const TIERect& source, TColor color, int opacity);
  void DrawOutside(TIEBitmap& target, const TIEMaskPlacement& placement, TColor color, int opacity);
  // Plots the border of the selection: each target pixel that shows a
  // selected mask pixel and has an unselected one among its eight
  // neighbours, or lies on the destination's edge where the selection
  // reaches that side of its bounds. Pixel (x, y) takes color1 when (x + y +
  // phase) mod 8 is below 4, else color2, so that stepping the phase makes
  // the border march. outRect (when given) receives the target rectangle
  // that shows the bounds.
  void DrawOutline(TIEBitmap& target, const TIERect& dest, const TIERect& source, TColor color1, TColor color2,
                   int phase, TIERect* outRect = nullptr);
  void DrawOutline(TIEBitmap& target, const TIEMaskPlacement& placement, TColor color1, TColor color2, int phase,
                   TIERect* outRect = nullptr);

private:
  // The drawing's zoom buffer: the mask resampled over the target pixels to
  // draw and one more on each side inside the destination; 0 where nothing
  // is selected, and outside the bounds. False when there is nothing to draw.
  bool ResampleForDrawing(TIEBitmap& target, const TIEMaskPlacement& placement);
  uint8_t ZoomValue(int x, int y) const {
    return FZoom[static_cast<size_t>(y - FZoomArea.y1) * static_cast<size_t>(FZoomArea.x2 - FZoomArea.x1) +
                 static_cast<size_t>(x - FZoomArea.x1)];
  }

  void EmptyBounds() {
    FX1 = FY1 = INT_MAX;
    FX2 = FY2 = 0;
  }
  void GrowBounds(int x1, int y1, int x2, int y2);
  void ClampBounds();
  void KeepFull(int value);

  int FWidth = 0, FHeight = 0, FBitsPerPixel = 0;
  int64_t FRowLen = 0;
  std::vector<uint8_t> FBits;
  int FX1 = INT_MAX, FY1 = INT_MAX, FX2 = 0, FY2 = 0;
  bool FFull = false;
  // The zoom buffer of the last drawing (target coordinates), the part of
  // it drawn, and the mask column and row of each of its columns and rows.
  std::vector<uint8_t> FZoom;
  TIERect FZoomArea, FZoomDrawn;
  std::vector<int> FZoomColumns, FZoomRows;
};
