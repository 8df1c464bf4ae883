// TIEMask: pixels, bounds, polygon fill, moves, resizes, and copies of bitmap
// pixels and alpha through the mask; the pixel container's copies to and from
// masks.
#include "ieimage/bitmap/iemask.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/core/iehelpers.h"

namespace {
// Keeps a 1-bit or 8-bit mask in one bottom-up byte buffer, beside an inclusive bounding rectangle
// and a full flag, and edits, scales, moves and copies through it. Allocate sets the geometry that
// row addressing relies on, so it comes before any pixel work. The bounds live apart from the
// pixels: SetPixel and FillPolygon grow them, FillRow and Fill leave them alone, and SyncBounds
// rebuilds them by a scan. Copies through the mask visit just the bounds, so pixels set outside
// them have no effect until a sync. The bitmap methods at the end convert between the two
// containers and use the same copies to cut out or merge a selection.
inline uint8_t BitMask(int x) { return static_cast<uint8_t>(0x80 >> (x & 7)); }
// d + round((s - d) m / 255): m = 255 gives s, m = 0 gives d.
inline int Blend(int d, int s, int m) {
  // Adding 127 before the division rounds to nearest, and negating first makes falling values
  // round like rising ones. With m = 128, d = 10 and s = 20 give t = 1280, 1407 / 255 = 5 and so
  // 15; d = 20 and s = 10 also give 15.
  const int t = (s - d) * m;
  return d + (t >= 0 ? (t + 127) / 255 : -((-t + 127) / 255));
}
}  // namespace

// ---- pixels and bounds

bool TIEMask::Allocate(int width, int height, int bitsPerPixel) {
  // The old pixels go before the arguments are checked, and the sizes are stored after the buffer
  // exists, so a failed call leaves a 0 x 0 mask with empty bounds.
  FreeBits();
  EmptyBounds();
  FFull = false;
  if (width < 1 || height < 1 || (bitsPerPixel != 1 && bitsPerPixel != 8)) return false;
  // 64 bits, so that the product with the height below does not overflow an int.
  const int64_t rowLen = IEBitmapRowLen(width, bitsPerPixel, 32);
  try {
    FBits.assign(static_cast<size_t>(rowLen * height), 0);
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  FWidth = width;
  FHeight = height;
  FBitsPerPixel = bitsPerPixel;
  FRowLen = rowLen;
  return true;
}

void TIEMask::FreeBits() {
  FZoom.clear();
  // clear() alone keeps the vector's capacity; this asks for the memory to be given back. The
  // bounds and the full flag stay as they were, which is why other methods test FBits.empty() as
  // well as IsEmpty().
  FZoom.shrink_to_fit();
  FBits.clear();
  FBits.shrink_to_fit();
  FWidth = FHeight = FBitsPerPixel = 0;
  FRowLen = 0;
}

int TIEMask::GetPixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= FWidth || y >= FHeight) return 0;
  // The formula of GetScanline, which is not const: with a height of 10, row 0 from the top is
  // stored as row 9.
  const uint8_t* row = FBits.data() + static_cast<int64_t>(FHeight - 1 - y) * FRowLen;
  return FBitsPerPixel == 8 ? row[x] : (row[x >> 3] & BitMask(x));
}

void TIEMask::GrowBounds(int x1, int y1, int x2, int y2) {
  // Empty bounds hold INT_MAX and 0, so the first rectangle with coordinates of 0 or more replaces
  // them without a special case.
  FX1 = std::min(FX1, x1);
  FY1 = std::min(FY1, y1);
  FX2 = std::max(FX2, x2);
  FY2 = std::max(FY2, y2);
}

void TIEMask::ClampBounds() {
  if (IsEmpty()) return;
  // The inner max keeps the upper limit from falling below 0 on a mask without pixels; std::clamp
  // is undefined when its limits are reversed.
  FX1 = std::clamp(FX1, 0, std::max(FWidth - 1, 0));
  FX2 = std::clamp(FX2, 0, std::max(FWidth - 1, 0));
  FY1 = std::clamp(FY1, 0, std::max(FHeight - 1, 0));
  FY2 = std::clamp(FY2, 0, std::max(FHeight - 1, 0));
}

