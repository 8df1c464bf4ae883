/*
 * Shows a stack of bitmap layers in a scroll area, with zoom, selection, mouse tools and layer
 * editing. Changes of pixels or layers go through Update, which drops the render caches, fits the
 * selection to the image and lays the view out again. The zoom and scroll setters change FGeometry
 * first and then call Relayout, which sets the scroll bars and signals a moved view. paintEvent
 * renders layers and selection into a buffer of device pixels, then draws the frame, grid and
 * unfinished outline over it in widget coordinates. The selection tools share one mask:
 * PrepareMask clears it, the tool fills it, and SelectionFromMask or DeSelect must end the
 * sequence.
 */
#include "display/imageview.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <QStyle>
#include <QTimer>

#include "display/transitions.h"
#include "ieimage/core/iesetup.h"
#include "ieimage/io/ieimageio.h"
#include "ieimage/proc/iecrop.h"
#include "ieimage/proc/ieimageproc.h"
#include "ieimage/proc/iemagicwand.h"
#include "platform/largepages.h"

// The view's layer list: coordinates through the view's geometry, and a
// repaint of the view where the list asks for one.
class TIEImageViewLayers : public TIELayers {
public:
  // Runs while the view's own members are still being initialised, so it may keep the reference
  // but must not call the view.
  explicit TIEImageViewLayers(TIEImageView& view) : FView(view) {
    OnUpdate = [this](TObject*) { FView.Update(); };
  }
  double GetZoomFactorX() const override { return FView.GetZoomFactor(); }
  double GetZoomFactorY() const override { return FView.GetZoomFactor(); }
  int XScr2Bmp(int x) const override { return FView.XScr2Bmp(x); }
  int YScr2Bmp(int y) const override { return FView.YScr2Bmp(y); }
  int XBmp2Scr(int x) const override { return FView.XBmp2Scr(x); }
  int YBmp2Scr(int y) const override { return FView.YBmp2Scr(y); }

private:
  TIEImageView& FView;
};

namespace {
// The selection stream: a tag, the selected flag and the rectangle.
constexpr uint32_t SelectionTag = 0x4C455356;  // "VSEL"
}  // namespace

TIEImageView::TIEImageView(QWidget* parent)
    : QAbstractScrollArea(parent),
      FLayers(std::make_unique<TIEImageViewLayers>(*this)),
      FDpiX(IEDefaultDPIX),
      FDpiY(IEDefaultDPIY) {
  setObjectName("TIEImageView");
  // Qt no longer erases the viewport before a paint, so paintEvent has to cover the whole exposed
  // area itself.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  viewport()->setMouseTracking(false);
  horizontalScrollBar()->setSingleStep(20);
  verticalScrollBar()->setSingleStep(20);
  // Recorded now so that the first Update does not take the initial bitmap for a change of image.
  FShownBitmap = GetIEBitmap();
  FGeometry.SetClientSize(EstimatedClientSize().width(), EstimatedClientSize().height());
}

TIEImageView::~TIEImageView() {
  // Both objects are attached to this view, so they are destroyed while the view is still whole,
  // before the others are told that it goes.
  FIO.reset();
  FProc.reset();
  NotifyDestroying();
}

// ---- TIEView

TIEBitmap* TIEImageView::GetIEBitmap() { return FLayers->GetIEBitmap(); }

TColor TIEImageView::GetBackground() { return FLayers->Background; }

void TIEImageView::SetBackground(TColor color) {
  FLayers->Background = color;
  // The colour is held twice, in the layer list that GetBackground reads and in the options
  // paintEvent renders with; both must be set together.
  FRenderOptions.Background = color;
  viewport()->update();
}

TIELayers* TIEImageView::GetLayers() { return FLayers.get(); }

// To be called after pixels, sizes or layers have changed. The order matters: caches go first,
// then the selection is matched to the current bitmap, and the layout follows with the automatic
// zoom applied.
void TIEImageView::Update() {
  if (FTransition) FTransition->Stop();
  IEClearViewCaches(*FLayers);
  if (GetIEBitmap() != FShownBitmap) {
    // Another layer became current, or layers were loaded: the selection
    // belonged to the former image, and the attached objects follow.
    FShownBitmap = GetIEBitmap();
    DeSelect();
    CallBitmapChangeEvents();
  }
  if (FSelected) {
    // A selection outside a reshaped image keeps only what is still inside.
    TIEBitmap& b = *GetIEBitmap();
    const TIERect r = FSelectionRect;
    // Select clamps the old bounds to the new size: a selection from 10 to 90 on an image now 50
    // wide becomes 10 to 50. It works from the bounding rectangle, so an ellipse or polygon turns
    // into a rectangle here, and one that lies wholly outside is dropped.
    if (r.x2 > b.GetWidth() || r.y2 > b.GetHeight() || FSelectionMask.GetWidth() != b.GetWidth() ||
        FSelectionMask.GetHeight() != b.GetHeight())
      Select(r.x1, r.y1, r.x2, r.y2);
  }
  Relayout(true);
  viewport()->update();
  emit ImageChange();
}

