#pragma once
// Printing over Qt Print Support: a canvas over a QPainter, and the library's
// printer (TIEPrinter) over a QPrinter, with the document steps around it.
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <memory>

#include "ieimage/io/ieprint.h"

class TIEBitmap;

// The rectangle of an ie1g, ie8g, ie8p or ie24RGB bitmap as a QImage (a
// copy); a null image for other formats or a rectangle outside the bitmap.
QImage IEBitmapToQImage(TIEBitmap& bitmap, int x, int y, int width, int height);

// Draws on a QPainter, stretching by nearest neighbour.
class TIEQtCanvas : public TIECanvas {
public:
  explicit TIEQtCanvas(QPainter& painter) : FPainter(painter) {}
  void StretchDraw(int x, int y, int width, int height, TIEBitmap& bitmap, int srcX, int srcY, int srcWidth,
                   int srcHeight) override;

private:
  QPainter& FPainter;
};

// A QPrinter as the library's printer. The canvas exists between BeginDoc
// and EndDoc; sizes are the printable area in device pixels.
class TIEQtPrinter : public TIEPrinter {
public:
  explicit TIEQtPrinter(QPrinter& printer) : FPrinter(printer) {}
  ~TIEQtPrinter() override;
  QPrinter& Printer() { return FPrinter; }

  // False when the printer cannot start a document.
  bool BeginDoc();
  bool NewPage();
  void EndDoc();
  bool Printing() const { return FPainter != nullptr; }

  TIECanvas* GetCanvas() override { return FCanvas.get(); }
  int GetDpiX() override { return FPrinter.logicalDpiX(); }
  int GetDpiY() override { return FPrinter.logicalDpiY(); }
  int GetPageWidth() override { return FPrinter.width(); }
  int GetPageHeight() override { return FPrinter.height(); }
  void Reset() override;

private:
  QPrinter& FPrinter;
  std::unique_ptr<QPainter> FPainter;
  std::unique_ptr<TIEQtCanvas> FCanvas;
};