// A set full flag survives only a write of the full value (1-bit: any set bit).
void TIEMask::KeepFull(int value) {
  // One write can show that a mask is not full but not that it has become full, so the flag is
  // only lowered here. ComputeFull, Fill or SetFull raises it.
  if (FBitsPerPixel == 8 ? value != 255 : value == 0) FFull = false;
}

void TIEMask::SetPixel(int x, int y, int value) {
  if (x < 0 || y < 0 || x >= FWidth || y >= FHeight) return;
  // Writing 0 does not shrink the bounds; they may stay larger than the selection until SyncBounds
  // runs.
  if (value != 0) GrowBounds(x, y, x, y);
  KeepFull(value);
  uint8_t* row = GetScanline(y);
  if (FBitsPerPixel == 8) row[x] = static_cast<uint8_t>(value);
  else if (value) row[x >> 3] |= BitMask(x);
  else row[x >> 3] &= static_cast<uint8_t>(~BitMask(x));
}

int TIEMask::FillRow(int value, int xFrom, int xTo, int y) {
  if (y < 0 || y >= FHeight || FBits.empty()) return 0;
  // After this clipping a run that lies wholly outside the width has xFrom > xTo and counts as 0
  // pixels, like a run given in reverse.
  xFrom = std::max(xFrom, 0);
  xTo = std::min(xTo, FWidth - 1);
  if (xFrom > xTo) return 0;
  uint8_t* row = GetScanline(y);
  if (FBitsPerPixel == 8) {
    std::memset(row + xFrom, value & 0xFF, static_cast<size_t>(xTo - xFrom + 1));
    KeepFull(value & 0xFF);
  } else {
    const bool set = value == 1;
    KeepFull(set ? 1 : 0);
    const auto put = [&](int x) {
      if (set) row[x >> 3] |= BitMask(x);
      else row[x >> 3] &= static_cast<uint8_t>(~BitMask(x));
    };
    // Single bits up to a byte's start, whole bytes, then the last bits.
    int x = xFrom;
    // For the run 3..20, pixels 3..7 are put singly, the count is (21 - 8) >> 3 = 1 byte for
    // 8..15, and 16..20 are put singly. A run inside one byte, such as 3..5, ends in this loop and
    // the count is 0.
    for (; x <= xTo && (x & 7); ++x) put(x);
    const int bytes = (xTo + 1 - x) >> 3;
    std::memset(row + (x >> 3), set ? 0xFF : 0, static_cast<size_t>(bytes));
    for (x += bytes << 3; x <= xTo; ++x) put(x);
  }
  return xTo - xFrom + 1;
}

void TIEMask::Fill(int value) {
  // In a 1-bit mask the value is a pattern for eight pixels: 255 selects them all, while 1 selects
  // just the last of each eight. The row padding is written too.
  std::fill(FBits.begin(), FBits.end(), static_cast<uint8_t>(value));
  FFull = (value & 0xFF) == 255;
}

void TIEMask::Clear() {
  Fill(0);
  EmptyBounds();
}

void TIEMask::SyncBounds() {
  EmptyBounds();
  for (int y = 0; y < FHeight; ++y) {
    const uint8_t* row = GetScanline(y);
    int first = -1, last = -1;
    if (FBitsPerPixel == 8) {
      for (int x = 0; x < FWidth; ++x)
        if (row[x]) {
          if (first < 0) first = x;
          last = x;
        }
    } else {
      for (int x = 0; x < FWidth; ++x) {
        // Skipping adds 7 and the loop adds 1, which lands on the next byte. Set padding bits can
        // stop a skip, but they are not counted, because x stays below the width.
        if (!(x & 7) && !row[x >> 3]) {
          x += 7;  // a whole clear byte
          continue;
        }
        if (row[x >> 3] & BitMask(x)) {
          if (first < 0) first = x;
          last = x;
        }
      }
    }
    // A row with nothing selected has first = -1 and must not touch the bounds, or column -1 would
    // enter them.
    if (first >= 0) GrowBounds(first, y, last, y);
  }
}

