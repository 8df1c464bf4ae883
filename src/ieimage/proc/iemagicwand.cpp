#include "ieimage/proc/iemagicwand.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <unordered_set>

#include "ieimage/bitmap/iebitmap.h"

namespace {

// One bit per pixel, bit 7 of a byte leftmost.
class TBitPlane {
public:
  TBitPlane(int width, int height)
      : FRowBytes((int64_t{width} + 7) / 8), FBits(static_cast<size_t>(FRowBytes * height), 0) {}
  bool Get(int x, int y) const { return IEGetBitAt(Row(y), x); }
  void Set(int x, int y) { IESetBitAt(&FBits[static_cast<size_t>(y * FRowBytes)], x, true); }
  const uint8_t* Row(int y) const { return &FBits[static_cast<size_t>(y * FRowBytes)]; }
  uint8_t* MutableRow(int y) { return &FBits[static_cast<size_t>(y * FRowBytes)]; }
  int64_t RowBytes() const { return FRowBytes; }

private:
  int64_t FRowBytes;
  std::vector<uint8_t> FBits;
};

bool Matches(const TRGB& p, const TRGB& seed, int tolerance) {
  return std::abs(p.r - seed.r) <= tolerance && std::abs(p.g - seed.g) <= tolerance &&
         std::abs(p.b - seed.b) <= tolerance;
}

// The region grown from a seed: its pixels and their bounding box.
struct TWandRegion {
  TWandRegion(int width, int height) : Pixels(width, height) {}
  TBitPlane Pixels;
  int MinX = INT_MAX, MinY = INT_MAX, MaxX = -1, MaxY = -1;
};

// Span seed fill over the 4-connected neighbourhood, with an explicit stack
// of spans (row of the parent, left, right, direction). Which pixels match is
// worked out once per row, when the fill first reaches it.
TWandRegion SeedFill(TIEBitmap& bitmap, int seedX, int seedY, int tolerance) {
  const int w = bitmap.GetWidth(), h = bitmap.GetHeight();
  TWandRegion region(w, h);
  TBitPlane match(w, h);
  std::vector<bool> rowReady(static_cast<size_t>(h), false);
  std::vector<TRGB> rgb(static_cast<size_t>(w));
  TIEAccessScope read(bitmap, iedRead);
  bitmap.GetRowAsRGB(seedY, rgb.data());
  const TRGB seed = rgb[static_cast<size_t>(seedX)];
  const bool rgb24 = bitmap.GetPixelFormat() == ie24RGB;
  auto prepare = [&](int y) {
    if (rowReady[static_cast<size_t>(y)]) return;
    rowReady[static_cast<size_t>(y)] = true;
    const TRGB* row = rgb.data();
    if (rgb24) row = reinterpret_cast<const TRGB*>(bitmap.GetScanline(y));
    else bitmap.GetRowAsRGB(y, rgb.data());
    // Eight pixels to a byte of the match plane, bit 7 leftmost.
    uint8_t* bits = match.MutableRow(y);
    for (int x0 = 0; x0 < w; x0 += 8) {
      uint8_t byte = 0;
      for (int x = x0; x < std::min(x0 + 8, w); ++x)
        byte |= static_cast<uint8_t>(Matches(row[x], seed, tolerance)) << (7 - (x - x0));
      bits[x0 >> 3] = byte;
    }
  };
  auto inside = [&](int x, int y) { return match.Get(x, y) && !region.Pixels.Get(x, y); };
  // Filling marks the pixel; the bounding box grows once per run (Grow).
  auto fill = [&](int x, int y) { region.Pixels.Set(x, y); };
  auto grow = [&](int x1, int x2, int y) {
    if (x1 > x2) return;
    region.MinX = std::min(region.MinX, x1);
    region.MaxX = std::max(region.MaxX, x2);
    region.MinY = std::min(region.MinY, y);
    region.MaxY = std::max(region.MaxY, y);
  };
  struct TSpan {
    int y, left, right, dy;
  };
  std::vector<TSpan> stack;
  stack.reserve(static_cast<size_t>(2 * w));
  auto push = [&](int y, int left, int right, int dy) {
    if (y + dy >= 0 && y + dy < h) stack.push_back({y, left, right, dy});
  };
  push(seedY, seedX, seedX, 1);
  push(seedY + 1, seedX, seedX, -1);
  while (!stack.empty()) {
    const TSpan s = stack.back();
    stack.pop_back();
    // The parent span (row s.y, s.left..s.right) is filled: explore row y.
    const int y = s.y + s.dy, dy = s.dy;
    prepare(y);
    int x = s.left;
    while (x >= 0 && inside(x, y)) fill(x--, y);
    int left = x + 1;
    bool run = x < s.left;
    if (run) {
      if (left < s.left) push(y, left, s.left - 1, -dy);  // leak to the left
      x = s.left + 1;
    }
    for (;;) {
      if (run) {
        while (x < w && inside(x, y)) fill(x++, y);
        grow(left, x - 1, y);
        push(y, left, x - 1, dy);
        if (x > s.right + 1) push(y, s.right + 1, x - 1, -dy);  // leak to the right
      }
      for (++x; x <= s.right && !inside(x, y); ++x) {
      }
      left = x;
      if (x > s.right) break;
      run = true;
    }
  }
  return region;
}

bool Outside(TIEBitmap& bitmap, int x, int y) {
  return x < 0 || y < 0 || x >= bitmap.GetWidth() || y >= bitmap.GetHeight();
}

// ---- outline

// The region on a grid four times finer, with two empty cells around it: a
// pixel (bx, by) of the box fills cells 4 bx + 2 .. 4 bx + 5 of rows
// 4 by + 2 .. 4 by + 5. Boundary cells are the empty cells with a filled
// 4-neighbour. The grid is never stored: cells are read from the box's bits.
class TOutlineGrid {
public:
  TOutlineGrid(const TBitPlane& box, int boxWidth, int boxHeight) : FBox(box), FW(boxWidth), FH(boxHeight) {}
  int Columns() const { return 4 * FW + 4; }
  int Rows() const { return 4 * FH + 4; }
  bool Filled(int cx, int cy) const {
    if (cx < 2 || cy < 2) return false;
    const int bx = (cx - 2) >> 2, by = (cy - 2) >> 2;
    return bx < FW && by < FH && FBox.Get(bx, by);
  }
  bool Boundary(int cx, int cy) const {
    return !Filled(cx, cy) &&
           (Filled(cx - 1, cy) || Filled(cx + 1, cy) || Filled(cx, cy - 1) || Filled(cx, cy + 1));
  }
  // The leftmost boundary cell of grid row cy, or INT_MAX.
  int LeftmostBoundary(int cy) const {
    auto boxRow = [&](int c) { return c >= 2 && ((c - 2) >> 2) < FH ? (c - 2) >> 2 : -1; };
    const int own = boxRow(cy);
    int best = INT_MAX;
    // Left of the first filled cell of the row.
    if (own >= 0) best = std::min(best, Scaled(FirstOf(own, -1), 1));
    // Under or over a filled cell of the neighbouring row when this one is empty there.
    for (int other : {boxRow(cy - 1), boxRow(cy + 1)})
      if (other >= 0 && other != own) best = std::min(best, Scaled(FirstOf(other, own), 2));
    return best;
  }

private:
  static int Scaled(int bx, int offset) { return bx == INT_MAX ? INT_MAX : 4 * bx + offset; }
  // The first box column set in row `row` and clear in row `unlessRow` (-1: none).
  int FirstOf(int row, int unlessRow) const {
    const uint8_t* a = FBox.Row(row);
    const uint8_t* b = unlessRow >= 0 ? FBox.Row(unlessRow) : nullptr;
    for (int64_t i = 0; i < FBox.RowBytes(); ++i) {
      const unsigned bits = a[i] & (b ? static_cast<uint8_t>(~b[i]) : 0xFFu);
      if (bits) {
        const int bx = static_cast<int>(8 * i) + __builtin_clz(bits) - 24;
        return bx < FW ? bx : INT_MAX;
      }
    }
    return INT_MAX;
  }
  const TBitPlane& FBox;
  int FW, FH;
};

struct TStep {
  int dx, dy, code;
};
// Search order of the trace and the chain code of each step (0 east, counting
// counter-clockwise; y grows downwards).
constexpr TStep Steps[8] = {{1, 0, 0},  {0, -1, 2},  {-1, 0, 4}, {0, 1, 6},
                            {1, -1, 1}, {-1, -1, 3}, {-1, 1, 5}, {1, 1, 7}};
constexpr int CodeDx[8] = {1, 1, 0, -1, -1, -1, 0, 1};
constexpr int CodeDy[8] = {0, -1, -1, -1, 0, 1, 1, 1};

std::vector<TIEPoint> TraceOutline(const TBitPlane& box, int bw, int bh, int originX, int originY) {
  const TOutlineGrid grid(box, bw, bh);
  // Start: the boundary cell nearest to the corner (1, 1) of the boundary
  // cells, the first in row order among equals. Only the leftmost boundary
  // cell of each row can be nearest within its row.
  int64_t best = INT64_MAX;
  int startX = -1, startY = -1;
  for (int cy = 1; cy < grid.Rows(); ++cy) {
    const int64_t dy2 = int64_t{cy - 1} * (cy - 1);
    if (dy2 >= best) break;
    const int cx = grid.LeftmostBoundary(cy);
    if (cx == INT_MAX) continue;
    const int64_t d = int64_t{cx - 1} * (cx - 1) + dy2;
    if (d < best) best = d, startX = cx, startY = cy;
  }
  if (startX < 0) return {};

  // Trace through boundary cells not yet visited: one more step the same
  // way when possible, then the first free neighbour in search order.
  std::unordered_set<uint64_t> visited;
  auto key = [](int cx, int cy) { return uint64_t{static_cast<uint32_t>(cx)} << 32 | static_cast<uint32_t>(cy); };
  auto free = [&](int cx, int cy) { return grid.Boundary(cx, cy) && !visited.count(key(cx, cy)); };
  std::vector<uint8_t> codes;
  int cx = startX, cy = startY, dir = 4;
  visited.insert(key(cx, cy));
  auto move = [&](int k) {
    cx += Steps[k].dx;
    cy += Steps[k].dy;
    visited.insert(key(cx, cy));
    codes.push_back(static_cast<uint8_t>(Steps[k].code));
  };
  for (;;) {
    if (free(cx + Steps[dir].dx, cy + Steps[dir].dy)) move(dir);
    int k = 0;
    while (k < 8 && !free(cx + Steps[k].dx, cy + Steps[k].dy)) ++k;
    if (k == 8) break;
    move(k);
    dir = k;
  }
  for (const TStep& s : Steps)
    if (cx + s.dx == startX && cy + s.dy == startY) {
      codes.push_back(static_cast<uint8_t>(s.code));
      break;
    }

  // A vertex where the direction changes; grid cells back to pixel corners.
  std::vector<TIEPoint> points;
  int px = startX + 4 * originX - 1, py = startY + 4 * originY - 1;
  auto record = [&] { points.push_back({px >> 2, py >> 2}); };
  record();
  int previous = codes.empty() ? 0 : codes.front();
  for (uint8_t code : codes) {
    if (code != previous) record();
    previous = code;
    px += CodeDx[code];
    py += CodeDy[code];
  }
  return points;
}

}  // namespace

