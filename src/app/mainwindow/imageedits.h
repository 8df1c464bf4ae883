#pragma once
// The main window's own pixel work, without widgets: tint, channel swaps,
// the framed thumbnail, the canvas with its nine anchors, the rotate
// dialog's angle rule, the pencil and the resolution presets. Each works on
// a bitmap (or through a processing object); the editing step around them
// is the caller's (editing.h).
#include <cstdint>
#include <string>

#include "ieimage/core/ieutils.h"
#include "ieimage/ieview.h"

class TIEBitmap;
class TIEImageProc;

// A region of the image: columns x1..x2 - 1, rows y1..y2 - 1.
struct TImageRegion {
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};
// The selection's bounding rectangle (whatever its shape), else the image.
TImageRegion CommandRegion(TIEView& view);

// Every pixel of the region: m = its largest channel; each channel becomes
// round(tint channel x m / 255), halves to even. The bitmap becomes 24-bit.
void TintBitmapRegion(TIEBitmap& bitmap, TColor tint, const TImageRegion& region);

// The five channel orders of "Swap colors": the new red, green and blue
// taken from the old channels named.
enum class TChannelSwap { RBG, BGR, BRG, GRB, GBR };
// The bitmap becomes 24-bit.
void SwapChannels(TIEBitmap& bitmap, TChannelSwap swap, const TImageRegion& region);

// "Drawgames": the image scaled to 114 x 94 (bicubic), in a 2-pixel white
// and a 1-pixel silver border: 120 x 100, 24-bit.
void MakeThumbnailFrame(TIEImageProc& proc);

// Canvas anchors a1..a9 (1 top left, 2 top centre, ... 9 bottom right): the
// old picture's top-left corner on the new canvas. Centring rounds halves to
// the even neighbour.
void CanvasAnchorPosition(int anchor, int oldWidth, int oldHeight, int newWidth, int newHeight, int& x, int& y);
// The image on a newWidth x newHeight canvas of colour, at the anchor,
// 24-bit whatever it was; cut where the canvas is smaller. False (nothing
// changed) when the size guard refuses the canvas.
bool ResizeCanvas(TIEBitmap& image, int newWidth, int newHeight, int anchor, TColor colour);

// The rotate dialog's choice as the processing object's call. The dialog
// counts clockwise, the processing object counter-clockwise.
struct TRotateChoice {
  int Radio = 1;               // 1 "90", 2 "180", 3 "270", 4 "Free:"
  int FreeAngle = 45;          // degrees clockwise
  bool Antialias = true;       // "Antialiasing"
  int Mode = 0;                // 0 Fast, 1 Bilinear, 2 Bicubic
  bool UseColour = false;      // "Color:"
  TColor Colour = 0;
};
struct TRotateCall {
  double Angle = 0;            // counter-clockwise
  bool Antialias = false;
  int Mode = 0;
  TColor Background = TColor(-1);  // -1: the processing object's
};
TRotateCall RotateCallFor(const TRotateChoice& choice);

// Halves of the resolution dialog's presets: rounded, halves to even, held
// within 1..32000 as its up-downs hold them.
int HalfResolution(int dpi);
int DoubleResolution(int dpi);

// The pencil: lines on a 24-bit image with the canvas pen's width, mode and
// style; every stroke point itself is set to the colour.
enum class TPenMode {
  Copy, MaskNotPen, Mask, MaskPenNot, MergeNotPen, Merge, MergePenNot, NotCopy, NotMask, NotMerge, NotXor, Xor
};
enum class TPenStyle { Solid, Dash, Dot, DashDot, DashDotDot, Clear };
class TPencil {
public:
  TColor Colour = 0;
  int Width = 1;
  TPenMode Mode = TPenMode::Copy;
  TPenStyle Style = TPenStyle::Solid;

  // A press: the pen moves to (x, y), which takes the colour. The image
  // becomes 24-bit first. The pixels touched are in Dirty().
  void Begin(TIEBitmap& image, int x, int y);
  // A drag: a line from the pen to (x, y), then (x, y) takes the colour.
  void LineTo(TIEBitmap& image, int x, int y);
  // The pixels changed since the last ResetDirty (empty when none).
  const TImageRegion& Dirty() const { return FDirty; }
  void ResetDirty() { FDirty = {}; }

private:
  void Plot(TIEBitmap& image, int x, int y);
  void SetDot(TIEBitmap& image, int x, int y);
  void Grow(int x1, int y1, int x2, int y2, const TIEBitmap& image);
  int FX = 0, FY = 0;
  int FStyleStep = 0;  // position in the dash pattern, carried along the stroke
  TImageRegion FDirty;
};
// Pen mode and style by the item index of the Options lists; other indexes
// keep the current value.
void SetPenModeByIndex(TPencil& pencil, int index);
void SetPenStyleByIndex(TPencil& pencil, int index);