void TIEMask::ComputeFull() {
  // Starts from true and looks for one counterexample, which ends the scan.
  FFull = true;
  for (int y = 0; y < FHeight && FFull; ++y) {
    const uint8_t* row = GetScanline(y);
    if (FBitsPerPixel == 8) {
      for (int x = 0; x < FWidth; ++x)
        if (row[x] != 255) {
          FFull = false;
          break;
        }
    } else if (FBitsPerPixel == 1) {
      const int whole = FWidth >> 3, rest = FWidth & 7;
      for (int i = 0; i < whole; ++i)
        if (row[i] != 0xFF) {
          FFull = false;
          break;
        }
      // The last partial byte is compared on its used bits alone: width 10 leaves rest = 2 and the
      // mask 0xC0. When rest is 0 the test below stops before row[whole], which may lie past the
      // row.
      const uint8_t restMask = static_cast<uint8_t>(0xFF << (8 - rest));
      if (rest && (row[whole] & restMask) != restMask) FFull = false;
    }
  }
}

// ---- whole-mask operations

void TIEMask::IntersectWithBitmap(TIEBitmap& bitmap, int x, int y, bool syncBounds) {
  const TIEPixelFormat format = bitmap.GetPixelFormat();
  if (format != ie8g && format != ie8p) return;
  // Bitmap rows and columns that fall outside the mask are skipped.
  const int i0 = std::max(0, -y), i1 = std::min(bitmap.GetHeight(), FHeight - y);
  // A negative x skips the bitmap's first columns: x = -3 starts at j = 3, which is mask column 0.
  // Without an overlap the start is not below the end and the loops do nothing.
  const int j0 = std::max(0, -x), j1 = std::min(bitmap.GetWidth(), FWidth - x);
  TIEAccessScope read(bitmap, iedRead);
  for (int i = i0; i < i1; ++i) {
    const uint8_t* b = bitmap.GetScanline(i);
    uint8_t* row = GetScanline(y + i);
    for (int j = j0; j < j1; ++j) {
      const int mx = x + j;
      if (FBitsPerPixel == 8) row[mx] = std::min(row[mx], b[j]);
      else if (b[j] == 0) row[mx >> 3] &= static_cast<uint8_t>(~BitMask(mx));
    }
  }
  // Pixels are only lowered above, so bounds that enclosed the selection still do without a sync,
  // though perhaps too widely.
  if (syncBounds) SyncBounds();
  ComputeFull();
}

std::unique_ptr<TIEMask> TIEMask::CreateResampled(int newWidth, int newHeight) {
  auto out = std::make_unique<TIEMask>();
  // The result is not null on failure but a mask without pixels, so callers have to check its
  // size.
  if (FBits.empty() || !out->Allocate(newWidth, newHeight, FBitsPerPixel)) return out;
  const double sx = static_cast<double>(FWidth) / newWidth, sy = static_cast<double>(FHeight) / newHeight;
  // The column map is the same for all rows, so it is worked out once. Enlarging 4 columns to 8
  // gives j = 7 the source 3.5, which rounds to 4 and is held to 3 by the min.
  std::vector<int> columns(static_cast<size_t>(newWidth));
  for (int j = 0; j < newWidth; ++j)
    columns[static_cast<size_t>(j)] = std::min(static_cast<int>(std::nearbyint(j * sx)), FWidth - 1);
  for (int i = 0; i < newHeight; ++i) {
    const int srcY = std::min(static_cast<int>(std::nearbyint(i * sy)), FHeight - 1);
    const uint8_t* s = GetScanline(srcY);
    uint8_t* d = out->GetScanline(i);
    for (int j = 0; j < newWidth; ++j) {
      const int c = columns[static_cast<size_t>(j)];
      if (FBitsPerPixel == 8) d[j] = s[c];
      else if (s[c >> 3] & BitMask(c)) d[j >> 3] |= BitMask(j);
    }
  }
  // The bounds are scaled by the same factors rather than scanned, so they are an estimate;
  // SyncBounds gives exact ones.
  if (!IsEmpty()) {
    out->FX1 = static_cast<int>(std::nearbyint(FX1 / sx));
    out->FY1 = static_cast<int>(std::nearbyint(FY1 / sy));
    out->FX2 = static_cast<int>(std::nearbyint(FX2 / sx));
    out->FY2 = static_cast<int>(std::nearbyint(FY2 / sy));
    out->ClampBounds();
  }
  // Output pixels are copies of source pixels, so a full source gives a full result.
  out->FFull = FFull;
  return out;
}

