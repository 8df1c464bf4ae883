// TIEMask drawing: the selection as a view shows it on a 24-bit target,
// inverted, with the unselected area shaded, or as a marching border.
#include <algorithm>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/bitmap/iemask.h"

namespace {
// Draws a selection on a 24-bit target by resampling the mask into a byte buffer at target scale
// and then inverting, shading or outlining pixels from that buffer. The rectangle overloads build
// a placement with IEMaskStretch and hand it to the placement overloads, which call
// ResampleForDrawing first and stop when it returns false. The buffer, its area and its column and
// row maps are members of the mask and are overwritten by the next drawing. The area can be one
// pixel wider on each side than the part drawn, so that the outline can look at neighbours there.
TRGB MaskDrawRGB(TColor c) { return TRGB{uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)}; }

TIERect Intersect(const TIERect& a, const TIERect& b) {
  // Rectangles that do not meet give an inverted result, which IsEmptyRect reports as empty.
  return TIERect{std::max(a.x1, b.x1), std::max(a.y1, b.y1), std::min(a.x2, b.x2), std::min(a.y2, b.y2)};
}
bool IsEmptyRect(const TIERect& r) { return r.x2 <= r.x1 || r.y2 <= r.y1; }

// The first c in [from, to) with map(c) >= value (to when none); map must not decrease.
int FirstReaching(const std::function<int(int)>& map, int from, int to, int value) {
  while (from < to) {
    // The answer stays within from..to while the range halves. With map(c) = c / 3, the range
    // 0..10 and value 2, mid runs 5, 8, 7, 6 and the result is 6.
    const int mid = from + (to - from) / 2;
    if (map(mid) >= value) to = mid;
    else from = mid + 1;
  }
  return from;
}
}  // namespace

TIEMaskPlacement IEMaskStretch(const TIERect& dest, const TIERect& source, const TIERect& clip) {
  // At least 1, so that an empty destination does not cause a division by zero; 64 bits keep the
  // products below from overflowing.
  const int64_t dw = std::max(dest.x2 - dest.x1, 1), dh = std::max(dest.y2 - dest.y1, 1);
  const int64_t sw = source.x2 - source.x1, sh = source.y2 - source.y1;
  TIEMaskPlacement p;
  p.Dest = dest;
  p.Clip = clip;
  // Ten mask columns from 0 shown over 100..130 give column 115 the value 15 * 10 / 30 = 5. The
  // values are captured by copy, so the placement does not depend on the caller's rectangles.
  p.Column = [x0 = dest.x1, sx = source.x1, sw, dw](int c) { return static_cast<int>(sx + (c - x0) * sw / dw); };
  p.Row = [y0 = dest.y1, sy = source.y1, sh, dh](int r) { return static_cast<int>(sy + (r - y0) * sh / dh); };
  return p;
}

