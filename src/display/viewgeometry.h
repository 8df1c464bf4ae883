#pragma once
// The arithmetic of an image view, without any widget: where an image of a
// given size lies in a client area at a zoom and scroll position, the fit
// zooms, the zoom steps and the mapping between client (screen) and image
// coordinates.
//
// Zoom is in percent; the zoom factor z = zoom / 100 is screen pixels per
// image pixel. The image's displayed extent is Round(size z). When the extent
// is smaller than the client area the image is centred (or at 0 without
// Center) and cannot scroll; otherwise the view offset (ViewX, ViewY, in
// screen pixels) says which part shows. Client column c shows image column
// floor((c - OffsetX) / z).

class TIEViewGeometry {
public:
  static constexpr double MinZoom = 0.1;    // percent
  static constexpr double MaxZoom = 10000;  // percent

  void SetImageSize(int width, int height);
  int GetImageWidth() const { return FImageWidth; }
  int GetImageHeight() const { return FImageHeight; }
  void SetClientSize(int width, int height);
  int GetClientWidth() const { return FClientWidth; }
  int GetClientHeight() const { return FClientHeight; }

  double GetZoom() const { return FZoom; }
  double GetZoomFactor() const { return FZoom / 100; }
  // Held inside MinZoom..MaxZoom (a value that is not a number keeps the
  // zoom); the image point at the centre of the client area stays there when
  // it can.
  void SetZoom(double zoom);
  // As SetZoom, keeping the image point under client point (x, y) there.
  void ZoomAt(int x, int y, double zoom);
  // Round(zoom) plus or minus step: the zoom-in and zoom-out commands.
  static double ZoomIn(double zoom, int step);
  static double ZoomOut(double zoom, int step);
  // The zoom that makes the whole image fit a client area of the given size
  // (100 for an empty image or area).
  double FitZoom(int clientWidth, int clientHeight) const;
  // The zoom the fit switches ask for in that area: AutoFit always fits,
  // AutoShrink an image larger than the area and shows a smaller one at
  // 100 %, AutoStretch fits a smaller one; the current zoom when none applies.
  double AutoZoom(int clientWidth, int clientHeight, bool autoFit, bool autoShrink, bool autoStretch) const;

  bool GetCenter() const { return FCenter; }
  void SetCenter(bool center) { FCenter = center; }

  // Displayed size of the image in screen pixels (0 for an empty image).
  int GetExtentX() const;
  int GetExtentY() const;
  // Scroll position, held inside 0..MaxViewX / 0..MaxViewY.
  int GetViewX() const { return FViewX; }
  int GetViewY() const { return FViewY; }
  void SetViewXY(int x, int y);
  int MaxViewX() const;
  int MaxViewY() const;
  // Client position of the image's top-left corner.
  int GetOffsetX() const;
  int GetOffsetY() const;

  // Client to image: the image column (row) shown at client column (row) x,
  // which lies outside 0..size - 1 where the client shows no image.
  int XScr2Bmp(int x) const;
  int YScr2Bmp(int y) const;
  // As a fraction of image pixels.
  double XScr2BmpF(int x) const;
  double YScr2BmpF(int y) const;
  // Image to client: the first client column (row) that shows image column (row) x.
  int XBmp2Scr(int x) const;
  int YBmp2Scr(int y) const;

  // The same view counted in pixels factor times smaller (device pixels of a
  // screen with that pixel ratio): client area, zoom and scroll scaled.
  TIEViewGeometry Scaled(double factor) const;

private:
  void ClampView();
  int FImageWidth = 0, FImageHeight = 0;
  int FClientWidth = 0, FClientHeight = 0;
  double FZoom = 100;
  int FViewX = 0, FViewY = 0;
  bool FCenter = true;
};

// Client column (row) to image position for an origin offset and zoom factor.
// The small bias keeps exact quotients (3 / 3 at 300 %) from falling below
// the whole number they are.
double IEScreenToImage(int client, int offset, double factor);
int IEScreenToImageFloor(int client, int offset, double factor);
