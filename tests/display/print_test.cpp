// Printing through Qt Print Support into PDF files, checked with pdfinfo and
// pdftoppm: page count and size, and where the image lands for the size
// rules and the nine positions; the print preview dialog.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <cmath>
#include <memory>

#include "display/printer.h"
#include "display/printpreview.h"
#include "ieimage/io/ieimageio.h"
#include "offscreen_app.h"
#include "pnmread.h"
#include "readfile.h"
#include "tempdir.h"
#include "toolrun.h"

namespace print_test {

namespace {
constexpr double kA4W = 210 / 25.4, kA4H = 297 / 25.4;

void PdfPrinter(QPrinter& printer, const std::string& file) {
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(file));
  printer.setPageSize(QPageSize(QPageSize::A4));
  printer.setFullPage(true);  // the printable area is the whole page
}

// A printer into a PDF file and an I/O object of a 20 x 10 picture: what
// the preview dialog opens on.
struct TPreviewBench {
  std::unique_ptr<QPrinter> Q = std::make_unique<QPrinter>(QPrinter::HighResolution);
  std::unique_ptr<TIEQtPrinter> Printer;
  TIEImageIO IO;
  explicit TPreviewBench(const std::string& pdf) {
    PdfPrinter(*Q, pdf);
    Printer = std::make_unique<TIEQtPrinter>(*Q);
    IO.WorkingBitmap()->Allocate(20, 10, ie24RGB);
  }
};

TIEPrintLayout Layout(int rule, int v, int h) {
  TIEPrintLayout l;
  l.SizeRule = rule;
  l.VerticalPos = v;
  l.HorizontalPos = h;
  return l;
}

// A number after "name:" in pdfinfo's output; -1 when missing.
int InfoNumber(const std::string& info, const std::string& name) {
  const size_t at = info.find(name + ":");
  return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + name.size() + 1);
}

// Renders every page of the PDF at 72 dpi in gray (one run of pdftoppm);
// the pages are read with DarkBox.
bool RenderPages(const std::string& pdf, const std::string& prefix) {
  return Succeeds("pdftoppm -r 72 -gray '" + pdf + "' '" + prefix + "'");
}

// The bounding box of the dark pixels of page n (pdftoppm numbers the files
// with as many digits as the last page has).
struct TBox {
  int x1 = INT32_MAX, y1 = INT32_MAX, x2 = -1, y2 = -1;
};
TBox DarkBox(const std::string& prefix, int page, int pages) {
  TBox box;
  std::string number = std::to_string(page);
  number.insert(0, std::to_string(pages).size() - number.size(), '0');
  TPnm pnm;
  if (!ReadPnm(ReadWholeFile(prefix + "-" + number + ".pgm"), pnm) || pnm.Kind != 5) return box;
  for (int y = 0; y < pnm.Height; ++y)
    for (int x = 0; x < pnm.Width; ++x)
      if (pnm.Data[static_cast<size_t>(y) * pnm.Width + x] < 128) {
        box.x1 = std::min(box.x1, x);
        box.y1 = std::min(box.y1, y);
        box.x2 = std::max(box.x2, x + 1);
        box.y2 = std::max(box.y2, y + 1);
      }
  return box;
}

void ExpectBox(const TBox& box, double x, double y, double w, double h) {
  EXPECT_NEAR(box.x1, x * 72, 1.5);
  EXPECT_NEAR(box.y1, y * 72, 1.5);
  EXPECT_NEAR(box.x2, (x + w) * 72, 1.5);
  EXPECT_NEAR(box.y2, (y + h) * 72, 1.5);
}

class QtPrinting : public ::testing::Test {
protected:
  void SetUp() override {
    OffscreenApp();
    if (!HaveTool("pdfinfo") || !HaveTool("pdftoppm")) GTEST_SKIP() << "poppler-utils missing";
  }
  TempDir Dir;
};
}  // namespace