// ---- owned objects

TIETransitionPlayer& TIEImageView::Transition() {
  if (!FTransition) FTransition = std::make_unique<TIETransitionPlayer>(*viewport());
  return *FTransition;
}

TIEImageIO& TIEImageView::IO() {
  if (!FIO) {
    FIO = std::make_unique<TIEImageIO>();
    FIO->SetAttachedIEImage(this);
    FIO->OnProgress = [this](TObject*, int percent) { emit Progress(percent); };
  }
  return *FIO;
}

TIEImageProc& TIEImageView::Proc() {
  if (!FProc) {
    FProc = std::make_unique<TIEImageProc>(static_cast<TIEView*>(this));
    FProc->SetAttachedIEImage(this);
    FProc->OnProgress = [this](TObject*, int percent) { emit Progress(percent); };
  }
  return *FProc;
}

// ---- image

void TIEImageView::Assign(TIEBitmap& bitmap) {
  TIEBitmap* b = GetIEBitmap();
  // Passing the view's own bitmap skips the copy but still refreshes, which suits a caller that
  // edited it in place.
  if (b != &bitmap) b->Assign(&bitmap);
  Update();
}

// The view shows the caller's bitmap without taking it over, so that bitmap must stay alive as
// long as layer 0 points to it.
void TIEImageView::ShareBitmap(TIEBitmap& bitmap) {
  TIELayer* layer = FLayers->GetLayer(0);
  if (layer->Bitmap == &bitmap) return;
  // Only a bitmap the layer owns is deleted; an earlier shared one stays with its owner.
  if (layer->OwnsBitmap) delete layer->Bitmap;
  layer->Bitmap = &bitmap;
  layer->OwnsBitmap = false;
  Update();
}

void TIEImageView::Clear() {
  DeSelect();
  LayersClear();
  GetIEBitmap()->FreeImage(true);
  // LayersClear has updated the view already, but before the image was freed; this call picks up
  // the empty bitmap.
  Update();
}

bool TIEImageView::IsEmpty() { return GetIEBitmap()->IsEmpty(); }

// ---- zoom and scroll

void TIEImageView::SetZoom(double zoom) {
  FGeometry.SetZoom(zoom);
  // false keeps the automatic fit from replacing the zoom that was just set.
  Relayout(false);
}

void TIEImageView::ZoomAt(int x, int y, double zoom) {
  FGeometry.ZoomAt(x, y, zoom);
  Relayout(false);
}

TResampleFilter TIEImageView::GetZoomFilter() const { return FLayers->ZoomFilter; }

void TIEImageView::SetZoomFilter(TResampleFilter filter) {
  if (filter == FLayers->ZoomFilter) return;
  FLayers->ZoomFilter = filter;
  FRenderOptions.ZoomFilter = filter;
  viewport()->update();
}

void TIEImageView::SetViewXY(int x, int y) {
  FGeometry.SetViewXY(x, y);
  Relayout(false);
}

double TIEImageView::GetFitValue() const {
  // The size without scroll bars, so the fit does not depend on whether bars are showing at the
  // moment.
  const QSize s = maximumViewportSize();
  return FGeometry.FitZoom(s.width(), s.height());
}

void TIEImageView::Fit() {
  FGeometry.SetZoom(GetFitValue());
  Relayout(false);
}

void TIEImageView::SetCenter(bool center) {
  FGeometry.SetCenter(center);
  Relayout(false);
  viewport()->update();
}

void TIEImageView::SetCheckerboard(bool on) {
  FRenderOptions.Checkerboard = on;
  viewport()->update();
}

void TIEImageView::Relayout(bool applyFit) {
  // Setting the scroll bars can come back here through scrollContentsBy or resizeEvent; the flag
  // stops those nested calls from working with a half-finished layout.
  if (FRelayouting) return;
  FRelayouting = true;
  TIEBitmap* b = GetIEBitmap();
  TIELayer* background = FLayers->GetLayer(0);
  // Layer 0 decides the size of the scrolled area; the current bitmap stands in when that layer is
  // missing or empty.
  if (background && background->Bitmap && !background->Bitmap->IsEmpty())
    FGeometry.SetImageSize(background->GetWidth(), background->GetHeight());
  else
    FGeometry.SetImageSize(b ? b->GetWidth() : 0, b ? b->GetHeight() : 0);
  if (applyFit && (FAutoFit || FAutoShrink || FAutoStretch)) {
    const QSize s = maximumViewportSize();
    FGeometry.SetClientSize(s.width(), s.height());
    FGeometry.SetZoom(FGeometry.AutoZoom(s.width(), s.height(), FAutoFit, FAutoShrink, FAutoStretch));
  }
  // The client area the scroll bars will leave, then the one they left.
  FGeometry.SetClientSize(EstimatedClientSize().width(), EstimatedClientSize().height());
  UpdateScrollBars();
  // Setting the bars may have shown or hidden one, so the client size is read again and the ranges
  // are set a second time to match it.
  const QSize client = ClientSize();
  FGeometry.SetClientSize(client.width(), client.height());
  UpdateScrollBars();
  FRelayouting = false;
  // Compared with the place last shown, not with the one at the call: the
  // zoom and scroll setters change the geometry before they lay it out.
  const TShownPlace place{FGeometry.GetZoom(), FGeometry.GetViewX(), FGeometry.GetViewY(), FGeometry.GetOffsetX(),
                          FGeometry.GetOffsetY()};
  if (!(place == FShownPlace)) {
    FShownPlace = place;
    viewport()->update();
    emit ViewChange();
  }
}

