/*
 * Three dialogs built in code on the same pattern: the constructor creates the widgets under fixed
 * object names, showEvent applies the stored language, and the caller reads the result through
 * accessors. The rotate and custom selection dialogs also restore their fields from a TFormValues
 * described by Settings(), and write them back only when StoreSettings is called. The property
 * keys contain the object names, so a widget name, its text row and its key belong together.
 * Number texts are read through IntOf.
 */
#include "app/mainwindow/dialogs/smalldialogs.h"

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

// Rows hold an object name, a kind and the English, German and Russian text. Names without a row,
// such as the "72 x 72" presets, have no translation here.
const char* const kResolutionTexts = R"(
GroupBox2|c|Standard dimensions|Standard-Dimensionen|Стандартные значения
Button6|c|Half|Halbieren|1/2
Button7|c|Double|Verdoppeln|2/1
Button5|c|Cancel|Abbrechen|Отмена
)";

const char* const kRotateTexts = R"(
Form16|c|Rotate image|Bild drehen|Поворот изображения
GroupBox1|c|Angle|Winkel|Угол поворота
RadioButton4|c|Free:|Frei:|Другой:
XPGroupBox1|c|Background color|Hintergrundfarbe|Фон
CheckBox7|c|Color:|Farbe:|Цвет:
ElRadioGroup1|c|Antialiasing|Antialiasing|Сглаживание
Button1|c|OK|OK|OK
Button2|c|Cancel|Abbrechen|Отмена
)";

const char* const kCustomSelectionTexts = R"(
Form6|c|Custom selection|Benutzerdefinierte Auswahl|Точное выделение
GroupBox1|c|Position/size|Position/Größe|Положение/размер
Label10|c|X-coord:|X-Koord:|X-коорд:
Label1|c|Y-coord:|Y-Koord:|Y-коорд:
Label2|c|Width:|Breite:|Ширина:
Label3|c|Height:|Höhe:|Высота:
Button1|c|OK|OK|OK
Button2|c|Cancel|Abbrechen|Отмена
)";

constexpr int kFormVersion = 1;

// Spaces around the number are accepted. On failure value keeps what it held, so callers must look
// at the result before using it.
bool IntOf(const QLineEdit* edit, int& value) {
  int32_t v = 0;
  if (!TFormValues::TextToInt(edit->text().trimmed().toStdString(), v)) return false;
  value = v;
  return true;
}

}  // namespace

// ---- resolution

const std::vector<TTextRow>& TResolutionDialog::Texts() { return TextRowsOf(kResolutionTexts); }

// The two positions are the dialog's whole state: DpiX and DpiY read them back, and the preset
// buttons only move them.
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
  // One table drives all five buttons: a positive value is set as it is, while 0 and -1 are marks
  // that make the handler compute from the present position.
  const struct {
    const char* name;
    const char* caption;
    int value;  // 0 half, -1 double
  } presets[] = {{"Button3", "72 x 72", 72}, {"Button2", "96 x 96", 96}, {"Button1", "300 x 300", 300},
                 {"Button6", "Half", 0},     {"Button7", "Double", -1}};
  for (const auto& p : presets) {
    auto* b = new QPushButton(p.caption, standard);
    b->setObjectName(p.name);
    // Without this a preset could become the dialog's default button and take the Enter key from
    // OK.
    b->setAutoDefault(false);
    row->addWidget(b);
    // The handler runs long after the loop, when p and the presets array are gone, so it captures
    // a copy of the number.
    const int value = p.value;
    connect(b, &QPushButton::clicked, this, [this, value] {
      // Each axis is worked out from its own position, so "Half" and "Double" keep different X and
      // Y values apart, while "96 x 96" sets both to 96.
      for (TUpDown* u : {FX.UpDown, FY.UpDown})
        u->SetPosition(value > 0 ? value : value == 0 ? HalfResolution(u->Position()) : DoubleResolution(u->Position()));
    });
  }
  layout->addWidget(standard);
  AddOkCancel(this, layout, "Button4", "Button5");
}

void TResolutionDialog::showEvent(QShowEvent* event) {
  ApplyStoredLanguage(this, Texts());
  QDialog::showEvent(event);
}

// ---- rotate

const std::vector<TTextRow>& TRotateDialog::Texts() { return TextRowsOf(kRotateTexts); }

// Describes the stored form: each property with its kind and the default used when nothing is
// stored, here 90 degrees with antialiasing on. The 0 and 32000 at the end match the limits given
// to the angle edit in the constructor.
TFormValues TRotateDialog::Settings() {
  using K = TFormPropertyKind;
  return TFormValues("rotate",
                     {{"RadioButton1_Checked", K::Bool, "True"},
                      {"RadioButton2_Checked", K::Bool, "False"},
                      {"RadioButton3_Checked", K::Bool, "False"},
                      {"RadioButton4_Checked", K::Bool, "False"},
                      {"UpDown1_Position", K::Int, "45"},
                      {"CheckBox7_Checked", K::Bool, "False"},
                      {"sss_ItemIndex", K::Int, "0"},
                      {"ElColorCombo1_SelectedColor", K::Int, "0"},
                      {"Edit1_Text", K::Text, "45"},
                      {"ElRadioGroup1_Checked", K::Bool, "True"}},
                     {{"Edit1_Text", "UpDown1_Position", 0, 32000}}, kFormVersion);
}

