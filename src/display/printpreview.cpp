// The print preview dialog.
#include "display/printpreview.h"
#include "display/paramspreview.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "display/effectpreviews.h"
#include "display/picturedialogs.h"
#include "display/printer.h"
#include "ieimage/io/ieimageio.h"

namespace {
QDoubleSpinBox* Number(const char* name, double value, double low, double high, int decimals) {
  auto* box = new QDoubleSpinBox;
  box->setObjectName(name);
  box->setRange(low, high);
  box->setDecimals(decimals);
  box->setValue(value);
  return box;
}
constexpr int kPreviewSize = 360;
}  // namespace

TIEPrintPreviewDialog::TIEPrintPreviewDialog(TIEImageIO& io, TIEPrinter* printer,
                                             const TIEPrintPreviewRequest& request, QWidget* parent)
    : QDialog(parent), FIO(io), FPrinter(printer) {
  setObjectName("fIOPrintPreview");
  setWindowTitle(request.Caption.empty() ? QString("Print preview") : QString::fromStdString(request.Caption));
  IEApplyPreviewFont(*this, io.PreviewFont);
  const TIOPrintPreviewParams& p = io.PrintPreviewParams;
  const bool cm = io.DialogsMeasureUnit == ieduCm || io.DialogsMeasureUnit == ieduSelectableDefCm;
  FUnit = cm ? 2.54 : 1;

  auto* margins = new QGroupBox(cm ? "Margins (cm)" : "Margins (inches)");
  margins->setObjectName("grpMargins");
  auto* marginForm = new QFormLayout(margins);
  marginForm->addRow("Left", FLeft = Number("edtLeftMargin", 0, 0, 254, 2));
  marginForm->addRow("Top", FTop = Number("edtTopMargin", 0, 0, 254, 2));
  marginForm->addRow("Right", FRight = Number("edtRightMargin", 0, 0, 254, 2));
  marginForm->addRow("Bottom", FBottom = Number("edtBottomMargin", 0, 0, 254, 2));
  if (io.DialogsMeasureUnit == ieduSelectableDefInches || io.DialogsMeasureUnit == ieduSelectableDefCm) {
    // The user picks the unit; the lengths shown follow.
    auto* units = new QComboBox;
    units->setObjectName("cmbUnit");
    units->setAccessibleName("Unit");
    units->addItems({"Inches", "Centimeters"});
    units->setCurrentIndex(cm ? 1 : 0);
    marginForm->addRow("Unit", units);
    connect(units, &QComboBox::currentIndexChanged, this, [this, margins](int index) {
      StoreParams();
      FUnit = index == 1 ? 2.54 : 1;
      margins->setTitle(index == 1 ? "Margins (cm)" : "Margins (inches)");
      ShowLengths();
    });
  }

  auto* position = new QGroupBox("Position");
  position->setObjectName("grpPosition");
  auto* grid = new QGridLayout(position);
  FPositions = new QButtonGroup(this);
  for (int i = 0; i < 9; ++i) {
    auto* button = new QPushButton;
    button->setObjectName(QString("btnPosition%1").arg(i));
    button->setCheckable(true);
    button->setFixedSize(24, 24);
    FPositions->addButton(button, i);
    grid->addWidget(button, i / 3, i % 3);
  }
  if (auto* b = FPositions->button(p.Position)) b->setChecked(true);

  auto* size = new QGroupBox("Size");
  size->setObjectName("grpSize");
  auto* sizeForm = new QFormLayout(size);
  FSize = new QComboBox;
  FSize->setObjectName("cmbSize");
  FSize->addItems({"Normal", "Fit to page", "Stretch to page", "Specified size"});
  FSize->setCurrentIndex(p.Size <= iesSpecifiedSize ? p.Size : iesFitToPage);
  sizeForm->addRow(FSize);
  sizeForm->addRow("Width", FWidth = Number("edtWidth", 0, -1, 2540, 2));
  sizeForm->addRow("Height", FHeight = Number("edtHeight", 0, -1, 2540, 2));
  ShowLengths();
  sizeForm->addRow("Gamma", FGamma = Number("edtGamma", p.Gamma, 0.01, 10, 2));

  FPreview = new QLabel;
  FPreview->setObjectName("imgPreview");
  FPreview->setFixedSize(kPreviewSize, kPreviewSize);
  FPreview->setAlignment(Qt::AlignCenter);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  buttons->button(QDialogButtonBox::Ok)->setObjectName("btnPrint");
  buttons->button(QDialogButtonBox::Ok)->setText("Print");
  buttons->button(QDialogButtonBox::Cancel)->setObjectName("btnCancel");
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* controls = new QVBoxLayout;
  controls->addWidget(margins);
  controls->addWidget(position);
  controls->addWidget(size);
  controls->addStretch();
  auto* body = new QHBoxLayout;
  body->addLayout(controls);
  body->addWidget(FPreview);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(body);
  layout->addWidget(buttons);
  // The simple form keeps only position and size.
  if (request.Kind == 1) {
    margins->hide();
    FGamma->hide();
    sizeForm->labelForField(FGamma)->hide();
  }

  for (QDoubleSpinBox* box : {FLeft, FTop, FRight, FBottom, FWidth, FHeight, FGamma})
    connect(box, &QDoubleSpinBox::valueChanged, this, &TIEPrintPreviewDialog::RefreshPreview);
  connect(FSize, &QComboBox::currentIndexChanged, this, &TIEPrintPreviewDialog::RefreshPreview);
  connect(FPositions, &QButtonGroup::idClicked, this, &TIEPrintPreviewDialog::RefreshPreview);
  RefreshPreview();
}