void TIEMask::Resize(int newWidth, int newHeight) {
  TIEMask resized;
  // Working in a temporary leaves this mask unchanged when the allocation fails. A mask that has
  // no depth yet becomes 1-bit.
  if (!resized.Allocate(newWidth, newHeight, FBitsPerPixel ? FBitsPerPixel : 1)) return;
  const int rows = std::min(FHeight, newHeight);
  // Both masks have the same depth, so columns line up byte for byte and the shorter row length
  // fits both. Rows and columns beyond the old size stay 0 from Allocate.
  const size_t bytes = static_cast<size_t>(std::min(FRowLen, resized.FRowLen));
  for (int y = 0; y < rows; ++y) std::memcpy(resized.GetScanline(y), GetScanline(y), bytes);
  FBits = std::move(resized.FBits);
  FWidth = newWidth;
  FHeight = newHeight;
  FRowLen = resized.FRowLen;
  FBitsPerPixel = resized.FBitsPerPixel;
  ClampBounds();
}

void TIEMask::Offset(int& dx, int& dy, bool clip) {
  // Fill and FillRow can leave pixels without bounds, so empty bounds are checked by a scan before
  // the move is given up.
  if (IsEmpty()) SyncBounds();
  if (IsEmpty()) return;
  if (clip) {
    // The cut is made in coordinates before the move. In a mask 100 wide, bounds 10..40 with dx =
    // -20 become 20..40 here and 0..20 once dx is added at the end.
    if (FX1 + dx < 0) FX1 = -dx;
    if (FX2 + dx > FWidth - 1) FX2 = FWidth - 1 - dx;
    if (FY1 + dy < 0) FY1 = -dy;
    if (FY2 + dy > FHeight - 1) FY2 = FHeight - 1 - dy;
    if (FX1 > FX2 || FY1 > FY2) {  // all of it moves outside
      Clear();
      return;
    }
  } else {
    // The same bounds 10..40 with dx = -20 reduce dx to -10, and the caller sees that through the
    // reference.
    if (FX1 + dx < 0) dx = -FX1;
    if (FX2 + dx > FWidth - 1) dx = FWidth - 1 - FX2;
    if (FY1 + dy < 0) dy = -FY1;
    if (FY2 + dy > FHeight - 1) dy = FHeight - 1 - FY2;
  }
  if (dx == 0 && dy == 0) return;
  // Source and target rows can overlap, so the move reads from a copy. The buffer is then cleared
  // whole, which also drops pixels outside the bounds or cut off by the clipping.
  const std::vector<uint8_t> copy = FBits;
  std::fill(FBits.begin(), FBits.end(), 0);
  auto copyRow = [&](int y) { return copy.data() + static_cast<int64_t>(FHeight - 1 - y) * FRowLen; };
  for (int y = FY1; y <= FY2; ++y) {
    const int ty = y + dy;
    if (ty < 0 || ty >= FHeight) continue;
    const uint8_t* s = copyRow(y);
    uint8_t* d = GetScanline(ty);
    if (FBitsPerPixel == 1) {
      // Column -dx is the first to land on 0 and FWidth - 1 - dx the last to land inside; the
      // limits keep the bit run within the row.
      const int x1 = std::max(FX1, -dx), x2 = std::min(FX2, FWidth - 1 - dx);
      if (x1 <= x2) IECopyBits(d, s, x1 + dx, x1, x2 - x1 + 1, FRowLen);
    } else {
      for (int x = FX1; x <= FX2; ++x)
        if (x + dx >= 0 && x + dx < FWidth) d[x + dx] = s[x];
    }
  }
  FX1 += dx;
  FX2 += dx;
  FY1 += dy;
  FY2 += dy;
  ClampBounds();
}

