/*
 * Asks for a rotation: a fixed angle of 90, 180 or 270 or a free one, an optional background
 * colour and an antialiasing mode. The constructor builds the controls and fills them from section
 * "rotate", accept fills in an empty free angle, and Choice reads the controls into a
 * TRotateChoice. The dialog does not call StoreSettings itself, so its owner decides when the
 * choices are kept.
 */
#include "app/mainwindow/dialogs/rotatedialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/batch/window/formwidgets.h"
#include "app/mainwindow/widgets/languageapplier.h"

namespace {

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

constexpr int kRotateFormVersion = 1;

}  // namespace

const std::vector<TTextRow>& TRotateDialog::Texts() { return TextRowsOf(kRotateTexts); }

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
                     {{"Edit1_Text", "UpDown1_Position", 0, 32000}}, kRotateFormVersion);
}

TRotateDialog::TRotateDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("Form16");
  setWindowTitle("Rotate image");
  auto* layout = new QVBoxLayout(this);
  auto* angle = new QGroupBox("Angle", this);
  angle->setObjectName("GroupBox1");
  auto* grid = new QGridLayout(angle);
  const char* const captions[4] = {"90", "180", "270", "Free:"};
  for (int i = 0; i < 4; ++i) {
    // The four buttons share one parent, which makes them exclusive in Qt. The angle edit sits in
    // a widget of its own beside the fourth.
    FRadio[i] = new QRadioButton(captions[i], angle);
    FRadio[i]->setObjectName(QString("RadioButton%1").arg(i + 1));
    grid->addWidget(FRadio[i], i, 0);
  }
  auto* free = new QWidget(angle);
  auto* freeGrid = new QGridLayout(free);
  freeGrid->setContentsMargins(0, 0, 0, 0);
  FAngle = AddNumberEdit(freeGrid, 0, "Label1", "", "Edit1", "UpDown1", 0, 32000, 2, free);
  // Five digits are enough for the upper limit of 32000.
  FAngle.Edit->setMaxLength(5);
  FAngle.Edit->setAccessibleName(AccessibleName("Free angle"));
  auto* range = new QLabel("(1 - 359)", free);
  range->setObjectName("Label2");
  freeGrid->addWidget(range, 0, 3);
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
  FMode = new TRadioGroup("sss", "", {"Fast", "Bilinear", "Bicubic"}, 3, this);
  FMode->setAccessibleName(AccessibleName("Antialiasing mode"));
  layout->addWidget(FMode);
  AddOkCancel(this, layout, "Button1", "Button2");

  TFormValues stored = Settings();
  stored.RestoreFromSettings();
  // Checking a button unchecks its siblings, so if several are stored as True the last one wins.
  for (int i = 0; i < 4; ++i)
    if (stored.Bool("RadioButton" + std::to_string(i + 1) + "_Checked")) FRadio[i]->setChecked(true);
  // If the stored values check none of the four, 90 degrees is taken, so one button is checked
  // whenever the dialog opens.
  if (!FRadio[0]->isChecked() && !FRadio[1]->isChecked() && !FRadio[2]->isChecked() && !FRadio[3]->isChecked())
    FRadio[0]->setChecked(true);
  // The angle is restored from its text, so an edit left empty comes back empty; the stored
  // UpDown1_Position is not applied here.
  FAngle.Edit->setText(QString::fromStdString(stored.Text("Edit1_Text")));
  FUseColour->setChecked(stored.Bool("CheckBox7_Checked"));
  FColour->SetColor(static_cast<TColor>(stored.Int("ElColorCombo1_SelectedColor")));
  FAntialias->setChecked(stored.Bool("ElRadioGroup1_Checked"));
  // A stored mode outside 0 to 2 falls back to 0, Fast.
  const int mode = stored.Int("sss_ItemIndex");
  FMode->SetItemIndex(mode >= 0 && mode <= 2 ? mode : 0);
}

void TRotateDialog::showEvent(QShowEvent* event) {
  ApplyStoredLanguage(this, Texts());
  PaintDialogColours(this);
  QDialog::showEvent(event);
}

// An empty free angle becomes 0, so that Choice finds a number to parse. With a fixed angle
// selected the edit is left as it is, since its text is not used then.
void TRotateDialog::accept() {
  if (FRadio[3]->isChecked() && FAngle.Edit->text().isEmpty()) FAngle.Edit->setText("0");
  QDialog::accept();
}

// Returns false only if Free is selected and its text cannot be read as a number; the other fields
// are filled in even then. For a fixed angle the edit is not parsed, so choice.FreeAngle keeps the
// value the caller gave it. With the third button checked, i is 2 and Radio becomes 3.
bool TRotateDialog::Choice(TRotateChoice& choice) const {
  choice.Radio = 1;
  for (int i = 0; i < 4; ++i)
    if (FRadio[i]->isChecked()) choice.Radio = i + 1;
  choice.Antialias = FAntialias->isChecked();
  choice.Mode = FMode->ItemIndex() == 1 ? 1 : FMode->ItemIndex() == 2 ? 2 : 0;
  choice.UseColour = FUseColour->isChecked();
  choice.Colour = FColour->Color();
  return choice.Radio != 4 || EditInt(FAngle.Edit, choice.FreeAngle);
}

std::string TRotateDialog::FreeAngleText() const { return FAngle.Edit->text().toStdString(); }

// Every property listed in Settings is set here, so the stored values need not be read first as
// TResLoader does.
void TRotateDialog::StoreSettings() {
  TFormValues stored = Settings();
  for (int i = 0; i < 4; ++i) stored.SetBool("RadioButton" + std::to_string(i + 1) + "_Checked", FRadio[i]->isChecked());
  stored.SetInt("UpDown1_Position", FAngle.UpDown->Position());
  stored.SetBool("CheckBox7_Checked", FUseColour->isChecked());
  stored.SetInt("sss_ItemIndex", FMode->ItemIndex());
  // The colour is stored as a signed number, and the constructor casts it back to TColor.
  stored.SetInt("ElColorCombo1_SelectedColor", static_cast<int32_t>(FColour->Color()));
  stored.SetText("Edit1_Text", FAngle.Edit->text().toStdString());
  stored.SetBool("ElRadioGroup1_Checked", FAntialias->isChecked());
  stored.StoreToSettings();
}

#include "moc_rotatedialog.cpp"
