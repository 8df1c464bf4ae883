/*
 * Changes bitmap pixels in place for the main window's commands, working on them as 24-bit. Region
 * commands go through ForRegion, which converts, clips and hands each pixel to a small function.
 * Canvas commands go through PlaceOnCanvas, which builds a second bitmap and moves its content
 * back into the caller's object. A pencil stroke is Begin followed by LineTo calls, which share
 * the pen position, the dash step and a dirty rectangle that grows until ResetDirty.
 */
#include "app/mainwindow/imageedits.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/mainwindow/editing.h"
#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/bitmap/iemask.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/proc/ieresample.h"
#include "ieimage/proc/ieimageproc.h"
#include "ieimage/core/ieutils.h"

namespace {


void To24Bit(TIEBitmap& bitmap) {
  if (!bitmap.IsEmpty() && bitmap.GetPixelFormat() != ie24RGB) bitmap.ConvertPixelFormat(ie24RGB);
}

// A region wholly outside the bitmap comes back with x2 <= x1 or y2 <= y1: loops over it run zero
// times, and Grow tests for it.
TImageRegion Clipped(const TImageRegion& r, const TIEBitmap& b) {
  return {std::max(r.x1, 0), std::max(r.y1, 0), std::min(r.x2, b.GetWidth()), std::min(r.y2, b.GetHeight())};
}

// Converts the whole bitmap, not just the region, because the rows are then addressed as TRGB.
template <class PixelOp> void ForRegion(TIEBitmap& bitmap, const TImageRegion& region, PixelOp op) {
  To24Bit(bitmap);
  const TImageRegion r = Clipped(region, bitmap);
  TIEAccessScope access(bitmap, iedRead | iedWrite);
  for (int y = r.y1; y < r.y2; ++y) {
    TRGB* row = reinterpret_cast<TRGB*>(bitmap.GetScanline(y));
    for (int x = r.x1; x < r.x2; ++x) op(row[x]);
  }
}

// The picture drawn at (x, y) on a new 24-bit canvas of colour (TBitmap
// drawing: no alpha).
void PlaceOnCanvas(TIEBitmap& image, int width, int height, int x, int y, TColor colour) {
  TIEBitmap canvas;
  canvas.Allocate(width, height, ie24RGB);
  canvas.Fill(colour);
  TIEBitmap converted;
  TIEBitmap* source = &image;
  if (image.GetPixelFormat() != ie24RGB) {
    converted.Assign(&image);
    converted.ConvertPixelFormat(ie24RGB);
    source = &converted;
  }
  // The overlap in canvas coordinates. An image 120 wide at x = -10 on a canvas 100 wide gives x1
  // = 0 and x2 = 100, read from source column x1 - x = 10.
  const int x1 = std::max(x, 0), y1 = std::max(y, 0);
  const int x2 = std::min(width, x + source->GetWidth()), y2 = std::min(height, y + source->GetHeight());
  if (x2 > x1 && y2 > y1) {
    TIEAccessScope read(*source, iedRead);
    TIEAccessScope write(canvas, iedWrite);
    for (int row = y1; row < y2; ++row) {
      const uint8_t* from = source->GetScanline(row - y) + 3 * static_cast<int64_t>(x1 - x);
      std::copy(from, from + 3 * static_cast<int64_t>(x2 - x1), canvas.GetScanline(row) + 3 * static_cast<int64_t>(x1));
    }
  }
  // The access scopes ended with the block above, before the old pixels are released here.
  image.FreeImage(true);
  canvas.MoveContentTo(image);
}

}  // namespace

TImageRegion CommandRegion(TIEView& view) {
  TIEBitmap& b = *view.GetIEBitmap();
  TIEMask* mask = view.GetSelectionMask();
  // A TImageRegion ends one past its last column and row, hence the + 1 on the mask's X2 and Y2.
  if (view.GetSelected() && mask && !mask->IsEmpty())
    return {mask->GetX1(), mask->GetY1(), mask->GetX2() + 1, mask->GetY2() + 1};
  return {0, 0, b.GetWidth(), b.GetHeight()};
}