// Builds the widgets first and restores the stored values last, since restoring writes straight
// into the widgets. FRadio[i] has the object name RadioButton(i+1), and the same numbering is used
// by the property keys and by Choice.
TRotateDialog::TRotateDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("Form16");
  setWindowTitle("Rotate image");
  auto* layout = new QVBoxLayout(this);
  auto* angle = new QGroupBox("Angle", this);
  angle->setObjectName("GroupBox1");
  auto* grid = new QGridLayout(angle);
  const char* const captions[4] = {"90", "180", "270", "Free:"};
  for (int i = 0; i < 4; ++i) {
    FRadio[i] = new QRadioButton(captions[i], angle);
    FRadio[i]->setObjectName(QString("RadioButton%1").arg(i + 1));
    grid->addWidget(FRadio[i], i, 0);
  }
  auto* free = new QWidget(angle);
  auto* freeGrid = new QGridLayout(free);
  freeGrid->setContentsMargins(0, 0, 0, 0);
  FAngle = AddNumberEdit(freeGrid, 0, "Label1", "", "Edit1", "UpDown1", 0, 32000, 2, free);
  // Five characters are enough for the upper limit, 32000.
  FAngle.Edit->setMaxLength(5);
  FAngle.Edit->setAccessibleName("Free angle");
  auto* range = new QLabel("(1 - 359)", free);
  range->setObjectName("Label2");
  freeGrid->addWidget(range, 0, 3);
  // Row 3 is the row of the "Free:" radio button, so the angle edit stands beside it.
  grid->addWidget(free, 3, 1);
  layout->addWidget(angle);
  auto* background = new QGroupBox("Background color", this);
  background->setObjectName("XPGroupBox1");
  auto* row = new QHBoxLayout(background);
  FUseColour = new QCheckBox("Color:", background);
  FUseColour->setObjectName("CheckBox7");
  FColour = new TColorButton(background);
  FColour->setObjectName("ElColorCombo1");
  row->addWidget(FUseColour);
  row->addWidget(FColour);
  row->addStretch();
  layout->addWidget(background);
  FAntialias = new QCheckBox("Antialiasing", this);
  FAntialias->setObjectName("ElRadioGroup1");
  layout->addWidget(FAntialias);
  FMode = new QComboBox(this);
  FMode->setObjectName("sss");
  FMode->setAccessibleName("Antialiasing mode");
  FMode->addItems({"Fast", "Bilinear", "Bicubic"});
  layout->addWidget(FMode);
  AddOkCancel(this, layout, "Button1", "Button2");

  TFormValues stored = Settings();
  stored.RestoreFromSettings();
  // The buttons share a parent and exclude each other, so if several stored flags are true the
  // last one wins.
  for (int i = 0; i < 4; ++i)
    if (stored.Bool("RadioButton" + std::to_string(i + 1) + "_Checked")) FRadio[i]->setChecked(true);
  // With all four flags stored as false no button would be checked; 90 degrees is taken then.
  if (!FRadio[0]->isChecked() && !FRadio[1]->isChecked() && !FRadio[2]->isChecked() && !FRadio[3]->isChecked())
    FRadio[0]->setChecked(true);
  FAngle.Edit->setText(QString::fromStdString(stored.Text("Edit1_Text")));
  FUseColour->setChecked(stored.Bool("CheckBox7_Checked"));
  FColour->SetColor(static_cast<TColor>(stored.Int("ElColorCombo1_SelectedColor")));
  FAntialias->setChecked(stored.Bool("ElRadioGroup1_Checked"));
  const int mode = stored.Int("sss_ItemIndex");
  // A stored index outside the three modes, such as 7 or -1, selects "Fast" instead of leaving the
  // box empty.
  FMode->setCurrentIndex(mode >= 0 && mode <= 2 ? mode : 0);
}

void TRotateDialog::showEvent(QShowEvent* event) {
  ApplyStoredLanguage(this, Texts());
  QDialog::showEvent(event);
}

// An empty free angle is turned into "0" before closing, so Choice finds a number to read. With
// one of the fixed angles chosen the text is left as it is.
void TRotateDialog::accept() {
  if (FRadio[3]->isChecked() && FAngle.Edit->text().isEmpty()) FAngle.Edit->setText("0");
  QDialog::accept();
}

// Radio counts from 1: 1 to 3 are the fixed angles and 4 is the free one. The other fields are
// filled in even when the result is false, and FreeAngle is written only for Radio 4. With "270"
// checked, Radio is 3 and the angle text is not read, so a bad text there does no harm.
bool TRotateDialog::Choice(TRotateChoice& choice) const {
  choice.Radio = 1;
  for (int i = 0; i < 4; ++i)
    if (FRadio[i]->isChecked()) choice.Radio = i + 1;
  choice.Antialias = FAntialias->isChecked();
  // Any index other than 1 or 2, including the -1 of a box without a selection, gives mode 0.
  choice.Mode = FMode->currentIndex() == 1 ? 1 : FMode->currentIndex() == 2 ? 2 : 0;
  choice.UseColour = FUseColour->isChecked();
  choice.Colour = FColour->Color();
  return choice.Radio != 4 || IntOf(FAngle.Edit, choice.FreeAngle);
}