QSize TIEImageView::ClientSize() const {
  // Before the first show the viewport has not been laid out yet.
  if (!isVisible() || testAttribute(Qt::WA_PendingResizeEvent)) return EstimatedClientSize();
  return viewport()->size();
}

QSize TIEImageView::EstimatedClientSize() const {
  const QSize max = maximumViewportSize();
  const int ex = FGeometry.GetExtentX(), ey = FGeometry.GetExtentY();
  const int sbw = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
  const bool canH = horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
  const bool canV = verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
  // One bar narrows the area for the other.
  bool needH = canH && ex > max.width(), needV = canV && ey > max.height();
  if (needH && !needV) needV = canV && ey > max.height() - sbw;
  // Example: 500 x 400 available, bars 16 wide, extent 495 x 450. The height needs a vertical bar,
  // which leaves 484 for a width of 495, so the horizontal bar is needed as well and the result is
  // 484 x 384.
  if (needV && !needH) needH = canH && ex > max.width() - sbw;
  return QSize(std::max(0, max.width() - (needV ? sbw : 0)), std::max(0, max.height() - (needH ? sbw : 0)));
}

// Call this with FRelayouting set: changing a range or value can trigger scrollContentsBy, which
// would otherwise write the half-updated bar positions back into the geometry.
void TIEImageView::UpdateScrollBars() {
  QScrollBar* h = horizontalScrollBar();
  QScrollBar* v = verticalScrollBar();
  h->setRange(0, FGeometry.MaxViewX());
  h->setPageStep(std::max(1, FGeometry.GetClientWidth()));
  h->setValue(FGeometry.GetViewX());
  v->setRange(0, FGeometry.MaxViewY());
  v->setPageStep(std::max(1, FGeometry.GetClientHeight()));
  v->setValue(FGeometry.GetViewY());
}

void TIEImageView::scrollContentsBy(int, int) {
  if (FRelayouting) return;
  FGeometry.SetViewXY(horizontalScrollBar()->value(), verticalScrollBar()->value());
  // The new position is recorded as shown, or the next Relayout would see a difference and emit
  // ViewChange again for the same scroll.
  FShownPlace.ViewX = FGeometry.GetViewX();
  FShownPlace.ViewY = FGeometry.GetViewY();
  viewport()->update();
  emit ViewChange();
}

void TIEImageView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  Relayout(true);
  viewport()->update();
}

// ---- painting