bool TIEMask::ResampleForDrawing(TIEBitmap& target, const TIEMaskPlacement& placement) {
  // Calling an empty std::function throws, so both maps are checked before use.
  if (IsEmpty() || FBits.empty() || target.GetPixelFormat() != ie24RGB || !placement.Column || !placement.Row)
    return false;
  const TIERect& dest = placement.Dest;
  FZoomDrawn = Intersect(Intersect(dest, placement.Clip), TIERect{0, 0, target.GetWidth(), target.GetHeight()});
  if (IsEmptyRect(FZoomDrawn)) return false;
  // One more pixel each side, where the destination has one, for the border test.
  FZoomArea = Intersect(TIERect{FZoomDrawn.x1 - 1, FZoomDrawn.y1 - 1, FZoomDrawn.x2 + 1, FZoomDrawn.y2 + 1}, dest);
  const int w = FZoomArea.x2 - FZoomArea.x1, h = FZoomArea.y2 - FZoomArea.y1;
  // Only columns and rows on the bounds are looked up; the rest stay 0.
  const auto mapped = [](const std::function<int(int)>& map, int from, int count, int low, int high,
                         std::vector<int>& out) {
    out.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      const int m = map(from + i);
      // -1 marks a column or row off the bounds, whose buffer cells keep the 0 from the assign
      // below.
      out[static_cast<size_t>(i)] = m >= low && m <= high ? m : -1;
    }
  };
  // The bounds are also held to the mask's size here, so that the row reads below stay inside the
  // buffer.
  mapped(placement.Column, FZoomArea.x1, w, std::max(FX1, 0), std::min(FX2, FWidth - 1), FZoomColumns);
  mapped(placement.Row, FZoomArea.y1, h, std::max(FY1, 0), std::min(FY2, FHeight - 1), FZoomRows);
  FZoom.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
  for (int j = 0; j < h; ++j) {
    const int my = FZoomRows[static_cast<size_t>(j)];
    if (my < 0) continue;
    const uint8_t* row = GetScanline(my);
    uint8_t* out = FZoom.data() + static_cast<size_t>(j) * static_cast<size_t>(w);
    for (int i = 0; i < w; ++i) {
      const int mx = FZoomColumns[static_cast<size_t>(i)];
      if (mx < 0) continue;
      // Gives 0 or 1 for a 1-bit mask: column 10 is in byte 1, shifted right by 7 - 2 = 5.
      out[i] = FBitsPerPixel == 8 ? row[mx] : (row[mx >> 3] >> (7 - (mx & 7)) & 1);
    }
  }
  return true;
}

void TIEMask::DrawXor(TIEBitmap& target, const TIERect& dest, const TIERect& source) {
  DrawXor(target, IEMaskStretch(dest, source, dest));
}

void TIEMask::DrawXor(TIEBitmap& target, const TIEMaskPlacement& placement) {
  if (FBitsPerPixel != 1 || !ResampleForDrawing(target, placement)) return;
  TIEAccessScope access(target, iedRead | iedWrite);
  for (int y = FZoomDrawn.y1; y < FZoomDrawn.y2; ++y) {
    // Inverting twice restores a pixel, so repeating the call with the same mask and placement
    // removes the drawing.
    uint8_t* row = target.GetScanline(y);
    for (int x = FZoomDrawn.x1; x < FZoomDrawn.x2; ++x)
      if (ZoomValue(x, y))
        for (int k = 0; k < 3; ++k) row[3 * x + k] = static_cast<uint8_t>(~row[3 * x + k]);
  }
}

void TIEMask::DrawOutside(TIEBitmap& target, const TIERect& dest, const TIERect& source, TColor color,
                          int opacity) {
  DrawOutside(target, IEMaskStretch(dest, source, dest), color, opacity);
}

void TIEMask::DrawOutside(TIEBitmap& target, const TIEMaskPlacement& placement, TColor color, int opacity) {
  if (opacity < -1 || opacity > 255 || !ResampleForDrawing(target, placement)) return;
  const TRGB c = MaskDrawRGB(color);
  const auto blend = [opacity](int colour, int pixel) {
    // Opacity 0 returns the pixel and 255 the colour exactly; 128 with colour 255 over 0 gives
    // 32767 / 255 = 128.
    return static_cast<uint8_t>((opacity * colour + (255 - opacity) * pixel + 127) / 255);
  };
  TIEAccessScope access(target, iedRead | iedWrite);
  for (int y = FZoomDrawn.y1; y < FZoomDrawn.y2; ++y) {
    TRGB* row = reinterpret_cast<TRGB*>(target.GetScanline(y));
    // Parity is counted from the destination's corner, so the pattern does not shift when a
    // different part is clipped.
    const int rowParity = (y - placement.Dest.y1) & 1;
    for (int x = FZoomDrawn.x1; x < FZoomDrawn.x2; ++x) {
      if (ZoomValue(x, y)) continue;
      TRGB& p = row[x];
      if (opacity < 0) {
        if (((x - placement.Dest.x1) & 1) == rowParity) p = TRGB{97, 97, 97};
      } else {
        p = TRGB{blend(c.b, p.b), blend(c.g, p.g), blend(c.r, p.r)};
      }
    }
  }
}

