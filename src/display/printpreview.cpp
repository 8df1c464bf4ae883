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

#include "display/anchors.h"
#include "display/effectpreviews.h"
#include "display/picturedialogs.h"
#include "display/printer.h"
#include "ieimage/io/ieimageio.h"

namespace {

// The dialog's texts by the name of what shows them: English, German, Russian.
struct TPrintPreviewText {
  const char* Name;
  const char* Texts[3];
};
// The unit and size entries end in their combo box index, and the constructor builds the size
// names from it, so their numbering must follow the order of the items.
const TPrintPreviewText kPrintPreviewTexts[] = {
    {"fIOPrintPreview", {"Print preview", "Druckvorschau", "Предварительный просмотр"}},
    {"grpMargins", {"Margins (inches)", "Ränder (Zoll)", "Поля (дюймы)"}},
    {"grpMarginsCm", {"Margins (cm)", "Ränder (cm)", "Поля (см)"}},
    {"lblLeftMargin", {"Left", "Links", "Слева"}},
    {"lblTopMargin", {"Top", "Oben", "Сверху"}},
    {"lblRightMargin", {"Right", "Rechts", "Справа"}},
    {"lblBottomMargin", {"Bottom", "Unten", "Снизу"}},
    {"lblUnit", {"Unit", "Einheit", "Единица"}},
    {"cmbUnit0", {"Inches", "Zoll", "Дюймы"}},
    {"cmbUnit1", {"Centimeters", "Zentimeter", "Сантиметры"}},
    {"grpPosition", {"Position", "Position", "Положение"}},
    {"grpSize", {"Size", "Größe", "Размер"}},
    {"cmbSize0", {"Normal", "Normal", "Обычный"}},
    {"cmbSize1", {"Fit to page", "An Seite anpassen", "По размеру страницы"}},
    {"cmbSize2", {"Stretch to page", "Auf Seite strecken", "Растянуть на страницу"}},
    {"cmbSize3", {"Specified size", "Angegebene Größe", "Заданный размер"}},
    {"lblWidth", {"Width", "Breite", "Ширина"}},
    {"lblHeight", {"Height", "Höhe", "Высота"}},
    {"lblGamma", {"Gamma", "Gamma", "Гамма"}},
    {"btnPrint", {"Print", "Drucken", "Печать"}},
    {"btnCancel", {"Cancel", "Abbrechen", "Отмена"}},
};

// A text in a language column (0 English, 1 German, 2 Russian).
QString PrintPreviewText(const std::string& name, int column) {
  // A name missing from the table comes back as its own text. The column is not checked here and
  // must be 0 to 2.
  for (const TPrintPreviewText& t : kPrintPreviewTexts)
    if (name == t.Name) return QString::fromUtf8(t.Texts[column]);
  return QString::fromStdString(name);
}

// A label named name with its text, for a row of a form.
QLabel* RowLabel(const char* name, int column) {
  auto* label = new QLabel(PrintPreviewText(name, column));
  label->setObjectName(name);
  return label;
}

// A row of a form: the label and its field, which the label names (screen
// readers would otherwise name it after the group around it).
void AddNamedRow(QFormLayout& form, const char* label, int column, QWidget* field) {
  QLabel* caption = RowLabel(label, column);
  field->setAccessibleName(caption->text());
  form.addRow(caption, field);
}

QDoubleSpinBox* Number(const char* name, double value, double low, double high, int decimals) {
  auto* box = new QDoubleSpinBox;
  box->setObjectName(name);
  // Range and decimals come before the value, because a spin box clamps and rounds what it is
  // given: under the default maximum of 99.99 a value of 150 would be cut.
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
  const int column = EffectPreviewLanguageColumn(io.MsgLanguage);
  const auto text = [column](const std::string& name) { return PrintPreviewText(name, column); };
  setWindowTitle(request.Caption.empty() ? text("fIOPrintPreview") : QString::fromStdString(request.Caption));
  IEApplyPreviewFont(*this, io.PreviewFont);
  const TIOPrintPreviewParams& p = io.PrintPreviewParams;
  const bool cm = io.DialogsMeasureUnit == ieduCm || io.DialogsMeasureUnit == ieduSelectableDefCm;
  // The parameters hold inches; the form multiplies by FUnit to show them and divides by it to
  // store them.
  FUnit = cm ? 2.54 : 1;

  auto* margins = new QGroupBox(text(cm ? "grpMarginsCm" : "grpMargins"));
  margins->setObjectName("grpMargins");
  auto* marginForm = new QFormLayout(margins);
  // The length boxes start at 0 and get their values from ShowLengths once all six exist.
  AddNamedRow(*marginForm, "lblLeftMargin", column, FLeft = Number("edtLeftMargin", 0, 0, 254, 2));
  AddNamedRow(*marginForm, "lblTopMargin", column, FTop = Number("edtTopMargin", 0, 0, 254, 2));
  AddNamedRow(*marginForm, "lblRightMargin", column, FRight = Number("edtRightMargin", 0, 0, 254, 2));
  AddNamedRow(*marginForm, "lblBottomMargin", column, FBottom = Number("edtBottomMargin", 0, 0, 254, 2));
  if (io.DialogsMeasureUnit == ieduSelectableDefInches || io.DialogsMeasureUnit == ieduSelectableDefCm) {
    // The user picks the unit; the lengths shown follow.
    auto* units = new QComboBox;
    units->setObjectName("cmbUnit");
    units->addItems({text("cmbUnit0"), text("cmbUnit1")});
    units->setCurrentIndex(cm ? 1 : 0);
    AddNamedRow(*marginForm, "lblUnit", column, units);
    // Connected after setCurrentIndex, because StoreParams reads boxes that are only made further
    // down. The lambda holds text by value, as it outlives the constructor.
    connect(units, &QComboBox::currentIndexChanged, this, [this, margins, text](int index) {
      // Must run while FUnit is still the old unit. A margin showing 1.00 inch is stored as 1,
      // then shown as 2.54 once FUnit has changed. The stored lengths stay in inches, so the
      // preview need not be drawn again.
      StoreParams();
      FUnit = index == 1 ? 2.54 : 1;
      margins->setTitle(text(index == 1 ? "grpMarginsCm" : "grpMargins"));
      ShowLengths();
    });
  }

  auto* position = new QGroupBox(text("grpPosition"));
  position->setObjectName("grpPosition");
  auto* grid = new QGridLayout(position);
  FPositions = new QButtonGroup(this);
  for (int i = 0; i < 9; ++i) {
    auto* button = new QPushButton(IEAnchorArrow(i));
    button->setObjectName(QString("btnPosition%1").arg(i));
    button->setToolTip(IEAnchorName(i, column));
    button->setAccessibleName(IEAnchorName(i, column));
    button->setCheckable(true);
    button->setFixedSize(24, 24);
    // The id is the position itself, counted row by row: 5 sits in row 1, column 2. The group is
    // exclusive, so checking one button releases the others.
    FPositions->addButton(button, i);
    grid->addWidget(button, i / 3, i % 3);
  }
  // A stored position outside 0 to 8 finds no button and leaves none checked; StoreParams then
  // writes 0.
  if (auto* b = FPositions->button(p.Position)) b->setChecked(true);

  auto* size = new QGroupBox(text("grpSize"));
  size->setObjectName("grpSize");
  auto* sizeForm = new QFormLayout(size);
  FSize = new QComboBox;
  FSize->setObjectName("cmbSize");
  for (int i = 0; i < 4; ++i) FSize->addItem(text("cmbSize" + std::to_string(i)));
  // A stored size rule beyond the four offered shows as fit to page, and the next StoreParams
  // writes that back.
  FSize->setCurrentIndex(p.Size <= iesSpecifiedSize ? static_cast<int>(p.Size) : static_cast<int>(iesFitToPage));
  sizeForm->addRow(FSize);
  // The minimum of -1 lets the mark for a side taken from the other one be shown and typed.
  AddNamedRow(*sizeForm, "lblWidth", column, FWidth = Number("edtWidth", 0, -1, 2540, 2));
  AddNamedRow(*sizeForm, "lblHeight", column, FHeight = Number("edtHeight", 0, -1, 2540, 2));
  // Needs the four margin boxes and both size boxes, and leaves gamma alone, which gets its value
  // directly.
  ShowLengths();
  AddNamedRow(*sizeForm, "lblGamma", column, FGamma = Number("edtGamma", p.Gamma, 0.01, 10, 2));

  FPreview = new QLabel;
  FPreview->setObjectName("imgPreview");
  FPreview->setFixedSize(kPreviewSize, kPreviewSize);
  FPreview->setAlignment(Qt::AlignCenter);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  buttons->button(QDialogButtonBox::Ok)->setObjectName("btnPrint");
  buttons->button(QDialogButtonBox::Ok)->setText(text("btnPrint"));
  buttons->button(QDialogButtonBox::Cancel)->setObjectName("btnCancel");
  buttons->button(QDialogButtonBox::Cancel)->setText(text("btnCancel"));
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

  // Connected last, so filling the form does not draw a preview from half-built controls; the
  // single call below draws the first one.
  for (QDoubleSpinBox* box : {FLeft, FTop, FRight, FBottom, FWidth, FHeight, FGamma})
    connect(box, &QDoubleSpinBox::valueChanged, this, &TIEPrintPreviewDialog::RefreshPreview);
  connect(FSize, &QComboBox::currentIndexChanged, this, &TIEPrintPreviewDialog::RefreshPreview);
  connect(FPositions, &QButtonGroup::idClicked, this, &TIEPrintPreviewDialog::RefreshPreview);
  RefreshPreview();
}

// A size of -1 (taken from the other side) is no length.
namespace {
// Scaling -1 to centimeters would give -2.54, below the box's minimum, so negative values pass
// unscaled both here and on the way back.
double ShownLength(double inches, double unit) { return inches < 0 ? inches : inches * unit; }
double StoredLength(double shown, double unit) { return shown < 0 ? shown : shown / unit; }
}  // namespace

void TIEPrintPreviewDialog::ShowLengths() {
  const TIOPrintPreviewParams& p = FIO.PrintPreviewParams;
  // Without the blocks the first setValue would reach RefreshPreview and so StoreParams, which
  // would read the other boxes in the old unit. After a change to centimeters, a top margin still
  // showing 1.00 inch would be stored as 1 / 2.54, about 0.39, and p, being a reference, would
  // then show that.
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
  // checkedId is -1 when no button is checked; it is raised to 0 before the cast, which would
  // otherwise make it 255.
  p.Position = static_cast<uint8_t>(std::max(0, FPositions->checkedId()));
  p.Size = static_cast<uint8_t>(FSize->currentIndex());
  p.Width = StoredLength(FWidth->value(), FUnit);
  p.Height = StoredLength(FHeight->value(), FUnit);
  p.Gamma = FGamma->value();
}

void TIEPrintPreviewDialog::RefreshPreview() {
  // The drawing takes its layout and gamma from the object, so the form is stored first. The
  // object's parameters therefore follow each change as it is made, and Cancel does not bring the
  // earlier ones back.
  StoreParams();
  TIEBitmap page;
  FIO.DrawPrintPreview(page, kPreviewSize, kPreviewSize, FPrinter, FIO.PrintPreviewParams.Layout(),
                       FIO.PrintPreviewParams.Gamma);
  // If the page cannot be converted the image is null, and the label shows an empty pixmap.
  const QImage image = IEBitmapToQImage(page, 0, 0, page.GetWidth(), page.GetHeight());
  FPreview->setPixmap(QPixmap::fromImage(image));
}

// Returns true only when the image went to the printer. False covers no printer, Cancel and a
// document that failed; for a TIEQtPrinter, Failure() tells these apart, as it stays None after
// Cancel.
bool IEQtPrintPreview(TIEImageIO& io, const TIEPrintPreviewRequest& request) {
  TIEPrinter* printer = IEGetPrinter();
  if (!printer) return false;
  // Only a TIEQtPrinter has the document steps used here. For another TIEPrinter the image goes
  // straight to PrintImage and true is returned without a result to check.
  auto* qt = dynamic_cast<TIEQtPrinter*>(printer);
  if (qt) qt->ClearFailure();
  // Over the program's window, which places it.
  TIEPrintPreviewDialog dialog(io, printer, request, QApplication::activeWindow());
  // Runs before the dialog is shown, so a handler can still change its controls.
  if (io.OnIOPreview) io.OnIOPreview(&io, &dialog);
  if (dialog.exec() != QDialog::Accepted) return false;
  dialog.StoreParams();
  const TIOPrintPreviewParams& p = io.PrintPreviewParams;
  if (qt) {
    // The name is set before BeginDoc, as the print job takes it when it starts.
    if (!request.Text.empty()) qt->Printer().setDocName(QString::fromStdString(request.Text));
    if (!qt->BeginDoc()) return false;
    io.PrintImage(qt, p.Layout(), p.Gamma);
    return qt->EndDoc();
  } else {
    io.PrintImage(printer, p.Layout(), p.Gamma);
  }
  return true;
}

// May be called again: the hooks are simply set anew, and a printer already in place is kept.
void IERegisterQtIODialogs() {
  IEIODialogs().FileDialog = IEQtFileDialog;
  IEIODialogs().PrintPreview = IEQtPrintPreview;
  IEIODialogs().ParamsPreview = IEQtParamsPreview;
  static TIEPrinter* printer = nullptr;
  if (IEGetPrinter()) return;
  // Made once and freed with the application, while Qt is still there; a
  // later registration with no printer set puts it back. Its QPrinter comes
  // with the first print.
  if (!printer) {
    printer = new TIEQtPrinter();
    // The routine is a plain function pointer, so the lambda can capture nothing; it reaches
    // printer because that is static.
    qAddPostRoutine([] {
      // The current printer is cleared only if it is this one, so no pointer to the deleted object
      // remains and a printer set by others stays.
      if (IEGetPrinter() == printer) IESetPrinter(nullptr);
      delete printer;
      // Null again, so a registration under a later application makes a new printer and adds the
      // routine again.
      printer = nullptr;
    });
  }
  IESetPrinter(printer);
}

#include "moc_printpreview.cpp"
