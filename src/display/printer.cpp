// Printing over Qt Print Support.
#include "display/printer.h"

#include <QPrinterInfo>
#include <cstring>

#include "ieimage/bitmap/iebitmap.h"

QImage IEBitmapToQImage(TIEBitmap& bitmap, int x, int y, int width, int height) {
  // The sums are taken in 64 bits, so a large x plus width cannot wrap round and pass as lying
  // inside the bitmap.
  if (width <= 0 || height <= 0 || x < 0 || y < 0 || x + static_cast<int64_t>(width) > bitmap.GetWidth() ||
      y + static_cast<int64_t>(height) > bitmap.GetHeight())
    return {};
  QImage image;
  switch (bitmap.GetPixelFormat()) {
    case ie1g:
      image = QImage(width, height, QImage::Format_Mono);
      image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});  // a set bit is white
      break;
    case ie8g: image = QImage(width, height, QImage::Format_Grayscale8); break;
    case ie8p: {
      image = QImage(width, height, QImage::Format_Indexed8);
      QList<QRgb> table(256);
      for (int i = 0; i < 256; ++i) {
        // The table has 256 entries whatever the palette's length, so a pixel value past the
        // palette's end still finds a colour.
        const TRGB c = i < bitmap.GetPaletteLen() ? bitmap.GetPaletteColor(i) : TRGB{};
        table[i] = qRgb(c.r, c.g, c.b);
      }
      image.setColorTable(table);
      break;
    }
    case ie24RGB: image = QImage(width, height, QImage::Format_BGR888); break;
    default: return {};
  }
  if (image.isNull()) return {};
  for (int r = 0; r < height; ++r) {
    const uint8_t* s = bitmap.GetScanline(y + r);
    uint8_t* d = image.scanLine(r);
    switch (bitmap.GetPixelFormat()) {
      case ie1g:
        // From a multiple of 8 the source bytes line up with the image's. Otherwise bits move one
        // by one: with x = 10, column 0 is bit 0x20 of s[1] and lands in bit 0x80 of d[0].
        if (x % 8 == 0) {
          std::memcpy(d, s + x / 8, static_cast<size_t>((width + 7) / 8));
        } else {
          // A new QImage is not cleared, and the loop only sets bits.
          std::memset(d, 0, static_cast<size_t>((width + 7) / 8));
          for (int c = 0; c < width; ++c)
            if (s[(x + c) >> 3] & (0x80 >> ((x + c) & 7))) d[c >> 3] |= static_cast<uint8_t>(0x80 >> (c & 7));
        }
        break;
      case ie24RGB: std::memcpy(d, s + 3 * static_cast<int64_t>(x), static_cast<size_t>(width) * 3); break;
      default: std::memcpy(d, s + x, static_cast<size_t>(width)); break;
    }
  }
  return image;
}

void TIEQtCanvas::StretchDraw(int x, int y, int width, int height, TIEBitmap& bitmap, int srcX, int srcY,
                              int srcWidth, int srcHeight) {
  const QImage image = IEBitmapToQImage(bitmap, srcX, srcY, srcWidth, srcHeight);
  if (image.isNull() || width <= 0 || height <= 0) return;
  FPainter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  FPainter.drawImage(QRect(x, y, width, height), image);
}

TIEQtPrinter::~TIEQtPrinter() { EndDoc(); }

QPrinter& TIEQtPrinter::Printer() {
  if (!FPrinter) {
    FOwnPrinter = std::make_unique<QPrinter>(QPrinter::HighResolution);
    FPrinter = FOwnPrinter.get();
  }
  return *FPrinter;
}

bool TIEQtPrinter::BeginDoc() {
  // A document still open is finished first; FFailure is cleared after that, since EndDoc may set
  // it.
  EndDoc();
  FFailure = TPrintFailure::None;
  QPrinter& printer = Printer();
  if (printer.outputFormat() == QPrinter::PdfFormat && printer.outputFileName().isEmpty()) {
    FFailure = QPrinterInfo::availablePrinterNames().isEmpty() ? TPrintFailure::NoPrinter : TPrintFailure::NoOutputFile;
    return false;
  }
  auto painter = std::make_unique<QPainter>();
  if (!painter->begin(&printer)) {
    FFailure = TPrintFailure::NotStarted;
    return false;
  }
  // Kept only once begin has succeeded, because Printing, NewPage and Reset take a non-null
  // FPainter for a running document.
  FPainter = std::move(painter);
  FCanvas = std::make_unique<TIEQtCanvas>(*FPainter);
  return true;
}

// Without a document the test stops at FPainter, so no QPrinter is made just to refuse.
bool TIEQtPrinter::NewPage() { return FPainter && Printer().newPage(); }

bool TIEQtPrinter::EndDoc() {
  // The canvas goes first, as it holds a reference to the painter. Without a painter this returns
  // true and leaves FFailure alone, so a second call changes nothing.
  FCanvas.reset();
  const bool ended = !FPainter || FPainter->end();
  FPainter.reset();
  if (!ended) FFailure = TPrintFailure::NotFinished;
  return ended;
}

void TIEQtPrinter::Reset() {
  if (FPainter) return;  // not while a document is being printed
  QPrinter& printer = Printer();
  // Read before the printer is named again and written back after, so these three outlast that
  // step.
  const int copies = printer.copyCount();
  const QPageLayout::Orientation orientation = printer.pageLayout().orientation();
  const QString title = printer.docName();
  if (printer.outputFormat() == QPrinter::NativeFormat) printer.setPrinterName(printer.printerName());
  printer.setCopyCount(copies);
  printer.setPageOrientation(orientation);
  printer.setDocName(title);
}
