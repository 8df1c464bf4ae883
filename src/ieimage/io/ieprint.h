#pragma once
// Printing: where an image lands on a page (margins, one of nine positions
// and a size rule, all in inches), the printer the library prints on, the
// choices of the print preview dialog, and a canvas over a 24-bit bitmap for
// the reduced preview of a printed page. The I/O object's print members
// (ieimageio_print.cpp) are built on these; the display provides the printer.
#include <cstdint>

#include "ieimage/bitmap/iedraw.h"
#include "platform/object.h"

class TIEBitmap;
enum TResampleFilter : uint8_t;

// Size rules.
enum : uint8_t {
  iesNormal = 0,     // the image's own size by its resolution
  iesFitToPage = 1,  // the largest size between the margins, proportions kept
  iesStretchToPage = 2,
  iesSpecifiedSize = 3,
};

// The placement choices, in inches. Positions: 0 top (left), 1 centre, 2
// bottom (right); any other value puts the image at the page edge (0).
// The unit of lengths in the I/O object's dialogs; the selectable ones let
// the user switch, starting with the one named.
enum TIEDialogsMeasureUnit : uint8_t { ieduInches, ieduCm, ieduSelectableDefInches, ieduSelectableDefCm };

struct TIEPrintLayout {
  double LeftMargin = 1, TopMargin = 1, RightMargin = 1, BottomMargin = 1;
  int VerticalPos = 1, HorizontalPos = 1;
  int SizeRule = iesFitToPage;
  double GivenWidth = -1, GivenHeight = -1;  // size rule 3
};

// A rectangle on the page in inches.
struct TIEPrintArea {
  double X = 0, Y = 0, Width = 0, Height = 0;
};

// Where an image of imageWidth x imageHeight pixels at imageDpiX x imageDpiY
// goes on a page of pageWidth x pageHeight inches printed at canvasDpiX x
// canvasDpiY dots per inch. Rule 0 takes the canvas resolution for an image
// resolution of 1 or less; a rule that would divide by a zero size or
// resolution gives size 0, as does an unknown rule.
TIEPrintArea IEPrintPlacement(int imageWidth, int imageHeight, double imageDpiX, double imageDpiY, int canvasDpiX,
                              int canvasDpiY, double pageWidth, double pageHeight, const TIEPrintLayout& layout);
// The area in device pixels: each value Trunc(resolution x inches).
struct TIEDeviceArea {
  int X = 0, Y = 0, Width = 0, Height = 0;
};
TIEDeviceArea IEPrintDeviceArea(int dpiX, int dpiY, const TIEPrintArea& area);
// The print filter is used only when it is one and the image is reduced.
bool IEPrintUsesFilter(TResampleFilter filter, int widthPixels, int imageWidth);
// Scale of a page of pageWidth x pageHeight printer pixels drawn within
// maxWidth x maxHeight preview pixels (5 pixels kept free); 0 for an empty page.
double IEPrintPreviewScale(int pageWidth, int pageHeight, int maxWidth, int maxHeight);
// Trunc toward zero, held inside the int range.
int IETruncToInt(double value);

// A printer: the canvas of the page being printed, its resolution and its
// printable area. The display implements it over the system's printers.
class TIEPrinter {
public:
  virtual ~TIEPrinter() = default;
  // The page being printed; nullptr when no document is open.
  virtual TIECanvas* GetCanvas() = 0;
  // Logical dots per inch (LOGPIXELSX, LOGPIXELSY).
  virtual int GetDpiX() = 0;
  virtual int GetDpiY() = 0;
  // The printable area in dots (HORZRES, VERTRES).
  virtual int GetPageWidth() = 0;
  virtual int GetPageHeight() = 0;
  // Selects the same printer again so that its default settings come back,
  // keeping copies, orientation and the document title.
  virtual void Reset() {}
};

// The current printer (nullptr while none is set): the display sets it.
TIEPrinter* IEGetPrinter();
void IESetPrinter(TIEPrinter* printer);
// IEResetPrinter: resets the current printer, when there is one.
void IEResetPrinter();

// The print preview dialog's choices. Position 0..8 is a cell of three rows
// (top, centre, bottom) by three columns (left, centre, right).
class TIOPrintPreviewParams : public TObject {
public:
  double MarginLeft = 1.0, MarginTop = 1.0, MarginRight = 1.0, MarginBottom = 1.0;
  uint8_t Position = 4;
  uint8_t Size = iesFitToPage;
  double Width = -1.0, Height = -1.0;
  double Gamma = 1.0;

  int VerticalPos() const { return Position / 3; }
  int HorizontalPos() const { return Position % 3; }
  TIEPrintLayout Layout() const;
};

// A canvas over an ie24RGB bitmap (the preview page): StretchDraw by nearest
// neighbour, clipped to the bitmap.
class TIEBitmapCanvas : public TIECanvas {
public:
  explicit TIEBitmapCanvas(TIEBitmap& target) : FTarget(target) {}
  void StretchDraw(int x, int y, int width, int height, TIEBitmap& bitmap, int srcX, int srcY, int srcWidth,
                   int srcHeight) override;

private:
  TIEBitmap& FTarget;
};

// The margin frame of a preview: a dashed rectangle of 1 pixel whose pixels
// are inverted, corners (x1, y1) and (x2, y2) inclusive, clipped to the bitmap.
void IEDrawDashedInvertedFrame(TIEBitmap& bitmap, int x1, int y1, int x2, int y2);