// Starts from the defaults and overwrites every property, so nothing has to be read back first.
// The angle is kept twice, as the typed text and as the up-down position; the constructor restores
// the text.
void TRotateDialog::StoreSettings() {
  TFormValues stored = Settings();
  for (int i = 0; i < 4; ++i) stored.SetBool("RadioButton" + std::to_string(i + 1) + "_Checked", FRadio[i]->isChecked());
  stored.SetInt("UpDown1_Position", FAngle.UpDown->Position());
  stored.SetBool("CheckBox7_Checked", FUseColour->isChecked());
  stored.SetInt("sss_ItemIndex", FMode->currentIndex());
  stored.SetInt("ElColorCombo1_SelectedColor", static_cast<int32_t>(FColour->Color()));
  stored.SetText("Edit1_Text", FAngle.Edit->text().toStdString());
  stored.SetBool("ElRadioGroup1_Checked", FAntialias->isChecked());
  stored.StoreToSettings();
}

// ---- custom selection

const std::vector<TTextRow>& TCustomSelectionDialog::Texts() { return TextRowsOf(kCustomSelectionTexts); }

// The names do not follow the labels: x1 and y1 are the position, x2 is the width and y2 the
// height, not a second corner. The up-downs are numbered differently again: 3 is X, 1 is Y, 2 is
// the width and 4 the height. The constructor and StoreSettings must keep this same pairing, or
// stored values change places.
TFormValues TCustomSelectionDialog::Settings() {
  using K = TFormPropertyKind;
  return TFormValues("custom_selection",
                     {{"x1_Text", K::Text, "0"},
                      {"x2_Text", K::Text, "100"},
                      {"y1_Text", K::Text, "0"},
                      {"y2_Text", K::Text, "100"},
                      {"UpDown1_Position", K::Int, "0"},
                      {"UpDown2_Position", K::Int, "100"},
                      {"UpDown3_Position", K::Int, "0"},
                      {"UpDown4_Position", K::Int, "100"}},
                     {}, kFormVersion);
}

TCustomSelectionDialog::TCustomSelectionDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("Form6");
  setWindowTitle("Custom selection");
  auto* layout = new QVBoxLayout(this);
  auto* group = new QGroupBox("Position/size", this);
  group->setObjectName("GroupBox1");
  auto* grid = new QGridLayout(group);
  FX = AddNumberEdit(grid, 0, "Label10", "X-coord:", "x1", "UpDown3", 0, 32767, 1, group);
  FY = AddNumberEdit(grid, 1, "Label1", "Y-coord:", "y1", "UpDown1", 0, 32767, 1, group);
  FWidth = AddNumberEdit(grid, 2, "Label2", "Width:", "x2", "UpDown2", 0, 32767, 4, group);
  FHeight = AddNumberEdit(grid, 3, "Label3", "Height:", "y2", "UpDown4", 0, 32767, 4, group);
  layout->addWidget(group);
  AddOkCancel(this, layout, "Button1", "Button2");
  TFormValues stored = Settings();
  stored.RestoreFromSettings();
  // Only the four texts are restored here; the stored positions are not read.
  FX.Edit->setText(QString::fromStdString(stored.Text("x1_Text")));
  FY.Edit->setText(QString::fromStdString(stored.Text("y1_Text")));
  FWidth.Edit->setText(QString::fromStdString(stored.Text("x2_Text")));
  FHeight.Edit->setText(QString::fromStdString(stored.Text("y2_Text")));
}

void TCustomSelectionDialog::showEvent(QShowEvent* event) {
  ApplyStoredLanguage(this, Texts());
  QDialog::showEvent(event);
}

// Reads in the order X, Y, width, height and stops at the first bad text. With "12" and "abc" in
// the first two edits x becomes 12 and the other three stay untouched, so use the values only when
// the result is true.
bool TCustomSelectionDialog::Rectangle(int& x, int& y, int& width, int& height) const {
  return IntOf(FX.Edit, x) && IntOf(FY.Edit, y) && IntOf(FWidth.Edit, width) && IntOf(FHeight.Edit, height);
}

void TCustomSelectionDialog::StoreSettings() {
  TFormValues stored = Settings();
  stored.SetText("x1_Text", FX.Edit->text().toStdString());
  stored.SetText("x2_Text", FWidth.Edit->text().toStdString());
  stored.SetText("y1_Text", FY.Edit->text().toStdString());
  stored.SetText("y2_Text", FHeight.Edit->text().toStdString());
  stored.SetInt("UpDown1_Position", FY.UpDown->Position());
  stored.SetInt("UpDown2_Position", FWidth.UpDown->Position());
  stored.SetInt("UpDown3_Position", FX.UpDown->Position());
  stored.SetInt("UpDown4_Position", FHeight.UpDown->Position());
  stored.StoreToSettings();
}