void IEMagicWandMask(TIEBitmap& bitmap, int x, int y, int value, TIEMask& mask, int tolerance, bool maxFilter) {
  if (Outside(bitmap, x, y)) return;
  const TWandRegion region = SeedFill(bitmap, x, y, tolerance);
  const int w = bitmap.GetWidth(), h = bitmap.GetHeight();
  if (!maxFilter && value != 0) {
    // Runs of the region go into the mask row by row (whole bytes of the bit
    // plane at a time); the ends of each run grow the mask's bounds.
    const int rowValue = mask.GetBitsPerPixel() == 1 ? 1 : value;
    for (int py = region.MinY; py <= region.MaxY; ++py) {
      const uint8_t* bits = region.Pixels.Row(py);
      const auto wholeByte = [&](int px, uint8_t byte) {
        return (px & 7) == 0 && px + 8 <= region.MaxX + 1 && bits[px >> 3] == byte;
      };
      for (int px = region.MinX; px <= region.MaxX;) {
        if (wholeByte(px, 0)) {
          px += 8;
          continue;
        }
        if (!IEGetBitAt(bits, px)) {
          ++px;
          continue;
        }
        const int first = px;
        while (px <= region.MaxX) {
          if (wholeByte(px, 0xFF)) px += 8;
          else if (IEGetBitAt(bits, px)) ++px;
          else break;
        }
        mask.FillRow(rowValue, first, px - 1, py);
        mask.SetPixel(first, py, value);
        mask.SetPixel(px - 1, py, value);
      }
    }
    return;
  }
  for (int py = region.MinY; py <= region.MaxY; ++py)
    for (int px = region.MinX; px <= region.MaxX; ++px) {
      if (!region.Pixels.Get(px, py)) continue;
      if (!maxFilter) {
        mask.SetPixel(px, py, value);
        continue;
      }
      for (int ny = std::max(py - 1, 0); ny <= std::min(py + 1, h - 1); ++ny)
        for (int nx = std::max(px - 1, 0); nx <= std::min(px + 1, w - 1); ++nx) mask.SetPixel(nx, ny, value);
    }
}