void TintBitmapRegion(TIEBitmap& bitmap, TColor tint, const TImageRegion& region) {
  const TRGB t = IETColor2TRGB(tint);
  ForRegion(bitmap, region, [&t](TRGB& p) {
    // The brightest channel scales the tint: for a pixel whose largest channel is 100, a tint
    // green of 128 gives 128 x 100 / 255 = 50.2, stored as 50.
    const double f = std::max({p.r, p.g, p.b}) / 255.0;
    p = TRGB{static_cast<uint8_t>(IERoundHalfEven(t.b * f)), static_cast<uint8_t>(IERoundHalfEven(t.g * f)),
             static_cast<uint8_t>(IERoundHalfEven(t.r * f))};
  });
}

void SwapChannels(TIEBitmap& bitmap, TChannelSwap swap, const TImageRegion& region) {
  ForRegion(bitmap, region, [swap](TRGB& p) {
    const TRGB o = p;
    switch (swap) {
      // For RBG a pixel of red 10, green 20, blue 30 becomes red 10, green 30, blue 20.
      case TChannelSwap::RBG: p = TRGB{o.g, o.b, o.r}; break;  // TRGB is {b, g, r}
      case TChannelSwap::BGR: p = TRGB{o.r, o.g, o.b}; break;
      case TChannelSwap::BRG: p = TRGB{o.r, o.b, o.g}; break;
      case TChannelSwap::GRB: p = TRGB{o.b, o.r, o.g}; break;
      case TChannelSwap::GBR: p = TRGB{o.g, o.r, o.b}; break;
    }
  });
}

// The offsets make the borders: (118 - 114) / 2 leaves 2 pixels of white, (120 - 118) / 2 leaves 1
// of silver. The image pointer serves both steps, as PlaceOnCanvas keeps the object.
void MakeThumbnailFrame(TIEImageProc& proc) {
  TIEBitmap* image = proc.GetAttachedIEImage() ? proc.GetAttachedIEImage()->GetIEBitmap() : proc.GetBitmap();
  if (!image || image->IsEmpty()) return;
  proc.Resample(114, 94, rfBicubic);
  PlaceOnCanvas(*image, 118, 98, IERoundHalfEven((118 - image->GetWidth()) / 2.0),
                IERoundHalfEven((98 - image->GetHeight()) / 2.0), 0xFFFFFF);
  PlaceOnCanvas(*image, 120, 100, IERoundHalfEven((120 - image->GetWidth()) / 2.0),
                IERoundHalfEven((100 - image->GetHeight()) / 2.0), 0xC0C0C0);
  // The frame was drawn on the bitmap directly, so the processing object has to be told.
  proc.Update();
}

// Needs an anchor of 1 to 9. Anchor 6 is column 2, row 1: from 100 x 50 to 200 x 81 it gives x =
// 100 and y = 15.5 rounded to 16. On a smaller canvas the offsets turn negative, which cuts the
// picture.
void CanvasAnchorPosition(int anchor, int oldWidth, int oldHeight, int newWidth, int newHeight, int& x, int& y) {
  const int column = (anchor - 1) % 3, row = (anchor - 1) / 3;
  const int dx = newWidth - oldWidth, dy = newHeight - oldHeight;
  x = column == 0 ? 0 : column == 1 ? IERoundHalfEven(dx / 2.0) : dx;
  y = row == 0 ? 0 : row == 1 ? IERoundHalfEven(dy / 2.0) : dy;
}

bool ResizeCanvas(TIEBitmap& image, int newWidth, int newHeight, int anchor, TColor colour) {
  // Tested before anything is touched, so a refusal leaves the pixel format alone too.
  if (!ImageSizeAllowed(newWidth, newHeight, 3)) return false;
  int x, y;
  CanvasAnchorPosition(anchor, image.GetWidth(), image.GetHeight(), newWidth, newHeight, x, y);
  PlaceOnCanvas(image, newWidth, newHeight, x, y, colour);
  return true;
}