void TIEMask::FillPolygons(int value, const TIEPoint* points, int count) {
  int start = 0;
  // Running one step past the last point lets the end close the final polygon as a separator
  // would. The test i == count comes first so that points[count] is not read.
  for (int i = 0; i <= count; ++i)
    if (i == count || points[i].x == IEPolygonSeparator) {
      if (i > start) FillPolygon(value, points + start, i - start);
      start = i + 1;
    }
  // FillRow can only lower the full flag, so a scan after the last polygon finds out whether the
  // mask has become full.
  ComputeFull();
}

void TIEMask::FillPolygon(int value, const TIEPoint* points, int count) {
  if (count < 2 || FBits.empty()) return;
  int minX = points[0].x, maxX = minX, minY = points[0].y, maxY = minY;
  for (int i = 1; i < count; ++i) {
    minX = std::min(minX, points[i].x);
    maxX = std::max(maxX, points[i].x);
    minY = std::min(minY, points[i].y);
    maxY = std::max(maxY, points[i].y);
  }
  // The bounds grow before it is known whether a pixel will be written, so the old ones are kept
  // for the way back.
  const int oldX1 = FX1, oldY1 = FY1, oldX2 = FX2, oldY2 = FY2;
  if (value != 0) {
    GrowBounds(minX, minY, maxX - 1, maxY - 1);
    ClampBounds();
  }
  struct TEdge {
    int x, top, bottom, dx, dy, error;
  };
  std::vector<TEdge> edges;
  for (int k = 0; k < count; ++k) {
    TIEPoint p = points[k], q = points[(k + 1) % count];
    // A horizontal edge adds no crossing to a row, and dropping it keeps dy above 0 for the
    // divisions below. The modulo above joins the last point to the first.
    if (p.y == q.y) continue;
    if (q.y < p.y) std::swap(p, q);
    edges.push_back(TEdge{p.x, p.y, q.y, q.x - p.x, q.y - p.y, 0});
  }
  std::sort(edges.begin(), edges.end(), [](const TEdge& a, const TEdge& b) { return a.top < b.top; });
  auto before = [](const TEdge& a, const TEdge& b) {
    if (a.x != b.x) return a.x < b.x;
    // Edges that start at one point are ordered by the way they will diverge. Cross-multiplying is
    // valid because both dy are positive: -1/2 sorts before 1/3 since -3 < 2.
    return static_cast<int64_t>(a.dx) * b.dy < static_cast<int64_t>(b.dx) * a.dy;  // ascending dx / dy
  };
  std::vector<TEdge> active;
  size_t next = 0;
  int written = 0;
  // Rows past the mask's bottom fill nothing.
  const int lastRow = std::min(maxY, FHeight);
  // Starts at minY even when that is negative: an edge's x is reached by stepping row by row, and
  // edges join when y equals their top. FillRow ignores the rows above the mask.
  for (int y = minY; y <= lastRow; ++y) {
    // An edge covers its top row up to bottom - 1, so where two edges meet at a vertex the upper
    // one leaves as the lower one joins and the crossing is not counted twice.
    active.erase(std::remove_if(active.begin(), active.end(), [y](const TEdge& e) { return e.bottom <= y; }),
                 active.end());
    // Stepping comes before new edges join, so an edge uses its top point unchanged on its first
    // row.
    for (TEdge& e : active) {
      const int step = e.dx / e.dy;
      e.x += step;
      // The error holds the lost fraction times 2 dy, which keeps the walk in integers. With dx =
      // 5 and dy = 3 from x = 0, the first step gives x = 1 and error 4, above 3, so x = 2 and
      // error -2; the next gives x = 3 and error 2. The exact values are 1.67 and 3.33.
      e.error += 2 * (e.dx - step * e.dy);
      if (e.error > e.dy) {
        ++e.x;
        e.error -= 2 * e.dy;
      } else if (e.error < -e.dy) {
        --e.x;
        e.error += 2 * e.dy;
      }
    }
    while (next < edges.size() && edges[next].top == y) active.push_back(edges[next++]);
    std::stable_sort(active.begin(), active.end(), before);
    // Sorted crossings are taken in pairs, the even-odd rule, so an area enclosed twice stays
    // unfilled. Crossings at 2 and 6 fill 2..5, and polygons that share an edge do not overlap
    // there.
    for (size_t i = 0; i + 1 < active.size(); i += 2)
      if (active[i + 1].x - 1 >= active[i].x) written += FillRow(value, active[i].x, active[i + 1].x - 1, y);
  }
  if (written == 0) {
    // Nothing was filled: the bounds are as before.
    FX1 = oldX1;
    FY1 = oldY1;
    FX2 = oldX2;
    FY2 = oldY2;
  }
}