std::vector<TIEPoint> IEMagicWandPolygon(TIEBitmap& bitmap, int x, int y, int tolerance, bool maxFilter) {
  if (Outside(bitmap, x, y)) return {};
  const TWandRegion region = SeedFill(bitmap, x, y, tolerance);
  const int bw = region.MaxX - region.MinX + 1, bh = region.MaxY - region.MinY + 1;
  TBitPlane box(bw, bh);
  for (int by = 0; by < bh; ++by)
    for (int bx = 0; bx < bw; ++bx) {
      if (!region.Pixels.Get(region.MinX + bx, region.MinY + by)) continue;
      if (!maxFilter) {
        box.Set(bx, by);
        continue;
      }
      for (int ny = std::max(by - 1, 0); ny <= std::min(by + 1, bh - 1); ++ny)
        for (int nx = std::max(bx - 1, 0); nx <= std::min(bx + 1, bw - 1); ++nx) box.Set(nx, ny);
    }
  return TraceOutline(box, bw, bh, region.MinX, region.MinY);
}

void IEColorSelectMask(TIEBitmap& bitmap, int x, int y, int value, TIEMask& mask, int tolerance) {
  if (Outside(bitmap, x, y)) return;
  const int w = bitmap.GetWidth();
  std::vector<TRGB> rgb(static_cast<size_t>(w));
  TIEAccessScope read(bitmap, iedRead);
  bitmap.GetRowAsRGB(y, rgb.data());
  const TRGB seed = rgb[static_cast<size_t>(x)];
  for (int row = 0; row < bitmap.GetHeight(); ++row) {
    bitmap.GetRowAsRGB(row, rgb.data());
    for (int col = 0; col < w; ++col)
      if (Matches(rgb[static_cast<size_t>(col)], seed, tolerance)) mask.SetPixel(col, row, value);
  }
}
