/*
 * Works out and paints the scale of a ruler beside an image view. The setters and FollowView
 * change the view position, scale or spacing and ask for a repaint; paintEvent then has
 * IERulerTicks compute the ticks afresh, so no tick list is kept. The marker is stored in units
 * and turned into pixels while painting, so it moves with the view.
 */
#include "display/ruler.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {
constexpr double MinTickSpacing = 3;    // pixels between plain ticks
constexpr double MinLabelSpacing = 40;  // pixels between numbers
constexpr int Thickness = 20;
}  // namespace

std::vector<TIERulerTick> IERulerTicks(double viewPos, double dotsPerUnit, double tickFrequency,
                                       double labelFrequency, int length) {
  std::vector<TIERulerTick> ticks;
  // Written as negated comparisons so that NaN is refused as well.
  if (!(dotsPerUnit > 0) || !(tickFrequency > 0) || !(labelFrequency > 0) || length <= 0) return ticks;
  // Numbers every labelFrequency units, or a whole multiple of it when closer than allowed.
  double label = labelFrequency;
  // With numbers every 40 units at 0.25 pixels per unit they would be 10 pixels apart; ceil(40 /
  // 10) = 4 makes it every 160 units, 40 pixels apart.
  if (label * dotsPerUnit < MinLabelSpacing) label *= std::ceil(MinLabelSpacing / (label * dotsPerUnit));
  const bool plainTicks = tickFrequency * dotsPerUnit >= MinTickSpacing;
  // When plain ticks would be too close, only the numbered ones are stepped through.
  const double step = plainTicks ? tickFrequency : label;
  const double end = viewPos + length / dotsPerUnit;
  // Each value is k * step rather than a running sum, so rounding errors do not add up. From
  // viewPos 25 with step 10, k starts at 3, the tick at 30; the small tolerance keeps a tick lying
  // exactly on the start.
  for (double k = std::ceil(viewPos / step - 1e-9); k * step <= end + 1e-9; ++k) {
    const double v = k * step;
    const double q = v / label;
    const bool isLabel = std::fabs(q - std::nearbyint(q)) < 1e-6;
    const int pos = static_cast<int>(std::nearbyint((v - viewPos) * dotsPerUnit));
    if (pos >= 0 && pos < length) ticks.push_back({pos, v, isLabel});
  }
  return ticks;
}

TIERuler::TIERuler(Qt::Orientation orientation, QWidget* parent) : QWidget(parent), FOrientation(orientation) {
  setAutoFillBackground(false);
  if (orientation == Qt::Horizontal) setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  else setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
}

void TIERuler::SetViewPos(double pos) {
  FViewPos = pos;
  update();
}

void TIERuler::SetDotsPerUnit(double dots) {
  if (dots > 0) FDotsPerUnit = dots;
  update();
}

void TIERuler::SetTickFrequency(double units) {
  if (units > 0) FTickFrequency = units;
  update();
}

void TIERuler::SetLabelFrequency(double units) {
  if (units > 0) FLabelFrequency = units;
  update();
}

void TIERuler::FollowView(int scrollOffset, double zoom) {
  const double f = zoom / 100;
  if (!(f > 0)) return;
  FViewPos = scrollOffset / f;
  FDotsPerUnit = f;
  if (zoom > 400) {
    FTickFrequency = 1;
    FLabelFrequency = 10;
  }
  update();
}

QSize TIERuler::sizeHint() const {
  return FOrientation == Qt::Horizontal ? QSize(100, Thickness) : QSize(Thickness, 100);
}

void TIERuler::SetMarkerPos(double pos) {
  // FHasMarker is tested too, so a first marker at 0, the initial value, is still shown.
  if (FHasMarker && pos == FMarkerPos) return;
  FMarkerPos = pos;
  FHasMarker = true;
  update();
}

// floor rather than a cast, so a marker just before the start gives -1 and not 0.
int TIERuler::MarkerPixel() const { return static_cast<int>(std::floor((FMarkerPos - FViewPos) * FDotsPerUnit)); }

void TIERuler::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Window));
  p.setPen(palette().color(QPalette::WindowText));
  const bool horizontal = FOrientation == Qt::Horizontal;
  const int length = horizontal ? width() : height();
  const int depth = horizontal ? height() : width();
  QFont font = p.font();
  font.setPixelSize(std::max(6, depth / 2 - 1));
  p.setFont(font);
  for (const TIERulerTick& t : IERulerTicks(FViewPos, FDotsPerUnit, FTickFrequency, FLabelFrequency, length)) {
    const int size = t.Label ? depth : depth / 4;
    if (horizontal) p.drawLine(t.Pos, depth - size, t.Pos, depth - 1);
    else p.drawLine(depth - size, t.Pos, depth - 1, t.Pos);
    if (!t.Label) continue;
    const QString text = QString::number(t.Value, 'g', 10);
    if (horizontal) {
      p.drawText(t.Pos + 2, 0, 100, depth / 2 + 2, Qt::AlignLeft | Qt::AlignTop, text);
    } else {
      p.save();
      p.translate(0, t.Pos + 2);
      // After the turn, text runs down the screen and local y points left, so the rectangle's
      // negative y puts the number at the left edge, clear of the short ticks on the right.
      p.rotate(90);
      p.drawText(0, -depth / 2 - 2, 100, depth / 2 + 2, Qt::AlignLeft | Qt::AlignBottom, text);
      p.restore();
    }
  }
  if (FHasMarker) {
    const int at = MarkerPixel(), half = std::max(3, depth / 4);
    QPolygon triangle;
    if (horizontal) triangle << QPoint(at, depth - 1) << QPoint(at - half, depth - 1 - half) << QPoint(at + half, depth - 1 - half);
    else triangle << QPoint(depth - 1, at) << QPoint(depth - 1 - half, at - half) << QPoint(depth - 1 - half, at + half);
    p.setBrush(palette().color(QPalette::Highlight));
    p.drawPolygon(triangle);
  }
}

#include "moc_ruler.cpp"