// ---- copies through the mask

namespace {
// The mask's bounds clipped to the mask and to both bitmaps; offsets turn
// mask coordinates into bitmap coordinates.
struct TThroughArea {
  int x1, y1, x2, y2;  // inclusive, mask coordinates
  int sx, sy, dx, dy;  // subtracted from mask coordinates
  bool Empty() const { return x1 > x2 || y1 > y2; }
};
TThroughArea AreaOf(const TIEMask& mask, TIEBitmap& dest, TIEBitmap& source, bool destHoldsBounds,
                    bool sourceHoldsBounds) {
  TThroughArea a{mask.GetX1(), mask.GetY1(), mask.GetX2(), mask.GetY2(), 0, 0, 0, 0};
  // An inverted rectangle makes Empty() true, so the INT_MAX of empty bounds never reaches the
  // arithmetic below.
  if (mask.IsEmpty()) return TThroughArea{1, 1, 0, 0, 0, 0, 0, 0};
  // The offsets are taken before the clipping, because a bitmap that holds the bounds has its
  // origin at the unclipped corner.
  if (sourceHoldsBounds) {
    a.sx = a.x1;
    a.sy = a.y1;
  }
  if (destHoldsBounds) {
    a.dx = a.x1;
    a.dy = a.y1;
  }
  a.x1 = std::max({a.x1, 0, a.sx, a.dx});
  a.y1 = std::max({a.y1, 0, a.sy, a.dy});
  // With bounds 10..40 and a source of 20 columns that holds them, the last column is 10 + 20 - 1
  // = 29.
  a.x2 = std::min({a.x2, mask.GetWidth() - 1, a.sx + source.GetWidth() - 1, a.dx + dest.GetWidth() - 1});
  a.y2 = std::min({a.y2, mask.GetHeight() - 1, a.sy + source.GetHeight() - 1, a.dy + dest.GetHeight() - 1});
  return a;
}

// Bytes of one sample and samples of one pixel, by format (ie1g: 0).
struct TSampleLayout {
  int bytes, samples;
};
TSampleLayout LayoutOf(TIEPixelFormat f) {
  switch (f) {
    case ie8p:
    case ie8g: return {1, 1};
    case ie16g: return {2, 1};
    case ie24RGB:
    case ieCIELab: return {1, 3};
    case ie32f: return {4, 1};
    case ieCMYK:
    case ie32RGB: return {1, 4};
    case ieRGB48: return {2, 3};
    default: return {0, 0};
  }
}
}  // namespace