// Clockwise 90 is counter-clockwise 270, so the outer two cases look exchanged; a free angle of 45
// becomes 315. Any Radio outside 1 to 3 counts as free.
TRotateCall RotateCallFor(const TRotateChoice& c) {
  switch (c.Radio) {
    case 1: return {270, false, 0, TColor(-1)};
    case 2: return {180, false, 0, TColor(-1)};
    case 3: return {90, false, 0, TColor(-1)};
    default: return {360.0 - c.FreeAngle, c.Antialias, c.Mode, c.UseColour ? c.Colour : TColor(-1)};
  }
}

// 75 gives 37.5 and so 38, 97 gives 48.5 and so 48; 1 gives 0, which the clamp lifts to 1.
int HalfResolution(int dpi) { return std::clamp(IERoundHalfEven(dpi / 2.0), 1, 32000); }
int DoubleResolution(int dpi) { return std::clamp(dpi * 2, 1, 32000); }

// ---- pencil

namespace {

// s is the pen's channel, d the picture's. The operators work on int, and the return cuts the
// result back to its low byte: ~0x0F becomes 0xF0.
uint8_t PenOp(TPenMode mode, uint8_t s, uint8_t d) {
  switch (mode) {
    case TPenMode::Copy: return s;
    case TPenMode::MaskNotPen: return d & ~s;
    case TPenMode::Mask: return s & d;
    case TPenMode::MaskPenNot: return s & ~d;
    case TPenMode::MergeNotPen: return d | ~s;
    case TPenMode::Merge: return s | d;
    case TPenMode::MergePenNot: return s | ~d;
    case TPenMode::NotCopy: return ~s;
    case TPenMode::NotMask: return ~(s & d);
    case TPenMode::NotMerge: return ~(s | d);
    case TPenMode::NotXor: return ~(s ^ d);
    case TPenMode::Xor: return s ^ d;
  }
  return s;
}

// On and off runs of the dashed styles of a 1-pixel pen.
const std::vector<int>& DashPattern(TPenStyle style) {
  // Even entries are on, odd ones off. The empty solid pattern has period 0, which LineTo takes as
  // no dashing.
  static const std::vector<int> solid, dash{18, 6}, dot{3, 3}, dashDot{9, 6, 3, 6}, dashDotDot{9, 3, 3, 3, 3, 3};
  switch (style) {
    case TPenStyle::Dash: return dash;
    case TPenStyle::Dot: return dot;
    case TPenStyle::DashDot: return dashDot;
    case TPenStyle::DashDotDot: return dashDotDot;
    default: return solid;
  }
}

}  // namespace

void TPencil::Grow(int x1, int y1, int x2, int y2, const TIEBitmap& image) {
  const TImageRegion r = Clipped({x1, y1, x2, y2}, image);
  if (r.x2 <= r.x1 || r.y2 <= r.y1) return;
  // Testing x alone is enough, since only rectangles that are not empty get stored.
  if (FDirty.x2 <= FDirty.x1) FDirty = r;
  else FDirty = {std::min(FDirty.x1, r.x1), std::min(FDirty.y1, r.y1), std::max(FDirty.x2, r.x2), std::max(FDirty.y2, r.y2)};
}

// Ignores Mode and Style, and needs a 24-bit image, which Begin provides.
void TPencil::SetDot(TIEBitmap& image, int x, int y) {
  if (x < 0 || y < 0 || x >= image.GetWidth() || y >= image.GetHeight()) return;
  image.SetPixel_ie24RGB(x, y, IETColor2TRGB(Colour));
  Grow(x, y, x + 1, y + 1, image);
}

void TPencil::Begin(TIEBitmap& image, int x, int y) {
  To24Bit(image);
  FX = x, FY = y;
  FStyleStep = 0;
  SetDot(image, x, y);
}