void TIEImageView::paintEvent(QPaintEvent* event) {
  const QSize size = viewport()->size();
  if (size.isEmpty()) return;
  if (FTransition && FTransition->Paint()) return;
  // The layout may have used an estimated size; from here on the real viewport size counts.
  FGeometry.SetClientSize(size.width(), size.height());
  // The buffer holds device pixels: a screen with a pixel ratio above 1 gets
  // the picture at its own resolution.
  const qreal ratio = viewport()->devicePixelRatioF();
  // Rounded up so that a fraction of a device pixel at the edge is covered: 101 at a ratio of 1.5
  // gives 152.
  const QSize device(static_cast<int>(std::ceil(size.width() * ratio)), static_cast<int>(std::ceil(size.height() * ratio)));
  if (FBuffer.size() != device) {
    FBuffer = QImage(device, QImage::Format_BGR888);
    AdviseLargePages(FBuffer.bits(), static_cast<size_t>(FBuffer.sizeInBytes()));
    // FBufferBitmap works directly on FBuffer's memory, so it has to be attached again each time
    // the buffer is reallocated.
    FBufferBitmap.EncapsulateMemory(FBuffer.bits(), device.width(), device.height(), ie24RGB, true, true);
  }
  FBuffer.setDevicePixelRatio(ratio);
  const QRect r = event->rect().intersected(QRect(QPoint(0, 0), size));
  // The exposed area is widened to whole device pixels. At a ratio of 1.5, the pixels 3 to 4 cover
  // 4.5 to 7.5, which becomes the device pixels 4 to 7.
  const QRect d(QPoint(static_cast<int>(std::floor(r.left() * ratio)), static_cast<int>(std::floor(r.top() * ratio))),
                QPoint(static_cast<int>(std::ceil((r.right() + 1) * ratio)) - 1,
                       static_cast<int>(std::ceil((r.bottom() + 1) * ratio)) - 1));
  QPainter painter(viewport());
  if (FBufferBitmap.GetRowLen() != FBuffer.bytesPerLine()) {  // never with 32-bit row alignment on both sides
    painter.fillRect(r, Qt::black);
    return;
  }
  TIEViewRenderOptions options = FRenderOptions;
  // With the delay on, a paint may show the unfiltered picture first; the timer below then sets
  // FFilterDue and asks for a second paint, which filters.
  options.DelayFilter = FDelayZoomFilter && !FFilterDue;
  // Cleared at once, so the permission holds for a single paint and the next change starts with
  // the quick picture again.
  FFilterDue = false;
  const TIEViewGeometry geometry = FGeometry.Scaled(ratio);
  // QRect's right and bottom are inclusive while TIERect's are exclusive, hence the + 1.
  if (!IERenderView(*FLayers, geometry, FBufferBitmap, TIERect{d.left(), d.top(), d.right() + 1, d.bottom() + 1},
                    options)) {
    // Shown unfiltered for now; the filtered picture follows once this one is on screen.
    QTimer::singleShot(0, this, [this] {
      FFilterDue = true;
      viewport()->update();
    });
  }
  // PaintLayerBox draws in widget coordinates, so after rendering with the scaled geometry the
  // layer boxes are worked out again from the unscaled one.
  if (ratio != 1)
    for (int i = 0; i < LayersCount(); ++i) GetLayer(i)->ClientAreaBox = IELayerClientBox(*GetLayer(i), FGeometry);
  if (FSelected) PaintSelection(geometry, TIERect{d.left(), d.top(), d.right() + 1, d.bottom() + 1});
  painter.drawImage(QRectF(d.left() / ratio, d.top() / ratio, d.width() / ratio, d.height() / ratio), FBuffer, QRectF(d));
  PaintLayerBox(painter);
  PaintGrid(painter);
  if (FDrawing.size() > 0) {  // the polygon or lasso being drawn
    QPolygon line;
    for (const TIEPoint& p : FDrawing) line << QPoint(XBmp2Scr(p.x), YBmp2Scr(p.y));
    // The polygon being drawn gets a loose last segment to the pointer, which is not a corner yet.
    if (FMouseInteract & miSelectPolygon) line << FPointer;
    painter.setPen(QPen(Qt::black, 1, Qt::DashLine));
    painter.drawPolyline(line);
  }
}

void TIEImageView::PaintLayerBox(QPainter& painter) {
  // The frame of the current layer above the background (two with DecorateWhenCurrent).
  const TIELayer* layer = CurrentLayer();
  if (GetLayersCurrent() < 1 || !layer || !layer->Visible || !layer->VisibleBox) return;
  const TIERect b = layer->ClientAreaBox;
  if (b.x2 <= b.x1 || b.y2 <= b.y1) return;
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
  painter.drawRect(QRect(QPoint(b.x1, b.y1), QPoint(b.x2 - 1, b.y2 - 1)));
  if (layer->DecorateWhenCurrent) painter.drawRect(QRect(QPoint(b.x1 - 2, b.y1 - 2), QPoint(b.x2 + 1, b.y2 + 1)));
}

void TIEImageView::PaintSelection(const TIEViewGeometry& geometry, const TIERect& clip) {
  // Into the buffer, in its device pixels: the shade of the unselected area
  // and the inverted selection when asked for, then the marching border.
  TIEMaskPlacement placement;
  // Dest spans the whole image even where it is scrolled out of view; Clip limits the drawing, and
  // the two mappings find the mask pixel under each device pixel.
  placement.Dest = TIERect{geometry.GetOffsetX(), geometry.GetOffsetY(), geometry.GetOffsetX() + geometry.GetExtentX(),
                           geometry.GetOffsetY() + geometry.GetExtentY()};
  placement.Clip = clip;
  placement.Column = [&geometry](int x) { return geometry.XScr2Bmp(x); };
  placement.Row = [&geometry](int y) { return geometry.YScr2Bmp(y); };
  // A shade below -1 means none; -1 itself still draws.
  if (FSelectionShade >= -1) FSelectionMask.DrawOutside(FBufferBitmap, placement, FSelectionShadeColor, FSelectionShade);
  if (FSelectionXor) FSelectionMask.DrawXor(FBufferBitmap, placement);
  // Drawn last so that neither the shade nor the inversion covers the border.
  FSelectionMask.DrawOutline(FBufferBitmap, placement, 0x000000, 0xFFFFFF, FAntsPhase);
}

