#pragma once
// Small drawings of the view and its dialogs on a picture: a bevelled frame,
// a text box, and the half-transparent label of a measurement.
#include <QBrush>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>

// One-pixel lines on the rectangle's edges (all inclusive): left and top in
// highlight, right and bottom in shadow.
void IEDraw3DFrame(QImage& canvas, int left, int top, int right, int bottom, QColor highlight, QColor shadow);

// Darkens the strips of the given widths around rect (left, top, right,
// bottom) with black at alpha 150: a shadow under a page or a picture.
void IEDrawShadowFrame(QImage& canvas, const QRect& rect, int left, int top, int right, int bottom);

// The size of a text in a font.
int IETextWidth(const QFont& font, const QString& text);
int IETextHeight(const QFont& font, const QString& text);

// A text box at (x, y): x and y are raised to 0, then lowered so that the
// box (text size + 13) fits in maxWidth x maxHeight; saved (when given)
// receives the canvas's pixels under the box, (x, y) to the text size + 12;
// the box (x + 6, y + 6) to (x + text width + 11, y + text height + 11) is
// filled with brush, framed in highlight and shadow, and the text drawn at
// (x + 9, y + 9).
void IEDrawHintBox(QImage& canvas, int x, int y, int maxWidth, int maxHeight, QImage* saved, const QBrush& brush,
                   const QFont& font, const QString& text, QColor highlight, QColor shadow);

// The label of a measurement at (x, y), raised to 0: a box from (x + 6,
// y + 6), as wide as the wider line + 12 and as high as the second + 12, of
// light yellow (255, 255, 96) at half opacity, framed white above and left
// and gray 128 below and right, with the second line in black 9-point Arial
// at (x + 9, y + 9); the first line only widens the box.
void IEDrawTransparentHint(QImage& canvas, int x, int y, const QString& firstLine, const QString& secondLine);