void TIEMask::DrawOutline(TIEBitmap& target, const TIERect& dest, const TIERect& source, TColor color1,
                          TColor color2, int phase, TIERect* outRect) {
  DrawOutline(target, IEMaskStretch(dest, source, dest), color1, color2, phase, outRect);
}

void TIEMask::DrawOutline(TIEBitmap& target, const TIEMaskPlacement& placement, TColor color1, TColor color2,
                          int phase, TIERect* outRect) {
  if (!ResampleForDrawing(target, placement)) return;
  const TIERect& dest = placement.Dest;
  if (outRect) {
    // The search covers the whole destination, so the result can reach past the clip. At double
    // size from 0, bounds 3..5 give left 6 and right 12, the first column that shows 6. When
    // nothing is drawn, outRect is left unwritten.
    const int left = FirstReaching(placement.Column, dest.x1, dest.x2, FX1);
    const int right = FirstReaching(placement.Column, dest.x1, dest.x2, FX2 + 1);
    const int top = FirstReaching(placement.Row, dest.y1, dest.y2, FY1);
    const int bottom = FirstReaching(placement.Row, dest.y1, dest.y2, FY2 + 1);
    *outRect = TIERect{left, top, right, bottom};
  }
  const TRGB colors[2] = {MaskDrawRGB(color1), MaskDrawRGB(color2)};
  // A neighbour outside the zoom buffer lies outside the destination: the
  // selection's edge there counts only where it reaches its bounds.
  const int w = FZoomArea.x2 - FZoomArea.x1;
  const auto zoomRow = [&](int y) -> const uint8_t* {
    if (y < FZoomArea.y1 || y >= FZoomArea.y2) return nullptr;
    return FZoom.data() + static_cast<size_t>(y - FZoomArea.y1) * static_cast<size_t>(w);
  };
  TIEAccessScope access(target, iedRead | iedWrite);
  for (int y = FZoomDrawn.y1; y < FZoomDrawn.y2; ++y) {
    const int my = FZoomRows[static_cast<size_t>(y - FZoomArea.y1)];
    // On the destination's edge there is no outer neighbour to test. Comparing with the bounds
    // draws a line where the selection really ends and none where it continues past the part
    // shown.
    const bool edgeRow = (y == dest.y1 && my == FY1) || (y == dest.y2 - 1 && my == FY2);
    // The middle row is never null, since the drawn part lies inside the buffer; the outer two can
    // be.
    const uint8_t* around[3] = {zoomRow(y - 1), zoomRow(y), zoomRow(y + 1)};
    TRGB* row = reinterpret_cast<TRGB*>(target.GetScanline(y));
    for (int x = FZoomDrawn.x1; x < FZoomDrawn.x2; ++x) {
      const int i = x - FZoomArea.x1;
      if (!around[1][i]) continue;
      const int mx = FZoomColumns[static_cast<size_t>(i)];
      bool border = edgeRow || (x == dest.x1 && mx == FX1) || (x == dest.x2 - 1 && mx == FX2);
      // Neighbours left or right of the buffer are skipped here, because the edge tests above have
      // already decided those sides.
      for (int k = 0; k < 3 && !border; ++k)
        if (const uint8_t* r = around[k])
          border = (i > 0 && !r[i - 1]) || !r[i] || (i + 1 < w && !r[i + 1]);
      // The remainder of a negative sum is negative in C++, so 8 is added: -3 becomes 5 and takes
      // color2.
      if (border) row[x] = colors[(((x + y + phase) % 8 + 8) % 8) < 4 ? 0 : 1];
    }
  }
}