void TIEImageView::PaintGrid(QPainter& painter) {
  if (!FDisplayGrid || GetZoomFactor() < 6) return;
  TIEBitmap& b = *GetIEBitmap();
  const QSize size = viewport()->size();
  // Just the visible pixels get lines; the + 1 takes in the far edge of a last pixel that is
  // partly shown.
  const int x0 = std::max(0, XScr2Bmp(0)), x1 = std::min(b.GetWidth(), XScr2Bmp(size.width()) + 1);
  const int y0 = std::max(0, YScr2Bmp(0)), y1 = std::min(b.GetHeight(), YScr2Bmp(size.height()) + 1);
  const int top = YBmp2Scr(y0), bottom = YBmp2Scr(y1), left = XBmp2Scr(x0), right = XBmp2Scr(x1);
  painter.setPen(QPen(QColor(128, 128, 128), 1));
  // The end is included because n pixels have n + 1 edges.
  for (int x = x0; x <= x1; ++x) painter.drawLine(XBmp2Scr(x), top, XBmp2Scr(x), bottom);
  for (int y = y0; y <= y1; ++y) painter.drawLine(left, YBmp2Scr(y), right, YBmp2Scr(y));
}

// ---- selection

bool TIEImageView::PrepareMask() {
  TIEBitmap& b = *GetIEBitmap();
  if (b.IsEmpty()) return false;
  // The mask is kept when its size and depth already match, which spares an allocation on each
  // move of a drag.
  if (FSelectionMask.GetWidth() != b.GetWidth() || FSelectionMask.GetHeight() != b.GetHeight() ||
      FSelectionMask.GetBitsPerPixel() != 1)
    FSelectionMask.Allocate(b.GetWidth(), b.GetHeight(), 1);
  // The former selection's pixels are gone from here on, so the caller has to finish with
  // SelectionFromMask or DeSelect. False means that there is no image to select on.
  FSelectionMask.Clear();
  return FSelectionMask.GetWidth() > 0;
}

void TIEImageView::SelectionFromMask(std::vector<TIEPoint> outline) {
  // Masks filled by rows have no bounds yet; the magic wand's are exact.
  if (FSelectionMask.IsEmpty() || !outline.empty()) FSelectionMask.SyncBounds();
  if (FSelectionMask.IsEmpty()) {
    DeSelect();
    return;
  }
  FSelectionMask.ComputeFull();
  // The mask's bounds are inclusive and the selection rectangle's right and bottom are exclusive:
  // pixels 10 to 19 give x1 = 10 and x2 = 20.
  FSelectionRect = TIERect{FSelectionMask.GetX1(), FSelectionMask.GetY1(), FSelectionMask.GetX2() + 1,
                           FSelectionMask.GetY2() + 1};
  // Tools that fill the mask without an outline store the corners of the bounding rectangle
  // instead.
  if (outline.empty()) {
    const TIERect& r = FSelectionRect;
    outline = {{r.x1, r.y1}, {r.x2, r.y1}, {r.x2, r.y2}, {r.x1, r.y2}};
  }
  FPolySel = std::move(outline);
  FSelected = true;
  if (!FAntsTimer) {
    // Made once, at the first selection, and owned by the view; DeSelect only stops it.
    FAntsTimer = new QTimer(this);
    FAntsTimer->setInterval(150);
    connect(FAntsTimer, &QTimer::timeout, this, [this] {
      FAntsPhase = (FAntsPhase + 1) % 8;  // the border marches
      viewport()->update();
    });
  }
  FAntsTimer->start();
  viewport()->update();
  emit SelectionChange();
}

// The corners may come in either order, and x2 and y2 are exclusive. On an image 100 wide, x from
// 120 to 80 is swapped and clamped to 80 to 100, so the pixels 80 to 99 are selected.
void TIEImageView::Select(int x1, int y1, int x2, int y2) {
  TIEBitmap& b = *GetIEBitmap();
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  x1 = std::clamp(x1, 0, b.GetWidth());
  x2 = std::clamp(x2, 0, b.GetWidth());
  y1 = std::clamp(y1, 0, b.GetHeight());
  y2 = std::clamp(y2, 0, b.GetHeight());
  // PrepareMask comes last in the test, so it runs only for an area that is not empty.
  if (x1 == x2 || y1 == y2 || !PrepareMask()) {
    DeSelect();
    return;
  }
  for (int y = y1; y < y2; ++y) FSelectionMask.FillRow(1, x1, x2 - 1, y);
  SelectionFromMask({{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}});
}