TEST_F(QtPrinting, NinePositionsAndFitToPageOnA4) {
  const std::string pdf = Dir.File("positions.pdf");
  QPrinter qprinter(QPrinter::HighResolution);
  PdfPrinter(qprinter, pdf);
  TIEQtPrinter printer(qprinter);
  TIEImageIO io;
  io.WorkingBitmap()->Allocate(200, 100, ie24RGB);
  io.WorkingBitmap()->Fill(0);
  io.Params.DPIX = io.Params.DPIY = 100;  // 2 x 1 inches
  ASSERT_TRUE(printer.BeginDoc());
  for (int position = 0; position < 9; ++position) {
    if (position) { ASSERT_TRUE(printer.NewPage()); }
    io.PrintImage(&printer, Layout(iesNormal, position / 3, position % 3), 1);
  }
  ASSERT_TRUE(printer.NewPage());
  io.PrintImage(&printer, Layout(iesFitToPage, 1, 1), 1);
  printer.EndDoc();

  const std::string info = RunOutput("pdfinfo '" + pdf + "'");
  EXPECT_EQ(InfoNumber(info, "Pages"), 10) << info;
  EXPECT_NE(info.find("595 x 842 pts (A4)"), std::string::npos) << info;
  const double W = kA4W - 2, H = kA4H - 2;
  const std::string prefix = Dir.File("page");
  ASSERT_TRUE(RenderPages(pdf, prefix));
  for (int position = 0; position < 9; ++position) {
    SCOPED_TRACE(position);
    const int v = position / 3, h = position % 3;
    const double x = 1 + h * (W - 2) / 2, y = 1 + v * (H - 1) / 2;
    ExpectBox(DarkBox(prefix, position + 1, 10), x, y, 2, 1);
  }
  // Fit to page: the full width between the margins, centred vertically.
  ExpectBox(DarkBox(prefix, 10, 10), 1, 1 + (H - W / 2) / 2, W, W / 2);
}

TEST_F(QtPrinting, StretchAndGivenSize) {
  const std::string pdf = Dir.File("sizes.pdf");
  QPrinter qprinter(QPrinter::HighResolution);
  PdfPrinter(qprinter, pdf);
  TIEQtPrinter printer(qprinter);
  TIEImageIO io;
  io.WorkingBitmap()->Allocate(30, 40, ie8g);
  io.WorkingBitmap()->Fill(0);
  ASSERT_TRUE(printer.BeginDoc());
  io.PrintImage(&printer, Layout(iesStretchToPage, 0, 0), 1);
  ASSERT_TRUE(printer.NewPage());
  TIEPrintLayout given = Layout(iesSpecifiedSize, 2, 2);
  given.GivenWidth = 3;
  given.GivenHeight = 1.5;
  io.PrintImage(&printer, given, 1);
  printer.EndDoc();
  ASSERT_TRUE(RenderPages(pdf, Dir.File("page")));
  ExpectBox(DarkBox(Dir.File("page"), 1, 2), 1, 1, kA4W - 2, kA4H - 2);
  ExpectBox(DarkBox(Dir.File("page"), 2, 2), kA4W - 1 - 3, kA4H - 1 - 1.5, 3, 1.5);
}

TEST_F(QtPrinting, PreviewDialogEditsTheParametersAndPrints) {
  const std::string pdf = Dir.File("dialog.pdf");
  QPrinter qprinter(QPrinter::HighResolution);
  PdfPrinter(qprinter, pdf);
  TIEQtPrinter printer(qprinter);
  IESetPrinter(&printer);
  IERegisterQtIODialogs();
  TIEImageIO io;
  io.WorkingBitmap()->Allocate(20, 10, ie24RGB);
  io.WorkingBitmap()->Fill(0);
  bool previewShown = false;
  io.OnIOPreview = [&](TObject*, void* form) {
    auto* dialog = static_cast<QDialog*>(form);
    EXPECT_EQ(dialog->objectName(), "fIOPrintPreview");
    dialog->findChild<QComboBox*>("cmbSize")->setCurrentIndex(iesStretchToPage);
    dialog->findChild<QPushButton*>("btnPosition0")->click();
    const QLabel* preview = dialog->findChild<QLabel*>("imgPreview");
    previewShown = !preview->pixmap().isNull() && preview->pixmap().height() <= 360 - 5;
    QTimer::singleShot(0, dialog, [dialog] { dialog->findChild<QPushButton*>("btnPrint")->click(); });
  };
  EXPECT_TRUE(io.DoPrintPreviewDialog(0, "print task", 0, "Print"));
  EXPECT_TRUE(previewShown);
  EXPECT_EQ(io.PrintPreviewParams.Size, iesStretchToPage);
  EXPECT_EQ(io.PrintPreviewParams.Position, 0);
  const std::string info = RunOutput("pdfinfo '" + pdf + "'");
  EXPECT_EQ(InfoNumber(info, "Pages"), 1) << info;
  EXPECT_NE(info.find("print task"), std::string::npos) << info;
  ASSERT_TRUE(RenderPages(pdf, Dir.File("page")));
  ExpectBox(DarkBox(Dir.File("page"), 1, 1), 1, 1, kA4W - 2, kA4H - 2);

  // Cancelled: nothing printed, false.
  io.OnIOPreview = [](TObject*, void* form) {
    auto* dialog = static_cast<QDialog*>(form);
    QTimer::singleShot(0, dialog, [dialog] { dialog->findChild<QPushButton*>("btnCancel")->click(); });
  };
  EXPECT_FALSE(io.DoPrintPreviewDialog(1, "", 0, ""));
  IESetPrinter(nullptr);
  IEIODialogs().PrintPreview = nullptr;
}