void TIEMask::CopyBitmapThrough(TIEBitmap& dest, TIEBitmap& source, bool destHoldsBounds, bool sourceHoldsBounds,
                                bool alpha) {
  const TIEPixelFormat format = source.GetPixelFormat();
  const TThroughArea a = AreaOf(*this, dest, source, destHoldsBounds, sourceHoldsBounds);
  // Bitmaps of different formats end the call here, before the alpha step as well.
  if (a.Empty() || FBits.empty() || format != dest.GetPixelFormat() || format == ieNull) return;
  const TSampleLayout layout = LayoutOf(format);
  const int pixelBytes = layout.bytes * layout.samples;
  {
    TIEAccessScope read(source, iedRead);
    for (int y = a.y1; y <= a.y2; ++y) {
      const uint8_t* m = GetScanline(y);
      const uint8_t* s = source.GetScanline(y - a.sy);
      uint8_t* d = dest.GetRow(y - a.dy);
      for (int x = a.x1; x <= a.x2; ++x) {
        // A 1-bit mask is widened to 0 or 255, so outside ie1g its selected pixels take the plain
        // copy below and are not blended.
        const int mv = FBitsPerPixel == 8 ? m[x] : ((m[x >> 3] & BitMask(x)) ? 255 : 0);
        if (mv == 0) continue;
        const int xs = x - a.sx, xd = x - a.dx;
        if (format == ie1g) {
          IESetBitAt(d, xd, IEGetBitAt(s, xs));
          continue;
        }
        const uint8_t* sp = s + static_cast<int64_t>(xs) * pixelBytes;
        uint8_t* dp = d + static_cast<int64_t>(xd) * pixelBytes;
        // A value between two palette indices would name an unrelated colour, so an index is
        // either copied whole or left alone.
        if (mv == 255 || (format == ie8p && mv >= 128)) {
          std::memcpy(dp, sp, static_cast<size_t>(pixelBytes));
          continue;
        }
        if (format == ie8p) continue;
        switch (layout.bytes) {
          case 1:
            for (int c = 0; c < layout.samples; ++c) {
              if (format == ieCIELab && c > 0) {  // a and b are signed
                // Read as unsigned, -2 and 2 would be 254 and 2, and a blend with m = 128 would
                // give 128 instead of 0.
                dp[c] = static_cast<uint8_t>(Blend(static_cast<int8_t>(dp[c]), static_cast<int8_t>(sp[c]), mv));
              } else {
                dp[c] = static_cast<uint8_t>(Blend(dp[c], sp[c], mv));
              }
            }
            break;
          case 2:
            for (int c = 0; c < layout.samples; ++c) {
              uint16_t dv, sv;
              // memcpy reads and writes the samples without relying on the alignment of the row
              // pointers.
              std::memcpy(&dv, dp + 2 * c, 2);
              std::memcpy(&sv, sp + 2 * c, 2);
              const int64_t t = (static_cast<int64_t>(sv) - dv) * mv;
              dv = static_cast<uint16_t>(dv + (t >= 0 ? (t + 127) / 255 : -((-t + 127) / 255)));
              std::memcpy(dp + 2 * c, &dv, 2);
            }
            break;
          case 4: {
            float dv, sv;
            std::memcpy(&dv, dp, 4);
            std::memcpy(&sv, sp, 4);
            dv = dv + (sv - dv) * static_cast<float>(mv) / 255.0f;
            std::memcpy(dp, &dv, 4);
            break;
          }
          default: break;
        }
      }
      // Pairs with GetRow above; the continue statements stay inside the column loop, so no row
      // skips it.
      dest.FreeRow(y - a.dy);
    }
  }
  // Called once the read scope on the source has closed.
  if (alpha) CopyAlphaThrough(dest, source, destHoldsBounds, sourceHoldsBounds);
}

void TIEMask::CopyAlphaThrough(TIEBitmap& dest, TIEBitmap& source, bool destHoldsBounds, bool sourceHoldsBounds) {
  const TThroughArea a = AreaOf(*this, dest, source, destHoldsBounds, sourceHoldsBounds);
  if (a.Empty() || FBits.empty()) return;
  TIEBitmap* destAlpha = dest.GetAlphaChannel();
  if (!destAlpha) return;
  TIEBitmap* sourceAlpha = source.HasAlphaChannel() ? source.GetAlphaChannel() : nullptr;
  for (int y = a.y1; y <= a.y2; ++y) {
    const uint8_t* m = GetScanline(y);
    const uint8_t* s = sourceAlpha ? sourceAlpha->GetScanline(y - a.sy) : nullptr;
    uint8_t* d = destAlpha->GetRow(y - a.dy);
    for (int x = a.x1; x <= a.x2; ++x) {
      const uint8_t sa = s ? s[x - a.sx] : 255;
      uint8_t& da = d[x - a.dx];
      if (FBitsPerPixel == 8) {
        // The mask value is a ceiling rather than a factor: source alpha 200 under mask 120 gives
        // 120, and under 220 it stays 200.
        if (m[x]) da = std::min(sa, m[x]);
        else if (destHoldsBounds) da = 0;
      } else if (m[x >> 3] & BitMask(x)) {
        da = sa;
      } else if (destHoldsBounds) {
        da = 0;
      }
    }
    destAlpha->FreeRow(y - a.dy);
  }
  // The channel may now hold values below 255, so the flag is lowered without a scan.
  destAlpha->SetFull(false);
}