void TIEImageView::SelectEllipse(int x1, int y1, int x2, int y2) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  // Besides dropping empty shapes, this keeps the radii above zero for the divisions below.
  if (x2 - x1 < 1 || y2 - y1 < 1 || !PrepareMask()) {
    DeSelect();
    return;
  }
  // A pixel is selected when its centre lies inside the ellipse.
  const double cx = (x1 + x2) / 2.0, cy = (y1 + y2) / 2.0, rx = (x2 - x1) / 2.0, ry = (y2 - y1) / 2.0;
  for (int y = std::max(y1, 0); y < std::min(y2, FSelectionMask.GetHeight()); ++y) {
    const double dy = (y + 0.5 - cy) / ry;
    if (dy * dy > 1) continue;
    const double half = rx * std::sqrt(1 - dy * dy);
    // Example: a circle from 0 to 4 has centre 2 and radius 2. In row 0, dy is -0.75 and half
    // about 1.32, so the pixels 1 to 2 are filled; in row 1, half is about 1.94 and the pixels 0
    // to 3 are filled.
    const int from = static_cast<int>(std::ceil(cx - half - 0.5)), to = static_cast<int>(std::floor(cx + half - 0.5));
    // The shape may reach beyond the image; the mask takes just the part inside.
    if (to >= from) FSelectionMask.FillRow(1, std::max(from, 0), std::min(to, FSelectionMask.GetWidth() - 1), y);
  }
  std::vector<TIEPoint> outline;
  constexpr int Steps = 64;
  // The stored outline is an approximation by 64 points and is not clipped to the image. The mask
  // filled above is what decides which pixels are selected.
  for (int i = 0; i < Steps; ++i) {
    const double a = 2 * M_PI * i / Steps;
    outline.push_back({static_cast<int32_t>(std::lround(cx + rx * std::cos(a))),
                       static_cast<int32_t>(std::lround(cy + ry * std::sin(a)))});
  }
  SelectionFromMask(std::move(outline));
}

void TIEImageView::SelectPolygon(const std::vector<TIEPoint>& points) {
  if (points.size() < 3 || !PrepareMask()) {
    DeSelect();
    return;
  }
  FSelectionMask.FillPolygon(1, points.data(), static_cast<int>(points.size()));
  SelectionFromMask(points);
}

void TIEImageView::SelectMagicWand(int x, int y) {
  TIEBitmap& b = *GetIEBitmap();
  if (x < 0 || y < 0 || x >= b.GetWidth() || y >= b.GetHeight() || !PrepareMask()) {
    DeSelect();
    return;
  }
  // Inclusive mode fills the polygon found around the area and keeps it as the outline. The other
  // two write the mask directly and pass an empty outline, so their stored outline is the bounding
  // rectangle.
  switch (FMagicWandMode) {
    case TIEMagicWandMode::Inclusive: {
      std::vector<TIEPoint> outline = IEMagicWandPolygon(b, x, y, FMagicWandTolerance, FMagicWandMaxFilter);
      if (outline.size() < 3) return DeSelect();
      FSelectionMask.FillPolygon(1, outline.data(), static_cast<int>(outline.size()));
      return SelectionFromMask(std::move(outline));
    }
    case TIEMagicWandMode::Exclusive:
      IEMagicWandMask(b, x, y, 1, FSelectionMask, FMagicWandTolerance, FMagicWandMaxFilter);
      return SelectionFromMask({});
    case TIEMagicWandMode::Global:
      IEColorSelectMask(b, x, y, 1, FSelectionMask, FMagicWandTolerance);
      return SelectionFromMask({});
  }
}

// The state is cleared even when nothing was selected, since a tool that gave up may have touched
// the mask. The repaint and the signal follow only if there was a selection, so listeners hear of
// real changes.
void TIEImageView::DeSelect() {
  const bool was = FSelected;
  FSelected = false;
  FSelectionRect = {};
  FPolySel.clear();
  FSelectionMask.Clear();
  if (FAntsTimer) FAntsTimer->stop();
  if (!was) return;
  viewport()->update();
  emit SelectionChange();
}

void TIEImageView::SetSelectionShade(int opacity, TColor color) {
  FSelectionShade = opacity;
  FSelectionShadeColor = color;
  viewport()->update();
}

void TIEImageView::SetSelectionXor(bool on) {
  FSelectionXor = on;
  viewport()->update();
}

void TIEImageView::SetDisplayGrid(bool on) {
  FDisplayGrid = on;
  viewport()->update();
}

// For changed pixels in an image of unchanged size: it drops the caches and repaints one area,
// without the layout, selection check and ImageChange of Update. x2 and y2 are exclusive, and a
// margin of one pixel absorbs rounding.
void TIEImageView::UpdateRect(int x1, int y1, int x2, int y2) {
  if (x2 <= x1 || y2 <= y1) return;
  IEClearViewCaches(*FLayers);
  viewport()->update(QRect(QPoint(XBmp2Scr(x1) - 1, YBmp2Scr(y1) - 1), QPoint(XBmp2Scr(x2) + 1, YBmp2Scr(y2) + 1)));
}

