// The print preview dialog.
#include "display/printpreview.h"
#include "display/paramspreview.h"

#include <QApplication>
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

#include "display/printer.h"
#include "ieimage/io/ieimageio.h"

namespace {

std::string gPrintPreviewLanguage = "English";

// The dialog's texts by the name of what shows them: English, German, Russian.
struct TPrintPreviewText {
  const char* Name;
  const char* English;
  const char* German;
  const char* Russian;
};
const TPrintPreviewText kPrintPreviewTexts[] = {
    {"fIOPrintPreview", "Print preview", "Druckvorschau", "Предварительный просмотр"},
    {"grpMargins", "Margins (inches)", "Ränder (Zoll)", "Поля (дюймы)"},
    {"lblLeftMargin", "Left", "Links", "Слева"},
    {"lblTopMargin", "Top", "Oben", "Сверху"},
    {"lblRightMargin", "Right", "Rechts", "Справа"},
    {"lblBottomMargin", "Bottom", "Unten", "Снизу"},
    {"grpPosition", "Position", "Position", "Положение"},
    {"btnPosition0", "Top left", "Oben links", "Сверху слева"},
    {"btnPosition1", "Top centre", "Oben Mitte", "Сверху по центру"},
    {"btnPosition2", "Top right", "Oben rechts", "Сверху справа"},
    {"btnPosition3", "Middle left", "Mitte links", "Посередине слева"},
    {"btnPosition4", "Centre", "Mitte", "По центру"},
    {"btnPosition5", "Middle right", "Mitte rechts", "Посередине справа"},
    {"btnPosition6", "Bottom left", "Unten links", "Снизу слева"},
    {"btnPosition7", "Bottom centre", "Unten Mitte", "Снизу по центру"},
    {"btnPosition8", "Bottom right", "Unten rechts", "Снизу справа"},
    {"grpSize", "Size", "Größe", "Размер"},
    {"cmbSize0", "Normal", "Normal", "Обычный"},
    {"cmbSize1", "Fit to page", "An Seite anpassen", "По размеру страницы"},
    {"cmbSize2", "Stretch to page", "Auf Seite strecken", "Растянуть на страницу"},
    {"cmbSize3", "Specified size", "Angegebene Größe", "Заданный размер"},
    {"lblWidth", "Width", "Breite", "Ширина"},
    {"lblHeight", "Height", "Höhe", "Высота"},
    {"lblGamma", "Gamma", "Gamma", "Гамма"},
    {"btnPrint", "Print", "Drucken", "Печать"},
    {"btnCancel", "Cancel", "Abbrechen", "Отмена"},
};

QString PrintPreviewText(const std::string& name) {
  for (const TPrintPreviewText& t : kPrintPreviewTexts)
    if (name == t.Name)
      return QString::fromUtf8(gPrintPreviewLanguage == "Deutsch"   ? t.German
                               : gPrintPreviewLanguage == "Russian" ? t.Russian
                                                                    : t.English);
  return QString::fromStdString(name);
}

QDoubleSpinBox* Number(const char* name, double value, double low, double high, int decimals) {
  auto* box = new QDoubleSpinBox;
  box->setObjectName(name);
  box->setRange(low, high);
  box->setDecimals(decimals);
  box->setValue(value);
  return box;
}

// A label named name with its text, for a row of a form.
QLabel* RowLabel(const char* name) {
  auto* label = new QLabel(PrintPreviewText(name));
  label->setObjectName(name);
  return label;
}

constexpr int kPreviewSize = 360;

}  // namespace

void IESetPrintPreviewLanguage(const std::string& language) { gPrintPreviewLanguage = language; }

