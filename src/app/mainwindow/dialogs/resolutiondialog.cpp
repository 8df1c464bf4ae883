/*
 * Edits two whole numbers from 1 to 32000, with preset buttons that change both at once. MakeTile
 * turns the same two fields into columns and rows by changing the labels and hiding the presets.
 * Either way the result is read through DpiX and DpiY.
 */
#include "app/mainwindow/dialogs/resolutiondialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/mainwindow/widgets/languageapplier.h"

namespace {

// Button5 must stay the last row, because showEvent takes the Cancel text for the tile form with
// back().
const char* const kResolutionTexts = R"(
GroupBox2|c|Standard dimensions|Standard-Dimensionen|Стандартные значения
Button6|c|Half|Halbieren|1/2
Button7|c|Double|Verdoppeln|2/1
Button5|c|Cancel|Abbrechen|Отмена
)";

}  // namespace

const std::vector<TTextRow>& TResolutionDialog::Texts() { return TextRowsOf(kResolutionTexts); }

TResolutionDialog::TResolutionDialog(QWidget* parent, int dpiX, int dpiY) : QDialog(parent) {
  setObjectName("Form9");
  setWindowTitle("Resolution...");
  auto* layout = new QVBoxLayout(this);
  auto* values = new QWidget(this);
  auto* grid = new QGridLayout(values);
  FX = AddNumberEdit(grid, 0, "Label1", "DPI-X:", "Edit1", "UpDown1", 1, 32000, 1, values);
  FY = AddNumberEdit(grid, 1, "Label2", "DPI-Y:", "Edit2", "UpDown2", 1, 32000, 1, values);
  FX.UpDown->SetPosition(dpiX);
  FY.UpDown->SetPosition(dpiY);
  layout->addWidget(values);
  auto* standard = new QGroupBox("Standard dimensions", this);
  standard->setObjectName("GroupBox2");
  auto* row = new QHBoxLayout(standard);
  const struct {
    const char* name;
    const char* caption;
    int value;  // 0 half, -1 double
  } presets[] = {{"Button3", "72 x 72", 72}, {"Button2", "96 x 96", 96}, {"Button1", "300 x 300", 300},
                 {"Button6", "Half", 0},     {"Button7", "Double", -1}};
  for (const auto& p : presets) {
    auto* b = new QPushButton(p.caption, standard);
    b->setObjectName(p.name);
    // Without this, Enter could press a preset instead of the dialog's default button.
    b->setAutoDefault(false);
    row->addWidget(b);
    const int value = p.value;
    // The value is captured by copy, since presets is gone once the constructor returns.
    connect(b, &QPushButton::clicked, this, [this, value] {
      // The fixed presets give both fields the same number; Half and Double start from each
      // field's own position, so 72 and 300 are converted separately.
      for (TUpDown* u : {FX.UpDown, FY.UpDown})
        u->SetPosition(value > 0 ? value : value == 0 ? HalfResolution(u->Position()) : DoubleResolution(u->Position()));
    });
  }
  layout->addWidget(standard);
  AddOkCancel(this, layout, "Button4", "Button5");
}

// Both fields start at 1, a single tile. The caller reads the columns from DpiX and the rows from
// DpiY.
std::unique_ptr<TResolutionDialog> TResolutionDialog::MakeTile(QWidget* parent) {
  auto dialog = std::make_unique<TResolutionDialog>(parent, 1, 1);
  dialog->FTile = true;
  dialog->setWindowTitle("Make Tile...");
  dialog->findChild<QLabel*>("Label1")->setText("Columns:");
  dialog->findChild<QLabel*>("Label2")->setText("Rows:");
  dialog->findChild<QGroupBox*>("GroupBox2")->hide();
  dialog->resize(dialog->width(), 136);
  return dialog;
}

void TResolutionDialog::showEvent(QShowEvent* event) {
  if (FTile) {
    static const std::vector<TTextRow> cancelOnly = {Texts().back()};  // Button5
    ApplyStoredLanguage(this, cancelOnly);
  } else {
    ApplyStoredLanguage(this, Texts());
  }
  PaintDialogColours(this, {"GroupBox2"});
  QDialog::showEvent(event);
}

#include "moc_resolutiondialog.cpp"