void TIEImageView::SaveSelectionToStream(TStream& stream) {
  stream.WriteValue<uint32_t>(SelectionTag);
  stream.WriteValue<uint8_t>(FSelected);
  // Just the bounding rectangle is written, so an ellipse, polygon or wand selection comes back as
  // a rectangle.
  const TIERect r = GetSelectionRect();
  for (int32_t v : {r.x1, r.y1, r.x2, r.y2}) stream.WriteValue<int32_t>(v);
}

void TIEImageView::LoadSelectionFromStream(TStream& stream) {
  constexpr int64_t RecordSize = 4 + 1 + 16;
  const int64_t start = stream.Position();
  // With fewer than 21 bytes left nothing is read, and both the stream position and the selection
  // stay as they were.
  if (stream.Size() - start < RecordSize) return;
  uint8_t record[RecordSize];
  stream.ReadBuffer(record, RecordSize);
  uint32_t tag;
  std::memcpy(&tag, record, 4);
  if (tag != SelectionTag) {
    // Another tag means other data: the position goes back so that the next reader finds it whole.
    stream.Position(start);
    return;
  }
  int32_t v[4];
  std::memcpy(v, record + 5, sizeof v);
  // Select clamps the stored rectangle to the image shown now, which may be smaller than the one
  // it was saved from.
  if (record[4]) Select(v[0], v[1], v[2], v[3]);
  else DeSelect();
}

// ---- mouse

void TIEImageView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || FMouseInteract == miNone) return QAbstractScrollArea::mousePressEvent(event);
  const QPoint p = event->position().toPoint();
  const int x = XScr2Bmp(p.x()), y = YScr2Bmp(p.y());
  // The modes are flags tested in a fixed order: polygon, magic wand, rectangle or ellipse, lasso,
  // and scrolling for what remains. The first two return before FDragging is set, so they take no
  // part in dragging.
  if (FMouseInteract & miSelectPolygon) {
    // Corners are pixel corners: the one nearest the pointer.
    const TIEPoint corner{static_cast<int32_t>(std::lround(FGeometry.XScr2BmpF(p.x()))),
                          static_cast<int32_t>(std::lround(FGeometry.YScr2BmpF(p.y())))};
    if (FDrawing.empty()) DeSelect();
    // A click on the first corner closes the polygon once it has three corners; the closing click
    // adds none.
    if (FDrawing.size() >= 3 && corner.x == FDrawing.front().x && corner.y == FDrawing.front().y) {
      std::vector<TIEPoint> points = std::move(FDrawing);
      // A moved-from vector has no promised content, so it is cleared before the selection
      // triggers a repaint.
      FDrawing.clear();
      SelectPolygon(points);
      return;
    }
    FDrawing.push_back(corner);
    FPointer = p;
    viewport()->update();
    return;
  }
  if (FMouseInteract & miSelectMagicWand) {
    SelectMagicWand(x, y);
    return;
  }
  FDragging = true;
  if (FMouseInteract & (miSelect | miSelectCircle)) {
    // A press alone removes the old selection; a new one appears with the first move.
    DeSelect();
    FDragX = x;
    FDragY = y;
  } else if (FMouseInteract & miSelectLasso) {
    DeSelect();
    FDrawing = {{x, y}};
  } else {
    // Scrolling anchors in viewport pixels, since image coordinates under the pointer shift as the
    // view moves.
    FDragX = p.x();
    FDragY = p.y();
    FDragViewX = GetViewX();
    FDragViewY = GetViewY();
  }
}

void TIEImageView::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  if ((FMouseInteract & miSelectPolygon) && !FDrawing.empty()) {
    FPointer = p;
    viewport()->update();
    return;
  }
  if (!FDragging) return QAbstractScrollArea::mouseMoveEvent(event);
  // The pixel under the pointer is included.
  const int x = XScr2Bmp(p.x()), y = YScr2Bmp(p.y());
  if (FMouseInteract & miSelect) {
    // The anchor stays selected in either direction: pressed at 10 and dragged to 4, the range
    // passed is 4 to 11, which selects the pixels 4 to 10.
    Select(std::min(FDragX, x), std::min(FDragY, y), std::max(FDragX, x) + 1, std::max(FDragY, y) + 1);
  } else if (FMouseInteract & miSelectCircle) {
    SelectEllipse(std::min(FDragX, x), std::min(FDragY, y), std::max(FDragX, x) + 1, std::max(FDragY, y) + 1);
  } else if (FMouseInteract & miSelectLasso) {
    const TIEPoint& last = FDrawing.back();
    // Moves within the same image pixel add no point; at high zoom there are many of them.
    if (last.x != x || last.y != y) FDrawing.push_back({x, y});
    viewport()->update();
  } else {
    // Worked out from the values at the press, so rounding does not add up. Pressed at 200 with
    // the view at 50, a pointer at 180 asks for 70.
    SetViewXY(FDragViewX - (p.x() - FDragX), FDragViewY - (p.y() - FDragY));
  }
}