// ---- the pixel container's copies to and from masks

void TIEBitmap::CopyFromTIEMask(TIEMask* mask) {
  if (!mask) {
    Fill(255);
    return;
  }
  const int bits = mask->GetBitsPerPixel();
  // A mask without pixels has depth 0 and leaves the bitmap as it was.
  if (bits != 1 && bits != 8) return;
  if (!Allocate(mask->GetWidth(), mask->GetHeight(), bits == 1 ? ie1g : ie8g)) return;
  // The shorter row length keeps the copy inside both buffers should their padding differ.
  const size_t n = static_cast<size_t>(std::min(FRowLen, mask->GetRowLen()));
  TIEAccessScope write(*this, iedWrite);
  for (int y = 0; y < FHeight; ++y) std::memcpy(GetScanline(y), mask->GetScanline(y), n);
  FFull = mask->GetFull();
}

void TIEBitmap::CopyToTIEMask(TIEMask& mask) {
  if (FPixelFormat != ie1g && FPixelFormat != ie8g && FPixelFormat != ie24RGB) return;
  if (!mask.Allocate(FWidth, FHeight, FPixelFormat == ie1g ? 1 : 8)) return;
  TIEAccessScope read(*this, iedRead);
  if (FPixelFormat == ie24RGB) {
    for (int y = 0; y < FHeight; ++y) {
      const TRGB* s = reinterpret_cast<const TRGB*>(GetScanline(y));
      uint8_t* d = mask.GetScanline(y);
      for (int x = 0; x < FWidth; ++x) d[x] = static_cast<uint8_t>(IEGrayLevel(s[x]));
    }
  } else {
    const size_t n = static_cast<size_t>(std::min(FRowLen, mask.GetRowLen()));
    for (int y = 0; y < FHeight; ++y) std::memcpy(mask.GetScanline(y), GetScanline(y), n);
    // In the ie24RGB branch the flag stays false, as Allocate left it, even when all levels come
    // out as 255.
    mask.SetFull(FFull);
  }
  // The rows were written directly, past the code that grows the bounds.
  mask.SyncBounds();
}

void TIEBitmap::CopyMaskedRegionTo(TIEBitmap& target, TIEMask& mask) {
  // Allocating the target would destroy the pixels to be read if it were this bitmap.
  if (mask.IsEmpty() || &target == this) return;
  const int w = mask.GetX2() - mask.GetX1() + 1, h = mask.GetY2() - mask.GetY1() + 1;
  if (!target.Allocate(w, h, FPixelFormat)) return;
  CopyPaletteTo(&target);
  CopyRectTo(target, mask.GetX1(), mask.GetY1(), 0, 0, w, h);
  // The target holds the bounds, so this pass also sets the alpha of its unselected pixels to 0,
  // which turns the rectangle into a cut-out of the selection's shape.
  mask.CopyBitmapThrough(target, *this, true, false, true);
}

void TIEBitmap::MergeThroughMask(TIEBitmap& target, TIEMask& mask) {
  if (mask.IsEmpty() || &target == this) return;
  // The reverse of the cut-out: this bitmap holds the bounds and the target is the whole image.
  // Without an alpha channel here the alpha step is left out, since it would count this bitmap as
  // opaque and raise the target's alpha.
  mask.CopyBitmapThrough(target, *this, false, true, HasAlphaChannel());
}
