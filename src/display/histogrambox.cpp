/*
 * Keeps a copy of a histogram and paints the chosen channel of it. The setters store their value
 * and ask for a repaint; paintEvent then reads the channel through Count, both for the scale and
 * for the plot, so the two agree.
 */
#include "display/histogrambox.h"

#include <QPainter>
#include <algorithm>

TIEHistogramBox::TIEHistogramBox(QWidget* parent) : QWidget(parent) {
  setMinimumSize(258, 100);
  setAccessibleName("Histogram");
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, QColor(192, 192, 192));  // silver
  setPalette(p);
}

void TIEHistogramBox::SetHistogram(const THistogram& histogram) {
  FHistogram = histogram;
  update();
}

void TIEHistogramBox::SetKind(TIEHistogramKind kind) {
  FKind = kind;
  update();
}

void TIEHistogramBox::SetStyle(TIEHistogramStyle style) {
  FStyle = style;
  update();
}

// The level is used as an index without a check, so it must be 0 to 255.
uint32_t TIEHistogramBox::Count(int level) const {
  const THistogramItem& item = FHistogram[static_cast<size_t>(level)];
  switch (FKind) {
    case TIEHistogramKind::Red: return item.R;
    case TIEHistogramKind::Green: return item.G;
    case TIEHistogramKind::Blue: return item.B;
    default: return item.Gray;
  }
}

void TIEHistogramBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Starting at 1 keeps the division below valid when the channel has no counts.
  uint32_t top = 1;
  for (int level = 0; level < 256; ++level) top = std::max(top, Count(level));
  const QColor colour = FKind == TIEHistogramKind::Red     ? Qt::red
                        : FKind == TIEHistogramKind::Green ? Qt::darkGreen
                        : FKind == TIEHistogramKind::Blue  ? Qt::blue
                                                           : Qt::black;
  p.setPen(colour);
  const int h = height() - 1;
  const double step = width() / 256.0;
  QPolygonF line;
  for (int level = 0; level < 256; ++level) {
    // With h = 100 and top = 200, a count of 50 gives y = 75, a quarter of the height.
    const double y = h - static_cast<double>(Count(level)) * h / top;
    const double x = level * step;
    // Bars are at least a pixel wide, and the + 1 leaves a base line even for a count of 0.
    if (FStyle == TIEHistogramStyle::Bars) p.fillRect(QRectF(x, y, std::max(step, 1.0), h - y + 1), colour);
    else line << QPointF(x + step / 2, y);
  }
  if (FStyle == TIEHistogramStyle::Lines) p.drawPolyline(line);
}

#include "moc_histogrambox.cpp"