// A size of -1 (taken from the other side) is no length.
namespace {
double ShownLength(double inches, double unit) { return inches < 0 ? inches : inches * unit; }
double StoredLength(double shown, double unit) { return shown < 0 ? shown : shown / unit; }
}  // namespace

void TIEPrintPreviewDialog::ShowLengths() {
  const TIOPrintPreviewParams& p = FIO.PrintPreviewParams;
  const QSignalBlocker blocks[] = {QSignalBlocker(FLeft), QSignalBlocker(FTop), QSignalBlocker(FRight),
                                   QSignalBlocker(FBottom), QSignalBlocker(FWidth), QSignalBlocker(FHeight)};
  FLeft->setValue(p.MarginLeft * FUnit);
  FTop->setValue(p.MarginTop * FUnit);
  FRight->setValue(p.MarginRight * FUnit);
  FBottom->setValue(p.MarginBottom * FUnit);
  FWidth->setValue(ShownLength(p.Width, FUnit));
  FHeight->setValue(ShownLength(p.Height, FUnit));
}

void TIEPrintPreviewDialog::StoreParams() {
  TIOPrintPreviewParams& p = FIO.PrintPreviewParams;
  p.MarginLeft = FLeft->value() / FUnit;
  p.MarginTop = FTop->value() / FUnit;
  p.MarginRight = FRight->value() / FUnit;
  p.MarginBottom = FBottom->value() / FUnit;
  p.Position = static_cast<uint8_t>(std::max(0, FPositions->checkedId()));
  p.Size = static_cast<uint8_t>(FSize->currentIndex());
  p.Width = StoredLength(FWidth->value(), FUnit);
  p.Height = StoredLength(FHeight->value(), FUnit);
  p.Gamma = FGamma->value();
}

void TIEPrintPreviewDialog::RefreshPreview() {
  StoreParams();
  TIEBitmap page;
  FIO.DrawPrintPreview(page, kPreviewSize, kPreviewSize, FPrinter, FIO.PrintPreviewParams.Layout(),
                       FIO.PrintPreviewParams.Gamma);
  const QImage image = IEBitmapToQImage(page, 0, 0, page.GetWidth(), page.GetHeight());
  FPreview->setPixmap(QPixmap::fromImage(image));
}

bool IEQtPrintPreview(TIEImageIO& io, const TIEPrintPreviewRequest& request) {
  TIEPrinter* printer = IEGetPrinter();
  if (!printer) return false;
  TIEPrintPreviewDialog dialog(io, printer, request);
  dialog.move(0, 0);
  if (io.OnIOPreview) io.OnIOPreview(&io, &dialog);
  if (dialog.exec() != QDialog::Accepted) return false;
  dialog.StoreParams();
  const TIOPrintPreviewParams& p = io.PrintPreviewParams;
  if (auto* qt = dynamic_cast<TIEQtPrinter*>(printer)) {
    if (!request.Text.empty()) qt->Printer().setDocName(QString::fromStdString(request.Text));
    if (!qt->BeginDoc()) return false;
    io.PrintImage(qt, p.Layout(), p.Gamma);
    qt->EndDoc();
  } else {
    io.PrintImage(printer, p.Layout(), p.Gamma);
  }
  return true;
}

void IERegisterQtIODialogs() {
  IEIODialogs().FileDialog = IEQtFileDialog;
  IEIODialogs().PrintPreview = IEQtPrintPreview;
  IEIODialogs().ParamsPreview = IEQtParamsPreview;
  static QPrinter* systemPrinter = nullptr;
  static TIEPrinter* printer = nullptr;
  if (IEGetPrinter() || printer) return;
  // Made once and freed with the application, while Qt is still there.
  systemPrinter = new QPrinter(QPrinter::HighResolution);
  printer = new TIEQtPrinter(*systemPrinter);
  IESetPrinter(printer);
  qAddPostRoutine([] {
    if (IEGetPrinter() == printer) IESetPrinter(nullptr);
    delete printer;
    delete systemPrinter;
    printer = nullptr;
    systemPrinter = nullptr;
  });
}
