#pragma once
// TIEImageView: the image view. A scroll area that shows its layer list
// (layer 0 is the background; the working bitmap is the current layer's) at
// any zoom, owns the I/O and processing objects that work on it, keeps a
// rectangular selection, and implements TIEView for the library.
//
// Display: only the visible client area is drawn, layer by layer, through the
// library's row renderers (every pixel format, value windows, alpha over a
// checkerboard); zoomed out with a display filter, the visible part is
// resampled once and kept until the geometry or the image changes. Layers
// show at their position and display size with their opacity, blend
// operation and mask layer; the current layer above the background gets a
// frame while its VisibleBox is set.
//
// Fit switches: AutoFit fits any image, AutoShrink an image larger than the
// client area, AutoStretch a smaller one. A switch that is on applies at every
// Update and resize; callers that want a one-shot fit switch it on, call
// Update and switch it off again. Fit() fits once.
//
// Signals: ViewChange when the zoom or the scroll position changed,
// ImageChange at every Update, Progress from the owned I/O and processing
// objects (through their OnProgress, which the view sets), SelectionChange
// when the selection changed.
#include <QAbstractScrollArea>
#include <QImage>
#include <memory>
#include <vector>

#include "display/viewgeometry.h"
#include "display/viewrender.h"
#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/bitmap/iemask.h"
#include "ieimage/ieview.h"
#include "ieimage/layers/ielayers.h"

class TIEImageIO;
class TIEImageProc;
class TIEImageViewLayers;
class TIETransitionPlayer;

// What the mouse does in the view (bit flags).
enum TIEMouseInteract : unsigned {
  miNone = 0,
  miSelect = 1,            // drag a rectangular selection
  miScroll = 2,            // drag the image
  miSelectCircle = 4,      // drag the bounding box of an elliptical selection
  miSelectPolygon = 8,     // click the corners; a double click (or a click on the first) closes
  miSelectLasso = 16,      // drag a free outline, closed on release
  miSelectMagicWand = 32,  // click: the pixels similar to the one clicked
};

// How the magic wand selects: Inclusive the outline of the connected
// region (holes included), Exclusive the connected region itself, Global
// every similar pixel of the image.
enum class TIEMagicWandMode { Inclusive = 0, Exclusive = 1, Global = 2 };

class TIEImageView : public QAbstractScrollArea, public TIEView {
  Q_OBJECT

public:
  explicit TIEImageView(QWidget* parent = nullptr);
  ~TIEImageView() override;

  // ---- TIEView
  TIEBitmap* GetIEBitmap() override;
  TColor GetBackground() override;
  void SetBackground(TColor color) override;
  int GetDpiX() override { return FDpiX; }
  int GetDpiY() override { return FDpiY; }
  void SetDpiX(int dpi) override { FDpiX = dpi; }
  void SetDpiY(int dpi) override { FDpiY = dpi; }
  // Takes the image's new size, drops the display caches, applies the fit
  // switches, repaints and signals ImageChange.
  void Update() override;
  bool IsImageView() override { return true; }
  bool GetSelected() override { return FSelected; }
  TIEMask* GetSelectionMask() override { return &FSelectionMask; }
  const TIEPoint* GetPolySel() override { return FPolySel.data(); }
  int GetPolySelCount() override { return static_cast<int>(FPolySel.size()); }
  void SaveSelectionToStream(TStream& stream) override;
  void LoadSelectionFromStream(TStream& stream) override;
  TIELayers* GetLayers() override;

  // ---- owned objects, made on first use and attached to this view
  TIEImageIO& IO();
  TIEImageProc& Proc();

  // ---- image
  // The working bitmap becomes a copy of bitmap (pixels, palette, alpha);
  // nothing is copied when bitmap is the one shown.
  void Assign(TIEBitmap& bitmap);
  // The background layer shows bitmap itself, which its owner keeps alive
  // while the view shows it: changes to it show at the next Update.
  void ShareBitmap(TIEBitmap& bitmap);
  // An empty image; the layers above the background go.
  void Clear();
  bool IsEmpty();