// The lengths show in the I/O object's unit and go back in inches; the
// selectable units switch; the dialog takes the object's preview font.
TEST_F(QtPrinting, PreviewLengthsInTheMeasureUnitAndItsFont) {
  QPrinter qprinter(QPrinter::HighResolution);
  PdfPrinter(qprinter, Dir.File("unit.pdf"));
  TIEQtPrinter printer(qprinter);
  TIEImageIO io;
  io.WorkingBitmap()->Allocate(20, 10, ie24RGB);
  io.PrintPreviewParams.MarginLeft = 1;
  io.PrintPreviewParams.Width = 2;
  io.PrintPreviewParams.Height = -1;  // from the width: no length
  io.PreviewFont = TIEPreviewFont{"DejaVu Serif", 13};
  for (TIEDialogsMeasureUnit unit : {ieduInches, ieduCm, ieduSelectableDefCm}) {
    SCOPED_TRACE(int(unit));
    io.DialogsMeasureUnit = unit;
    TIEPrintPreviewDialog dialog(io, &printer, TIEPrintPreviewRequest{});
    const double factor = unit == ieduInches ? 1 : 2.54;
    auto* left = dialog.findChild<QDoubleSpinBox*>("edtLeftMargin");
    EXPECT_NEAR(left->value(), factor, 0.005);
    EXPECT_NEAR(dialog.findChild<QDoubleSpinBox*>("edtWidth")->value(), 2 * factor, 0.005);
    EXPECT_EQ(dialog.findChild<QDoubleSpinBox*>("edtHeight")->value(), -1);
    EXPECT_EQ(dialog.findChild<QGroupBox*>("grpMargins")->title(),
              unit == ieduInches ? "Margins (inches)" : "Margins (cm)");
    EXPECT_EQ(dialog.findChild<QComboBox*>("cmbUnit") != nullptr, unit == ieduSelectableDefCm);
    EXPECT_EQ(dialog.font().pointSize(), 13);
    EXPECT_EQ(dialog.font().family(), "DejaVu Serif");
    left->setValue(2 * factor);
    dialog.StoreParams();
    EXPECT_NEAR(io.PrintPreviewParams.MarginLeft, 2, 1e-9);
    EXPECT_EQ(io.PrintPreviewParams.Height, -1);
    io.PrintPreviewParams.MarginLeft = 1;
    if (auto* units = dialog.findChild<QComboBox*>("cmbUnit")) {
      units->setCurrentIndex(0);  // inches
      EXPECT_NEAR(left->value(), 2, 0.005);
      EXPECT_EQ(dialog.findChild<QGroupBox*>("grpMargins")->title(), "Margins (inches)");
    }
  }
}

// The nine position buttons show the arrow of their place (a blank button
// has no dark pixel inside its frame) and read as their place in the
// dialog's language.
TEST_F(QtPrinting, PositionButtonsShowArrowsAndReadAsTheirPlaces) {
  TPreviewBench bench(Dir.File("arrows.pdf"));
  TIEImageIO& io = bench.IO;
  TIEQtPrinter& printer = *bench.Printer;
  const char* const arrows[9] = {"\u2196", "\u2191", "\u2197", "\u2190", "\u2022", "\u2192", "\u2199", "\u2193", "\u2198"};
  const struct {
    TMsgLanguage Language;
    const char* Names[3];  // of the top left, the middle and the bottom right
  } cases[] = {{msEnglish, {"Top left", "Centre", "Bottom right"}},
               {msGerman, {"Oben links", "Mitte", "Unten rechts"}},
               {msRussian, {"Сверху слева", "По центру", "Снизу справа"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.Language));
    io.MsgLanguage = c.Language;
    TIEPrintPreviewDialog dialog(io, &printer, TIEPrintPreviewRequest{});
    dialog.show();
    QImage first;
    for (int i = 0; i < 9; ++i) {
      SCOPED_TRACE(i);
      auto* button = dialog.findChild<QPushButton*>(QString("btnPosition%1").arg(i));
      ASSERT_NE(button, nullptr);
      EXPECT_EQ(button->text(), QString::fromUtf8(arrows[i]));
      if (i % 4 == 0) { EXPECT_EQ(button->accessibleName().toStdString(), c.Names[i / 4]); }
      const QImage shot = button->grab().toImage();
      int dark = 0;
      for (int y = 4; y < shot.height() - 4; ++y)
        for (int x = 4; x < shot.width() - 4; ++x) dark += qGray(shot.pixel(x, y)) < 128;
      EXPECT_GT(dark, 4) << "a blank button";
      if (i == 0) first = shot;
      else EXPECT_NE(shot, first) << "the same picture as the top left's";
    }
  }
}

