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

// Why a print did not reach the printer.
enum class TPrintFailure {
  None,
  NoPrinter,     // no printer is installed and no file was chosen to print into
  NoOutputFile,  // printing into a file whose name was never chosen
  NotStarted,    // the printer or the file refused the document
  NotFinished,   // the document could not be completed
};

// A QPrinter as the library's printer. The canvas exists between BeginDoc
// and EndDoc; sizes are the printable area in device pixels. Made without a
// QPrinter it owns the system's printer at high resolution, made when it is
// first asked for: Qt's print support and the system's printing libraries
// then load on the first print, not when the program starts.
class TIEQtPrinter : public TIEPrinter {
public:
  explicit TIEQtPrinter(QPrinter& printer) : FPrinter(&printer) {}
  TIEQtPrinter() = default;
  ~TIEQtPrinter() override;
  QPrinter& Printer();

  // False when the printer cannot start a document (Failure() says why). A
  // file printer without a file name is refused before Qt is asked: Qt would
  // keep such a printer busy for good.
  bool BeginDoc();
  bool NewPage();
  // False when the document could not be completed.
  bool EndDoc();
  bool Printing() const { return FPainter != nullptr; }
  // The failure of the last document (None once one was printed or none was tried).
  TPrintFailure Failure() const { return FFailure; }
  void ClearFailure() { FFailure = TPrintFailure::None; }

  TIECanvas* GetCanvas() override { return FCanvas.get(); }
  int GetDpiX() override { return Printer().logicalDpiX(); }
  int GetDpiY() override { return Printer().logicalDpiY(); }
  int GetPageWidth() override { return Printer().width(); }
  int GetPageHeight() override { return Printer().height(); }
  void Reset() override;

private:
  QPrinter* FPrinter = nullptr;
  std::unique_ptr<QPrinter> FOwnPrinter;  // the system's, once asked for
  TPrintFailure FFailure = TPrintFailure::None;
  std::unique_ptr<QPainter> FPainter;
  std::unique_ptr<TIEQtCanvas> FCanvas;
};
