// Print placement, the current printer, the preview canvas.
#include "ieimage/io/ieprint.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/proc/ieresample.h"

int IETruncToInt(double value) {
  if (!(value == value)) return 0;  // NaN
  constexpr double lo = std::numeric_limits<int>::min(), hi = std::numeric_limits<int>::max();
  return static_cast<int>(std::trunc(std::clamp(value, lo, hi)));
}

TIEPrintArea IEPrintPlacement(int imageWidth, int imageHeight, double imageDpiX, double imageDpiY, int canvasDpiX,
                              int canvasDpiY, double pageWidth, double pageHeight, const TIEPrintLayout& layout) {
  TIEPrintArea a;
  const double W = pageWidth - (layout.LeftMargin + layout.RightMargin);
  const double H = pageHeight - (layout.TopMargin + layout.BottomMargin);
  switch (layout.SizeRule) {
    case iesNormal: {
      const double rx = imageDpiX <= 1 ? canvasDpiX : imageDpiX;
      const double ry = imageDpiY <= 1 ? canvasDpiY : imageDpiY;
      if (rx > 0 && ry > 0) {
        a.Width = imageWidth / rx;
        a.Height = imageHeight / ry;
      }
      break;
    }
    case iesFitToPage:
      if (canvasDpiX > 0 && canvasDpiY > 0 && imageWidth > 0 && imageHeight > 0) {
        const double w0 = static_cast<double>(imageWidth) / canvasDpiX;
        const double h0 = static_cast<double>(imageHeight) / canvasDpiY;
        const double f = std::min(W / w0, H / h0);
        a.Width = w0 * f;
        a.Height = h0 * f;
      }
      break;
    case iesStretchToPage:
      a.Width = W;
      a.Height = H;
      break;
    case iesSpecifiedSize:
      a.Width = layout.GivenWidth;
      a.Height = layout.GivenHeight;
      break;
    default:
      break;
  }
  switch (layout.HorizontalPos) {
    case 0: a.X = layout.LeftMargin; break;
    case 1: a.X = layout.LeftMargin + (W - a.Width) / 2; break;
    case 2: a.X = layout.LeftMargin + W - a.Width; break;
    default: a.X = 0;
  }
  switch (layout.VerticalPos) {
    case 0: a.Y = layout.TopMargin; break;
    case 1: a.Y = layout.TopMargin + (H - a.Height) / 2; break;
    case 2: a.Y = layout.TopMargin + H - a.Height; break;
    default: a.Y = 0;
  }
  return a;
}

TIEDeviceArea IEPrintDeviceArea(int dpiX, int dpiY, const TIEPrintArea& area) {
  return {IETruncToInt(dpiX * area.X), IETruncToInt(dpiY * area.Y), IETruncToInt(dpiX * area.Width),
          IETruncToInt(dpiY * area.Height)};
}

bool IEPrintUsesFilter(TResampleFilter filter, int widthPixels, int imageWidth) {
  return filter != rfNone && imageWidth > 0 && static_cast<double>(widthPixels) / imageWidth < 1;
}

double IEPrintPreviewScale(int pageWidth, int pageHeight, int maxWidth, int maxHeight) {
  if (pageWidth <= 0 || pageHeight <= 0) return 0;
  const double s = std::min((maxHeight - 5) / (pageHeight / 100.0), (maxWidth - 5) / (pageWidth / 100.0)) / 100;
  return std::max(0.0, s);
}

// ---- the current printer

namespace {
TIEPrinter* CurrentPrinter = nullptr;
}

TIEPrinter* IEGetPrinter() { return CurrentPrinter; }
void IESetPrinter(TIEPrinter* printer) { CurrentPrinter = printer; }
void IEResetPrinter() {
  if (CurrentPrinter) CurrentPrinter->Reset();
}

TIEPrintLayout TIOPrintPreviewParams::Layout() const {
  TIEPrintLayout l;
  l.LeftMargin = MarginLeft;
  l.TopMargin = MarginTop;
  l.RightMargin = MarginRight;
  l.BottomMargin = MarginBottom;
  l.VerticalPos = VerticalPos();
  l.HorizontalPos = HorizontalPos();
  l.SizeRule = Size;
  l.GivenWidth = Width;
  l.GivenHeight = Height;
  return l;
}

// ---- preview canvas

void TIEBitmapCanvas::StretchDraw(int x, int y, int width, int height, TIEBitmap& bitmap, int srcX, int srcY,
                                  int srcWidth, int srcHeight) {
  if (width <= 0 || height <= 0 || srcWidth <= 0 || srcHeight <= 0 || FTarget.GetPixelFormat() != ie24RGB) return;
  bitmap.DrawToTIEBitmap(FTarget, nullptr, nullptr, x, y, width, height, srcX, srcY, srcWidth, srcHeight, false,
                         false, 255, rfNone, true, roCopy);
}

void IEDrawDashedInvertedFrame(TIEBitmap& bitmap, int x1, int y1, int x2, int y2) {
  if (bitmap.GetPixelFormat() != ie24RGB || bitmap.IsEmpty()) return;
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  const int w = bitmap.GetWidth(), h = bitmap.GetHeight();
  // A dashed pen of width 1: 18 dots drawn, 6 left, along the outline.
  int step = 0;
  auto invert = [&](int x, int y) {
    const bool drawn = step++ % 24 < 18;
    if (!drawn || x < 0 || y < 0 || x >= w || y >= h) return;
    uint8_t* p = bitmap.GetScanline(y) + 3 * static_cast<int64_t>(x);
    p[0] = static_cast<uint8_t>(~p[0]);
    p[1] = static_cast<uint8_t>(~p[1]);
    p[2] = static_cast<uint8_t>(~p[2]);
  };
  for (int x = x1; x < x2; ++x) invert(x, y1);
  for (int y = y1; y < y2; ++y) invert(x2, y);
  for (int x = x2; x > x1; --x) invert(x, y2);
  for (int y = y2; y > y1; --y) invert(x1, y);
  if (x1 == x2 && y1 == y2) invert(x1, y1);
}
