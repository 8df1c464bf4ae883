/*
 * Keeps an image's size, the client area, the zoom and the scroll position consistent, and
 * converts coordinates between screen and image. Extents follow from image size and zoom, scroll
 * limits from extents and client area, and offsets from all of these; none of them is stored, so
 * they can't go stale. The scroll position is stored, which is why changes of size or zoom end in
 * ClampView. The conversions in both directions build on the offset and the zoom factor.
 */
#include "display/viewgeometry.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double Bias = 1e-9;

int Extent(int size, double factor) {
  if (size <= 0) return 0;
  // An image that isn't empty keeps at least 1 pixel: 3 pixels at 10 % round to 0 and are raised
  // to 1.
  const double e = std::nearbyint(size * factor);
  return static_cast<int>(std::clamp(e, 1.0, 2147483647.0));
}
}  // namespace

double IEScreenToImage(int client, int offset, double factor) {
  return (static_cast<double>(client) - offset) / factor;
}

int IEScreenToImageFloor(int client, int offset, double factor) {
  const double v = std::floor(IEScreenToImage(client, offset, factor) + Bias);
  // Held to the int range first, because casting a double outside it is undefined.
  return static_cast<int>(std::clamp(v, -2147483648.0, 2147483647.0));
}

void TIEViewGeometry::SetImageSize(int width, int height) {
  FImageWidth = std::max(0, width);
  FImageHeight = std::max(0, height);
  ClampView();
}

void TIEViewGeometry::SetClientSize(int width, int height) {
  FClientWidth = std::max(0, width);
  FClientHeight = std::max(0, height);
  ClampView();
}

void TIEViewGeometry::SetZoom(double zoom) { ZoomAt(FClientWidth / 2, FClientHeight / 2, zoom); }

void TIEViewGeometry::ZoomAt(int x, int y, double zoom) {
  if (std::isnan(zoom)) return;
  zoom = std::clamp(zoom, MinZoom, MaxZoom);
  // Must be read before FZoom changes, as the conversion uses the old zoom and offset.
  const double ix = XScr2BmpF(x), iy = YScr2BmpF(y);
  FZoom = zoom;
  // The image point (ix, iy) back under (x, y): offset = x - ix z.
  const double z = GetZoomFactor();
  // A 200 x 200 image at 100 % in a 100 x 100 area, unscrolled, zoomed to 200 % at (50, 50): 50 *
  // 2 - 50 = 50. ClampView may then move the point if the scroll range doesn't reach that far.
  FViewX = static_cast<int>(std::clamp(std::nearbyint(ix * z - x), -1e9, 1e9));
  FViewY = static_cast<int>(std::clamp(std::nearbyint(iy * z - y), -1e9, 1e9));
  ClampView();
}

double TIEViewGeometry::ZoomIn(double zoom, int step) { return std::nearbyint(zoom) + step; }

double TIEViewGeometry::ZoomOut(double zoom, int step) { return std::nearbyint(zoom) - step; }

double TIEViewGeometry::FitZoom(int clientWidth, int clientHeight) const {
  if (FImageWidth <= 0 || FImageHeight <= 0 || clientWidth <= 0 || clientHeight <= 0) return 100;
  const double zx = static_cast<double>(clientWidth) / FImageWidth;
  const double zy = static_cast<double>(clientHeight) / FImageHeight;
  // The tighter side wins: 200 x 100 in a 100 x 100 area gives min(0.5, 1), so 50 %.
  return std::clamp(std::min(zx, zy) * 100, MinZoom, MaxZoom);
}