void TPencil::LineTo(TIEBitmap& image, int x, int y) {
  if (image.IsEmpty() || Style == TPenStyle::Clear) {
    FX = x, FY = y;
    SetDot(image, x, y);
    return;
  }
  To24Bit(image);
  const int width = std::max(Width, 1);
  // Width 4 covers -1..2 and width 5 covers -2..2, so the box is always width pixels across.
  const int lo = -(width - 1) / 2, hi = width / 2;
  // The pixels the segment covers, each once (so that XOR modes apply once).
  const int bx1 = std::min(FX, x) + lo, by1 = std::min(FY, y) + lo;
  const int bx2 = std::max(FX, x) + hi + 1, by2 = std::max(FY, y) + hi + 1;
  const int64_t bw = bx2 - bx1, bh = by2 - by1;
  std::vector<uint8_t> cover(static_cast<size_t>(bw * bh), 0);
  // A wider pen is drawn solid whatever its style.
  const std::vector<int>& pattern = width == 1 ? DashPattern(Style) : DashPattern(TPenStyle::Solid);
  int period = 0;
  for (int run : pattern) period += run;
  // Width 4 has its centre at 0.5 and radius2 4; a corner lies at 1.5² + 1.5² = 4.5 and is left
  // out, giving a round nib.
  const double centre = (lo + hi) / 2.0, radius2 = width * width / 4.0;
  const auto stamp = [&](int px, int py) {
    if (period > 0) {
      // For dash {18, 6}, step 20 leaves 2 in run 1, an off run. The step counts there too, so the
      // pattern goes on across segments.
      int at = FStyleStep++ % period, i = 0;
      while (at >= pattern[i]) at -= pattern[i++];
      if (i % 2) return;  // an off run
    }
    for (int dy = lo; dy <= hi; ++dy)
      for (int dx = lo; dx <= hi; ++dx)
        if (width <= 2 || (dx - centre) * (dx - centre) + (dy - centre) * (dy - centre) <= radius2)
          cover[static_cast<size_t>((py + dy - by1) * bw + (px + dx - bx1))] = 1;
  };
  // Bresenham from the pen to (x, y), the end point left out as the canvas does.
  int cx = FX, cy = FY;
  const int ax = std::abs(x - FX), ay = std::abs(y - FY), sx = FX < x ? 1 : -1, sy = FY < y ? 1 : -1;
  int error = ax - ay;
  while (cx != x || cy != y) {
    stamp(cx, cy);
    // Both tests use the error from before the step. From (0, 0) to (3, 1) this stamps (0, 0), (1,
    // 0) and (2, 1).
    const int e2 = 2 * error;
    if (e2 > -ay) error -= ay, cx += sx;
    if (e2 < ax) error += ax, cy += sy;
  }
  const TRGB pen = IETColor2TRGB(Colour);
  const TImageRegion r = Clipped({bx1, by1, bx2, by2}, image);
  TIEAccessScope access(image, iedRead | iedWrite);
  for (int py = r.y1; py < r.y2; ++py) {
    TRGB* row = reinterpret_cast<TRGB*>(image.GetScanline(py));
    const uint8_t* c = cover.data() + (py - by1) * bw;
    for (int px = r.x1; px < r.x2; ++px)
      if (c[px - bx1]) {
        TRGB& d = row[px];
        d = TRGB{PenOp(Mode, pen.b, d.b), PenOp(Mode, pen.g, d.g), PenOp(Mode, pen.r, d.r)};
      }
  }
  // Adds the segment's whole bounding box, not just the covered pixels.
  Grow(bx1, by1, bx2, by2, image);
  FX = x, FY = y;
  SetDot(image, x, y);
}

void SetPenModeByIndex(TPencil& pencil, int index) {
  // The list's item order must match the enum's, and Xor must stay the last enumerator for this
  // bound to hold.
  if (index >= 0 && index <= static_cast<int>(TPenMode::Xor)) pencil.Mode = static_cast<TPenMode>(index);
}

void SetPenStyleByIndex(TPencil& pencil, int index) {
  if (index >= 0 && index <= static_cast<int>(TPenStyle::Clear)) pencil.Style = static_cast<TPenStyle>(index);
}