void TIEImageView::mouseReleaseEvent(QMouseEvent* event) {
  if (!FDragging) return QAbstractScrollArea::mouseReleaseEvent(event);
  FDragging = false;
  // Rectangles and ellipses were already selected while moving; only the lasso is turned into a
  // selection here. A path of fewer than three points ends in DeSelect.
  if (FMouseInteract & miSelectLasso) {
    // The path closes back to where it started.
    std::vector<TIEPoint> points = std::move(FDrawing);
    FDrawing.clear();
    SelectPolygon(points);
  }
}

void TIEImageView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (!(FMouseInteract & miSelectPolygon) || FDrawing.empty()) return QAbstractScrollArea::mouseDoubleClickEvent(event);
  // Ends the polygon without a click on its first corner; with fewer than three corners
  // SelectPolygon leaves nothing selected.
  std::vector<TIEPoint> points = std::move(FDrawing);
  FDrawing.clear();
  // The press of the double click added its corner already.
  SelectPolygon(points);
}

void TIEImageView::wheelEvent(QWheelEvent* event) {
  // Ctrl + wheel zooms about the pointer by a fifth per notch.
  if (!(event->modifiers() & Qt::ControlModifier)) return QAbstractScrollArea::wheelEvent(event);
  // Qt reports 120 per notch, and finer devices send fractions. One notch up multiplies the zoom
  // by 1.2, two down by about 0.69.
  const double notches = event->angleDelta().y() / 120.0;
  if (notches == 0) return;
  const QPoint p = event->position().toPoint();
  ZoomAt(p.x(), p.y(), GetZoom() * std::pow(1.2, notches));
  event->accept();
}

// ---- layers

int TIEImageView::LayersCount() const { return FLayers->LayersCount(); }

TIELayer* TIEImageView::GetLayer(int index) const { return FLayers->GetLayer(index); }

TIELayer* TIEImageView::CurrentLayer() const { return FLayers->CurrentLayer(); }

int TIEImageView::GetLayersCurrent() const { return FLayers->GetLayersCurrent(); }

void TIEImageView::SetLayersCurrent(int index) {
  FLayers->SetLayersCurrent(index);
  // The refresh is needed only if another bitmap became current; Update then also drops the
  // selection made on the former one.
  if (GetIEBitmap() != FShownBitmap) Update();
}

int TIEImageView::LayersAdd() {
  const int index = FLayers->LayersAdd();
  Update();
  return index;
}

void TIEImageView::LayersRemove(int index) {
  const int count = LayersCount();
  FLayers->LayersRemove(index);
  // Comparing the counts shows whether a layer was really removed, so a refused index causes no
  // refresh.
  if (LayersCount() != count) Update();
}

void TIEImageView::LayersClear() {
  FLayers->LayersClear();
  Update();
}

void TIEImageView::MergeLayersToBitmap(int index1, int index2, TIEBitmap& dest) {
  FLayers->MergeLayersToBitmap(index1, index2, dest);
}

void TIEImageView::LayersMerge(int index1, int index2, bool removeUpper) {
  FLayers->LayersMerge(index1, index2, removeUpper);
  Update();
}

void TIEImageView::LayersCropAlpha(int index) {
  TIELayer* layer = GetLayer(index);
  if (!layer || !layer->Bitmap || !layer->Bitmap->HasAlphaChannel()) return;
  TIEBitmap& bitmap = *layer->Bitmap;
  TIECropRect kept;
  // Without bounds there is nothing to crop to, and the layer stays as it is.
  if (!IEAlphaBounds(*bitmap.GetAlphaChannel(), kept)) return;
  // Both sizes are read before the crop changes the bitmap, and held in 64 bits so that the
  // products below do not overflow.
  const int64_t width = bitmap.GetWidth(), height = bitmap.GetHeight();
  const int64_t shownWidth = layer->GetWidth(), shownHeight = layer->GetHeight();
  TIEImageProc::CreateFromBitmap(&bitmap)->CropToAlphaBounds();
  // A layer shown at another size keeps its scale.
  layer->PosX += static_cast<int32_t>(kept.Left * shownWidth / width);
  layer->PosY += static_cast<int32_t>(kept.Top * shownHeight / height);
  // Example: a bitmap 200 wide shown at 100, with 120 columns kept from column 40, moves right by
  // 20 and gets a width of 60. GetWidth here is the cropped size, width the former one. A Width of
  // 0 is left alone.
  if (layer->Width != 0) layer->Width = static_cast<int32_t>(bitmap.GetWidth() * shownWidth / width);
  if (layer->Height != 0) layer->Height = static_cast<int32_t>(bitmap.GetHeight() * shownHeight / height);
  Update();
}

#include "moc_imageview.cpp"