  // ---- zoom and scroll
  double GetZoom() const { return FGeometry.GetZoom(); }
  // In percent, held inside TIEViewGeometry::MinZoom..MaxZoom; the point at
  // the client centre stays in place.
  void SetZoom(double zoom);
  // As SetZoom, keeping the image point under client point (x, y) in place.
  void ZoomAt(int x, int y, double zoom);
  double GetZoomFactor() const { return FGeometry.GetZoomFactor(); }
  // The display filter used below 100 % (rfNone: nearest pixel).
  TResampleFilter GetZoomFilter() const;
  void SetZoomFilter(TResampleFilter filter);
  // A picture that needs filtering anew is shown unfiltered at once and
  // filtered right after (off: filtered before it is first shown).
  bool GetDelayZoomFilter() const { return FDelayZoomFilter; }
  void SetDelayZoomFilter(bool on) { FDelayZoomFilter = on; }
  int GetViewX() const { return FGeometry.GetViewX(); }
  int GetViewY() const { return FGeometry.GetViewY(); }
  void SetViewXY(int x, int y);
  void SetViewX(int x) { SetViewXY(x, GetViewY()); }
  void SetViewY(int y) { SetViewXY(GetViewX(), y); }
  bool GetAutoFit() const { return FAutoFit; }
  void SetAutoFit(bool on) { FAutoFit = on; }
  bool GetAutoShrink() const { return FAutoShrink; }
  void SetAutoShrink(bool on) { FAutoShrink = on; }
  bool GetAutoStretch() const { return FAutoStretch; }
  void SetAutoStretch(bool on) { FAutoStretch = on; }
  // The zoom that shows the whole image in the view (without scroll bars).
  double GetFitValue() const;
  void Fit();
  // An image smaller than the client area is centred (else at the top-left).
  bool GetCenter() const { return FGeometry.GetCenter(); }
  void SetCenter(bool center);
  // Transparent pixels over a checkerboard (else over the background colour).
  bool GetCheckerboard() const { return FRenderOptions.Checkerboard; }
  void SetCheckerboard(bool on);
  // Displayed image size and its client position.
  int GetExtentX() const { return FGeometry.GetExtentX(); }
  int GetExtentY() const { return FGeometry.GetExtentY(); }
  int GetOffsetX() const { return FGeometry.GetOffsetX(); }
  int GetOffsetY() const { return FGeometry.GetOffsetY(); }
  // Client (viewport) coordinates to image coordinates and back.
  int XScr2Bmp(int x) const { return FGeometry.XScr2Bmp(x); }
  int YScr2Bmp(int y) const { return FGeometry.YScr2Bmp(y); }
  int XBmp2Scr(int x) const { return FGeometry.XBmp2Scr(x); }
  int YBmp2Scr(int y) const { return FGeometry.YBmp2Scr(y); }
  const TIEViewGeometry& Geometry() const { return FGeometry; }

  // ---- selection (image coordinates; x2, y2 exclusive)
  // Each selection replaces the one before; it is held as a 1-bit mask of
  // the image's size with its outline (GetPolySel), and shown by a marching
  // border of black and white screen pixels along the inside of its edge.
  // Selects the rectangle clipped to the image; an empty rectangle deselects.
  void Select(int x1, int y1, int x2, int y2);
  // The ellipse inscribed in the rectangle.
  void SelectEllipse(int x1, int y1, int x2, int y2);
  // The closed polygon of the points (pixel corners); fewer than three deselect.
  void SelectPolygon(const std::vector<TIEPoint>& points);
  // The magic wand at image pixel (x, y) with its mode, tolerance and filter.
  void SelectMagicWand(int x, int y);
  void DeSelect();
  TIEMagicWandMode GetMagicWandMode() const { return FMagicWandMode; }
  void SetMagicWandMode(TIEMagicWandMode mode) { FMagicWandMode = mode; }
  int GetMagicWandTolerance() const { return FMagicWandTolerance; }
  void SetMagicWandTolerance(int tolerance) { FMagicWandTolerance = tolerance; }
  bool GetMagicWandMaxFilter() const { return FMagicWandMaxFilter; }
  void SetMagicWandMaxFilter(bool on) { FMagicWandMaxFilter = on; }
  // The area outside the selection: -2 as it is (the start), 0..255 shaded
  // with color by that opacity, -1 under a gray checkerboard.
  void SetSelectionShade(int opacity, TColor color = 0);
  int GetSelectionShade() const { return FSelectionShade; }
  // The selected pixels shown inverted.
  void SetSelectionXor(bool on);
  bool GetSelectionXor() const { return FSelectionXor; }
  // Lines between the pixels once a pixel is at least 6 screen pixels wide.
  bool GetDisplayGrid() const { return FDisplayGrid; }
  void SetDisplayGrid(bool on);
  // Repaints the client area over the image rectangle (x2, y2 exclusive)
  // after its pixels changed in place, without a relayout.
  void UpdateRect(int x1, int y1, int x2, int y2);
  // The selected rectangle (empty when nothing is selected).
  TIERect GetSelectionRect() const { return FSelected ? FSelectionRect : TIERect{}; }
  unsigned GetMouseInteract() const { return FMouseInteract; }
  void SetMouseInteract(unsigned flags) { FMouseInteract = flags; }