// A screen reader names each of the seven number fields after its own label,
// in the dialog's language, not after the group it sits in.
TEST_F(QtPrinting, NumberFieldsReadAsTheirLabels) {
  TPreviewBench bench(Dir.File("names.pdf"));
  TIEImageIO& io = bench.IO;
  TIEQtPrinter& printer = *bench.Printer;
  const char* const fields[7] = {"edtLeftMargin", "edtTopMargin", "edtRightMargin", "edtBottomMargin",
                                 "edtWidth", "edtHeight", "edtGamma"};
  const struct {
    TMsgLanguage Language;
    const char* Names[7];
  } cases[] = {{msEnglish, {"Left", "Top", "Right", "Bottom", "Width", "Height", "Gamma"}},
               {msGerman, {"Links", "Oben", "Rechts", "Unten", "Breite", "Höhe", "Gamma"}},
               {msRussian, {"Слева", "Сверху", "Справа", "Снизу", "Ширина", "Высота", "Гамма"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.Language));
    io.MsgLanguage = c.Language;
    TIEPrintPreviewDialog dialog(io, &printer, TIEPrintPreviewRequest{});
    dialog.show();
    for (int i = 0; i < 7; ++i) {
      auto* field = dialog.findChild<QDoubleSpinBox*>(fields[i]);
      ASSERT_NE(field, nullptr) << fields[i];
      QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(field);
      ASSERT_NE(spoken, nullptr) << fields[i];
      EXPECT_EQ(spoken->text(QAccessible::Name).toStdString(), c.Names[i]) << fields[i];
    }
  }
}

TEST(QtCanvas, BitmapFormsBecomeQImages) {
  OffscreenApp();
  struct Case {
    TIEPixelFormat format;
    QImage::Format qt;
  } cases[] = {{ie1g, QImage::Format_Mono}, {ie8g, QImage::Format_Grayscale8}, {ie8p, QImage::Format_Indexed8},
               {ie24RGB, QImage::Format_BGR888}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    TIEBitmap b;
    b.Allocate(13, 5, ie24RGB);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 13; ++x) b.SetPixel_ie24RGB(x, y, (x + y) % 3 ? TRGB{255, 255, 255} : TRGB{0, 0, 0});
    ASSERT_TRUE(b.ConvertPixelFormat(c.format));
    const QImage image = IEBitmapToQImage(b, 3, 1, 9, 4);  // an odd corner for the 1-bit shift
    ASSERT_EQ(image.format(), c.qt);
    ASSERT_EQ(image.width(), 9);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 9; ++x) {
        const TRGB p = b.GetPixelAsRGB(x + 3, y + 1);
        EXPECT_EQ(image.pixel(x, y), qRgb(p.r, p.g, p.b)) << x << "," << y;
      }
  }
  TIEBitmap b;
  b.Allocate(4, 4, ie24RGB);
  EXPECT_TRUE(IEBitmapToQImage(b, 2, 2, 3, 3).isNull());  // outside the bitmap
}

TEST(QtPrinterSetup, RegisteringGivesTheSystemsPrinterWhenNoneIsSet) {
  OffscreenApp();
  IESetPrinter(nullptr);
  IERegisterQtIODialogs();
  TIEPrinter* printer = IEGetPrinter();
  ASSERT_NE(printer, nullptr);
  EXPECT_GT(printer->GetDpiX(), 0);
  EXPECT_EQ(printer->GetCanvas(), nullptr);  // no document open
  EXPECT_TRUE(IEIODialogs().PrintPreview);
  printer->Reset();
  IEIODialogs().PrintPreview = nullptr;
}

}  // namespace print_test