double TIEViewGeometry::AutoZoom(int clientWidth, int clientHeight, bool autoFit, bool autoShrink,
                                 bool autoStretch) const {
  if (FImageWidth <= 0 || FImageHeight <= 0 || clientWidth <= 0 || clientHeight <= 0) return FZoom;
  // One side too long is enough. An exact fit counts as not larger, so autoStretch takes it, and
  // both switches together always fit.
  const bool larger = FImageWidth > clientWidth || FImageHeight > clientHeight;
  if (autoFit || (autoShrink && larger) || (autoStretch && !larger)) return FitZoom(clientWidth, clientHeight);
  // Shrinking to fit shows an image that fits at its own size.
  if (autoShrink) return 100;
  return FZoom;
}

int TIEViewGeometry::GetExtentX() const { return Extent(FImageWidth, GetZoomFactor()); }

int TIEViewGeometry::GetExtentY() const { return Extent(FImageHeight, GetZoomFactor()); }

int TIEViewGeometry::MaxViewX() const { return std::max(0, GetExtentX() - FClientWidth); }

int TIEViewGeometry::MaxViewY() const { return std::max(0, GetExtentY() - FClientHeight); }

void TIEViewGeometry::SetViewXY(int x, int y) {
  FViewX = x;
  FViewY = y;
  ClampView();
}

void TIEViewGeometry::ClampView() {
  // The maximum is 0 when the extent fits the area, so the scroll position falls back to 0 there.
  FViewX = std::clamp(FViewX, 0, MaxViewX());
  FViewY = std::clamp(FViewY, 0, MaxViewY());
}

int TIEViewGeometry::GetOffsetX() const {
  const int e = GetExtentX();
  // An extent of 500 in 800 client pixels starts at 150. At equal sizes the scroll position is 0,
  // and so is the offset.
  if (e < FClientWidth) return FCenter ? (FClientWidth - e) / 2 : 0;
  return -FViewX;
}

int TIEViewGeometry::GetOffsetY() const {
  const int e = GetExtentY();
  if (e < FClientHeight) return FCenter ? (FClientHeight - e) / 2 : 0;
  return -FViewY;
}

double TIEViewGeometry::XScr2BmpF(int x) const { return IEScreenToImage(x, GetOffsetX(), GetZoomFactor()); }

double TIEViewGeometry::YScr2BmpF(int y) const { return IEScreenToImage(y, GetOffsetY(), GetZoomFactor()); }

int TIEViewGeometry::XScr2Bmp(int x) const { return IEScreenToImageFloor(x, GetOffsetX(), GetZoomFactor()); }

int TIEViewGeometry::YScr2Bmp(int y) const { return IEScreenToImageFloor(y, GetOffsetY(), GetZoomFactor()); }

int TIEViewGeometry::XBmp2Scr(int x) const {
  // Rounding up finds the first column that maps back: at 150 %, column 1 gives 2, and 2 / 1.5
  // floors to 1, while client column 1 still shows column 0. The small subtraction keeps a product
  // a hair above a whole number from being pushed up by one.
  return GetOffsetX() + static_cast<int>(std::ceil(x * GetZoomFactor() - 1e-6));
}

int TIEViewGeometry::YBmp2Scr(int y) const {
  return GetOffsetY() + static_cast<int>(std::ceil(y * GetZoomFactor() - 1e-6));
}

TIEViewGeometry TIEViewGeometry::Scaled(double factor) const {
  TIEViewGeometry g = *this;
  // Written as a negation so that NaN is also turned away; the copy then stays unscaled.
  if (!(factor > 0) || factor == 1) return g;
  auto scale = [factor](int v) { return static_cast<int>(std::clamp(std::nearbyint(v * factor), -1e9, 1e9)); };
  g.FClientWidth = scale(FClientWidth);
  g.FClientHeight = scale(FClientHeight);
  // Fields are set directly because SetZoom would hold the zoom to MaxZoom and move the scroll
  // position. With factor 2, a client width of 400, zoom 100 and scroll 30 become 800, 200 and 60.
  g.FZoom = FZoom * factor;
  g.FViewX = scale(FViewX);
  g.FViewY = scale(FViewY);
  g.ClampView();
  return g;
}