  // ---- layers
  int LayersCount() const;
  TIELayer* GetLayer(int index) const;
  TIELayer* CurrentLayer() const;
  int GetLayersCurrent() const;
  void SetLayersCurrent(int index);
  int LayersAdd();
  void LayersRemove(int index);
  void LayersClear();
  void MergeLayersToBitmap(int index1, int index2, TIEBitmap& dest);
  void LayersMerge(int index1, int index2, bool removeUpper);
  // Crops the layer's bitmap to the pixels its alpha channel does not hide
  // (TIEImageProc::CropToAlphaBounds) and moves the layer so that they stay
  // where they were; a layer without alpha, or wholly transparent, stays.
  void LayersCropAlpha(int index);

  // ---- picture transitions (display/transitions.h): Prepare before the
  // new picture comes, Run after it is in the view. Update and a change of
  // the client size end a running one.
  TIETransitionPlayer& Transition();

signals:
  void ViewChange();
  void ImageChange();
  void Progress(int percent);
  void SelectionChange();

protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

private:
  friend class TIEImageViewLayers;
  // Geometry, scroll bars and fit switches after the image, the client area
  // or the zoom changed; signals ViewChange when the zoom or scroll changed.
  void Relayout(bool applyFit);
  void UpdateScrollBars();
  // The client area the scroll bars leave: as laid out, or as it will be
  // laid out while the widget is not shown yet.
  QSize ClientSize() const;
  QSize EstimatedClientSize() const;
  void PaintSelection(const TIEViewGeometry& geometry, const TIERect& clip);
  void PaintGrid(class QPainter& painter);
  // After the mask changed: bounds, outline edges, repaint, signal.
  void SelectionFromMask(std::vector<TIEPoint> outline);
  bool PrepareMask();
  void PaintLayerBox(class QPainter& painter);

  std::unique_ptr<TIEImageViewLayers> FLayers;
  TIEBitmap* FShownBitmap = nullptr;  // the working bitmap at the last Update
  std::unique_ptr<TIEImageIO> FIO;
  std::unique_ptr<TIEImageProc> FProc;
  std::unique_ptr<TIETransitionPlayer> FTransition;
  TIEViewGeometry FGeometry;
  TIEViewRenderOptions FRenderOptions;
  QImage FBuffer;  // the client area, 24-bit blue-green-red rows
  TIEBitmap FBufferBitmap;  // wraps FBuffer's pixels
  int FDpiX, FDpiY;
  bool FAutoFit = false, FAutoShrink = false, FAutoStretch = false;
  bool FRelayouting = false;
  // Zoom, scroll position and image offset as last laid out and signalled.
  struct TShownPlace {
    double Zoom = 100;
    int ViewX = 0, ViewY = 0, OffsetX = 0, OffsetY = 0;
    bool operator==(const TShownPlace&) const = default;
  };
  TShownPlace FShownPlace;
  bool FDelayZoomFilter = false;
  bool FFilterDue = false;  // the next paint makes the filtered picture
  // Selection.
  bool FSelected = false;
  TIERect FSelectionRect;
  TIEMask FSelectionMask;
  std::vector<TIEPoint> FPolySel;
  int FAntsPhase = 0;  // the marching border's phase
  int FSelectionShade = -2;
  TColor FSelectionShadeColor = 0;
  bool FSelectionXor = false;
  class QTimer* FAntsTimer = nullptr;
  TIEMagicWandMode FMagicWandMode = TIEMagicWandMode::Inclusive;
  int FMagicWandTolerance = 15;
  bool FMagicWandMaxFilter = false;
  bool FDisplayGrid = false;
  std::vector<TIEPoint> FDrawing;  // the polygon or lasso being drawn
  QPoint FPointer;                 // the pointer, for the polygon's rubber line
  unsigned FMouseInteract = miNone;
  // Mouse drag.
  bool FDragging = false;
  int FDragX = 0, FDragY = 0;        // press position (image for miSelect, client for miScroll)
  int FDragViewX = 0, FDragViewY = 0;
};