TIEPrintPreviewDialog::TIEPrintPreviewDialog(TIEImageIO& io, TIEPrinter* printer,
                                             const TIEPrintPreviewRequest& request, QWidget* parent)
    : QDialog(parent), FIO(io), FPrinter(printer) {
  setObjectName("fIOPrintPreview");
  setWindowTitle(request.Caption.empty() ? PrintPreviewText("fIOPrintPreview") : QString::fromStdString(request.Caption));
  const TIOPrintPreviewParams& p = io.PrintPreviewParams;

  auto* margins = new QGroupBox(PrintPreviewText("grpMargins"));
  margins->setObjectName("grpMargins");
  auto* marginForm = new QFormLayout(margins);
  marginForm->addRow(RowLabel("lblLeftMargin"), FLeft = Number("edtLeftMargin", p.MarginLeft, 0, 100, 2));
  marginForm->addRow(RowLabel("lblTopMargin"), FTop = Number("edtTopMargin", p.MarginTop, 0, 100, 2));
  marginForm->addRow(RowLabel("lblRightMargin"), FRight = Number("edtRightMargin", p.MarginRight, 0, 100, 2));
  marginForm->addRow(RowLabel("lblBottomMargin"), FBottom = Number("edtBottomMargin", p.MarginBottom, 0, 100, 2));

  auto* position = new QGroupBox(PrintPreviewText("grpPosition"));
  position->setObjectName("grpPosition");
  auto* grid = new QGridLayout(position);
  FPositions = new QButtonGroup(this);
  for (int i = 0; i < 9; ++i) {
    auto* button = new QPushButton;
    const std::string name = "btnPosition" + std::to_string(i);
    button->setObjectName(QString::fromStdString(name));
    button->setToolTip(PrintPreviewText(name));
    button->setAccessibleName(PrintPreviewText(name));
    button->setCheckable(true);
    button->setFixedSize(24, 24);
    FPositions->addButton(button, i);
    grid->addWidget(button, i / 3, i % 3);
  }
  if (auto* b = FPositions->button(p.Position)) b->setChecked(true);

  auto* size = new QGroupBox(PrintPreviewText("grpSize"));
  size->setObjectName("grpSize");
  auto* sizeForm = new QFormLayout(size);
  FSize = new QComboBox;
  FSize->setObjectName("cmbSize");
  for (int i = 0; i < 4; ++i) FSize->addItem(PrintPreviewText("cmbSize" + std::to_string(i)));
  FSize->setCurrentIndex(p.Size <= iesSpecifiedSize ? p.Size : iesFitToPage);
  sizeForm->addRow(FSize);
  sizeForm->addRow(RowLabel("lblWidth"), FWidth = Number("edtWidth", p.Width, -1, 1000, 2));
  sizeForm->addRow(RowLabel("lblHeight"), FHeight = Number("edtHeight", p.Height, -1, 1000, 2));
  sizeForm->addRow(RowLabel("lblGamma"), FGamma = Number("edtGamma", p.Gamma, 0.01, 10, 2));

  FPreview = new QLabel;
  FPreview->setObjectName("imgPreview");
  FPreview->setFixedSize(kPreviewSize, kPreviewSize);
  FPreview->setAlignment(Qt::AlignCenter);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  buttons->button(QDialogButtonBox::Ok)->setObjectName("btnPrint");
  buttons->button(QDialogButtonBox::Ok)->setText(PrintPreviewText("btnPrint"));
  buttons->button(QDialogButtonBox::Cancel)->setObjectName("btnCancel");
  buttons->button(QDialogButtonBox::Cancel)->setText(PrintPreviewText("btnCancel"));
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

void TIEPrintPreviewDialog::StoreParams() {
  TIOPrintPreviewParams& p = FIO.PrintPreviewParams;
  p.MarginLeft = FLeft->value();
  p.MarginTop = FTop->value();
  p.MarginRight = FRight->value();
  p.MarginBottom = FBottom->value();
  p.Position = static_cast<uint8_t>(std::max(0, FPositions->checkedId()));
  p.Size = static_cast<uint8_t>(FSize->currentIndex());
  p.Width = FWidth->value();
  p.Height = FHeight->value();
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
  auto* qt = dynamic_cast<TIEQtPrinter*>(printer);
  if (qt) qt->ClearFailure();
  // Centred on the program's active window (Qt's placement of a dialog with a parent).
  TIEPrintPreviewDialog dialog(io, printer, request, QApplication::activeWindow());
  if (io.OnIOPreview) io.OnIOPreview(&io, &dialog);
  if (dialog.exec() != QDialog::Accepted) return false;
  dialog.StoreParams();
  const TIOPrintPreviewParams& p = io.PrintPreviewParams;
  if (qt) {
    if (!request.Text.empty()) qt->Printer().setDocName(QString::fromStdString(request.Text));
    if (!qt->BeginDoc()) return false;
    io.PrintImage(qt, p.Layout(), p.Gamma);
    return qt->EndDoc();
  } else {
    io.PrintImage(printer, p.Layout(), p.Gamma);
  }
  return true;
}

void IERegisterQtIODialogs() {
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
