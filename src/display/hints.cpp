// Frames, text boxes and measurement labels drawn with QPainter.
#include "display/hints.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

// The shadow lines are drawn last, so they take the two corners both colours share: (left, bottom)
// and (right, top).
void IEDraw3DFrame(QImage& canvas, int left, int top, int right, int bottom, QColor highlight, QColor shadow) {
  QPainter p(&canvas);
  p.setPen(highlight);
  p.drawLine(left, top, right, top);
  p.drawLine(left, top, left, bottom);
  p.setPen(shadow);
  p.drawLine(left, bottom, right, bottom);
  p.drawLine(right, top, right, bottom);
}

void IEDrawShadowFrame(QImage& canvas, const QRect& rect, int left, int top, int right, int bottom) {
  QPainter p(&canvas);
  const QColor shadow(0, 0, 0, 150);
  // The top and bottom strips run the full outer width and so own the corners; the side strips
  // span just the height of rect. No pixel is covered twice, which at alpha 150 would show as a
  // darker patch.
  const QRect outer = rect.adjusted(-left, -top, right, bottom);
  p.fillRect(QRect(outer.left(), outer.top(), outer.width(), top), shadow);
  p.fillRect(QRect(outer.left(), rect.bottom() + 1, outer.width(), bottom), shadow);
  p.fillRect(QRect(outer.left(), rect.top(), left, rect.height()), shadow);
  p.fillRect(QRect(rect.right() + 1, rect.top(), right, rect.height()), shadow);
}

int IETextWidth(const QFont& font, const QString& text) { return QFontMetrics(font).horizontalAdvance(text); }

int IETextHeight(const QFont& font, const QString& text) {
  // An empty text is measured as one space, so its box keeps the height of a line.
  return QFontMetrics(font).boundingRect(text.isEmpty() ? QStringLiteral(" ") : text).height();
}

namespace {
void DrawHintText(QImage& canvas, int x, int y, const QFont& font, const QString& text) {
  QPainter p(&canvas);
  p.setFont(font);
  p.setPen(Qt::black);
  // drawText expects the baseline; adding the ascent makes y the top of the text.
  p.drawText(x, y + QFontMetrics(font).ascent(), text);
}
}  // namespace

void IEDrawHintBox(QImage& canvas, int x, int y, int maxWidth, int maxHeight, QImage* saved, const QBrush& brush,
                   const QFont& font, const QString& text, QColor highlight, QColor shadow) {
  const int w = IETextWidth(font, text), h = IETextHeight(font, text);
  x = std::max(x, 0);
  y = std::max(y, 0);
  // With maxWidth 100, a text 60 wide and x = 40, the sum is 113, so x becomes 27.
  if (x + w + 13 > maxWidth) x = maxWidth - w - 13;
  if (y + h + 13 > maxHeight) y = maxHeight - h - 13;
  // Taken before the painting starts, so it holds the pixels the box is about to cover.
  if (saved) *saved = canvas.copy(x, y, w + 12, h + 12).convertToFormat(QImage::Format_RGB888);
  {
    // The block ends this painter before IEDraw3DFrame opens its own, as an image takes one active
    // painter at a time.
    QPainter p(&canvas);
    p.fillRect(QRect(QPoint(x + 6, y + 6), QPoint(x + w + 11, y + h + 11)), brush);
  }
  IEDraw3DFrame(canvas, x + 6, y + 6, x + w + 11, y + h + 11, highlight, shadow);
  DrawHintText(canvas, x + 9, y + 9, font, text);
}

void IEDrawTransparentHint(QImage& canvas, int x, int y, const QString& firstLine, const QString& secondLine) {
  QFont font("Arial");
  font.setPointSize(9);
  x = std::max(x, 0);
  y = std::max(y, 0);
  const int w = std::max(IETextWidth(font, firstLine), IETextWidth(font, secondLine)) + 12;
  const int h = IETextHeight(font, secondLine) + 12;
  const QRect box(x + 6, y + 6, w, h);
  {
    QPainter p(&canvas);
    // The opacity belongs to this painter, so the frame and the text drawn afterwards stay opaque.
    p.setOpacity(128 / 255.0);
    p.fillRect(box, QColor(255, 255, 96));
  }
  IEDraw3DFrame(canvas, box.left(), box.top(), box.right(), box.bottom(), Qt::white, QColor(128, 128, 128));
  DrawHintText(canvas, x + 9, y + 9, font, secondLine);
}
