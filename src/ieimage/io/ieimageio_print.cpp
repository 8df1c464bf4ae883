// TIEImageIO: printing and the print preview.
#include "ieimage/io/ieimageio.h"
#include "ieimage/io/ieiodialogs.h"
#include "ieimage/io/ielog.h"

// Draws the image into a given rectangle. IEPrintDeviceArea turns position and size into device
// pixels from the two resolutions, and the working bitmap is then scaled to that area. Without a
// bitmap nothing is drawn and just the log lines are written.
void TIEImageIO::PrintImagePosEx(TIECanvas& canvas, int dpiX, int dpiY, double x, double y, double width,
                                 double height, double gamma) {
  IELogWrite("TIEImageIO.PrintImagePosEx: begin");
  if (PrepareBitmap()) {
    const TIEDeviceArea a = IEPrintDeviceArea(dpiX, dpiY, {x, y, width, height});
    TResampleFilter filter = rfNone;
    // The choice depends on the widths alone; the heights play no part.
    if (IEPrintUsesFilter(PrintingFilter, a.Width, FWorkingBitmap->GetWidth())) {
      IELogWrite("TIEImageIO.PrintImagePosEx: calling RenderToCanvas with subsampling filter");
      filter = PrintingFilter;
    } else {
      IELogWrite("TIEImageIO.PrintImagePosEx: calling RenderToCanvas without subsampling filter");
    }
    FWorkingBitmap->RenderToCanvas(canvas, a.X, a.Y, a.Width, a.Height, filter, gamma);
  }
  IELogWrite("TIEImageIO.PrintImagePosEx: end");
}

// Page sizes are in inches, that is device pixels divided by dpi. IEPrintPlacement works out the
// image's rectangle on the page from the layout, and PrintImagePosEx draws it.
void TIEImageIO::PrintImageEx(TIECanvas& canvas, int dpiX, int dpiY, double pageWidth, double pageHeight,
                              const TIEPrintLayout& layout, double gamma) {
  IELogWrite("TIEImageIO.PrintImageEx: begin");
  if (PrepareBitmap()) {
    // With a view attached, its resolution counts as the image's own; Params serves when there is
    // none.
    const double imageDpiX = FView ? FView->GetDpiX() : Params.DPIX;
    const double imageDpiY = FView ? FView->GetDpiY() : Params.DPIY;
    IELogWrite("TIEImageIO.PrintImageEx: setting page sizes");
    const TIEPrintArea a = IEPrintPlacement(FWorkingBitmap->GetWidth(), FWorkingBitmap->GetHeight(), imageDpiX,
                                            imageDpiY, dpiX, dpiY, pageWidth, pageHeight, layout);
    PrintImagePosEx(canvas, dpiX, dpiY, a.X, a.Y, a.Width, a.Height, gamma);
  }
  IELogWrite("TIEImageIO.PrintImageEx: end");
}

void TIEImageIO::PrintImage(TIEPrinter* printer, const TIEPrintLayout& layout, double gamma) {
  IELogWrite("TIEImageIO.PrintImage: begin");
  // A null printer stands for the one IEGetPrinter returns, which may be null too; then nothing is
  // printed.
  if (!printer) printer = IEGetPrinter();
  TIECanvas* canvas = printer ? printer->GetCanvas() : nullptr;
  if (canvas) {
    const int dpiX = printer->GetDpiX(), dpiY = printer->GetDpiY();
    // A printer that gives no resolution has no page size either.
    if (dpiX > 0 && dpiY > 0)
      PrintImageEx(*canvas, dpiX, dpiY, static_cast<double>(printer->GetPageWidth()) / dpiX,
                   static_cast<double>(printer->GetPageHeight()) / dpiY, layout, gamma);
  }
  IELogWrite("TIEImageIO.PrintImage: end");
}

// Draws the page in small by treating the target as a device of lower resolution, so PrintImageEx
// lays it out as it would for the printer. With a scale of 0.125, a page of 4800 x 6600 pixels at
// 600 dpi becomes 600 x 825 pixels at 75 dpi, which is still 8 x 11 inches.
void TIEImageIO::DrawPrintPreview(TIEBitmap& target, int maxWidth, int maxHeight, TIEPrinter* printer,
                                  const TIEPrintLayout& layout, double gamma) {
  if (!printer) printer = IEGetPrinter();
  if (!printer) return;
  const double s = IEPrintPreviewScale(printer->GetPageWidth(), printer->GetPageHeight(), maxWidth, maxHeight);
  const int bw = IETruncToInt(printer->GetPageWidth() * s), bh = IETruncToInt(printer->GetPageHeight() * s);
  if (bw <= 0 || bh <= 0 || !target.Allocate(bw, bh, ie24RGB)) return;
  target.Fill(0xFFFFFF);
  const int rx = IETruncToInt(s * printer->GetDpiX()), ry = IETruncToInt(s * printer->GetDpiY());
  // A scale so small that less than one pixel is left per inch truncates to 0. It would be a
  // divisor below, so the preview stays a blank white page.
  if (rx <= 0 || ry <= 0) return;
  TIEBitmapCanvas canvas(target);
  PrintImageEx(canvas, rx, ry, static_cast<double>(bw) / rx, static_cast<double>(bh) / ry, layout, gamma);
  // The rectangle's right and bottom edges lie one pixel inside its corner.
  IEDrawDashedInvertedFrame(target, IETruncToInt(layout.LeftMargin * rx), IETruncToInt(layout.TopMargin * ry),
                            IETruncToInt(bw - layout.RightMargin * rx) - 1,
                            IETruncToInt(bh - layout.BottomMargin * ry) - 1);
}

// The arguments go to the registered hook unchanged, and its answer is the result. False also
// means that there was no image to print or that no hook is set.
bool TIEImageIO::DoPrintPreviewDialog(int kind, const std::string& text, int value, const std::string& caption) {
  if (AutoResetPrinter) IEResetPrinter();
  // A 1 x 1 bitmap counts as no image, while a 1 x 50 one passes because both sides must be that
  // small.
  if (!PrepareBitmap() || (FWorkingBitmap->GetWidth() <= 1 && FWorkingBitmap->GetHeight() <= 1)) return false;
  auto& hook = IEIODialogs().PrintPreview;
  if (!hook) return false;
  return hook(*this, {kind, text, value, caption});
}
